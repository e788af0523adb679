#pragma once
/* Disc patches of the active mods, applied to sectors as the disc reader hands them out. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Patches sector `lba` in place. `whole_sector` 0: `buf` holds the 2,048 user-data bytes;
 * 1: the whole sector (a Mode 2 Form 1 sector also gets the user-data patches at byte 24).
 * Returns 1 when the plan touched the sector; 0 while no plan with disc patches is in force,
 * for an untouched sector, and when a guard failed (the plan is then off for every sector). */
int mod_runtime_patch_disc_sector(uint32_t lba, int whole_sector, uint8_t* buf, int size);

#ifdef __cplusplus
}
#endif
