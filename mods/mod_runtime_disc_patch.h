#pragma once
/* Disc patches of the active mods, applied to sectors as the disc reader hands them out. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Patches sector `lba` in place. `whole_sector` 0: `buf` holds the 2,048 user-data bytes;
 * 1: the whole 2,352-byte sector. Does nothing while no mod plan with disc patches is active. */
int mod_runtime_patch_disc_sector(uint32_t lba, int whole_sector, uint8_t* buf, int size);

#ifdef __cplusplus
}
#endif
