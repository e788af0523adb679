#pragma once
/* Sites where the vertical-blank query fast path may move time to the next device event while
 * the CD-ROM loads; the project file lists them. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 and repeats are ignored; at most 48 sites per list. */
void psx_vsync_query_hle_add_event_horizon_site(uint32_t address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address);

#ifdef __cplusplus
}
#endif
