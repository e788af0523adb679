#pragma once
/* Session values the machine reads and the program's session sets: the presented-frame count the
   diagnostic records are stamped with, and where overlay code begins in RAM. They live with the
   machine so that the machine needs nothing from the program above it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host frames presented so far. */
extern uint64_t s_frame_count;
/* RAM offset at and above which code always counts as overlay code. */
extern uint32_t g_overlay_region_floor;

enum { PSX_OVERLAY_REGION_FLOOR_DEFAULT = 0x98000 };

#ifdef __cplusplus
}
#endif
