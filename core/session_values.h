#pragma once
/* Session values the machine reads and the program's session sets: the presented-frame count the
   diagnostic records are stamped with, and where overlay code begins in RAM. They live with the
   machine so that the machine needs nothing from the program above it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_OVERLAY_REGION_FLOOR_DEFAULT = 0x98000 };

/* Host frames presented so far. Read and written whole, so a crash report taken on another
   thread sees a count that was once true. */
uint64_t psx_frame_count(void);
void psx_set_frame_count(uint64_t frames);
/* One more host frame presented. */
void psx_frame_count_advance(void);

/* RAM offset at and above which code always counts as overlay code. */
uint32_t psx_overlay_region_floor(void);
void psx_set_overlay_region_floor(uint32_t ram_offset);

#ifdef __cplusplus
}
#endif
