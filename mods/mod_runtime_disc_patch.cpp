#include "mods/mod_runtime_disc_patch.h"

// No mod plan can be active until mods are committed, so sectors pass through unchanged.
extern "C" int mod_runtime_patch_disc_sector(uint32_t, int, uint8_t*, int) {
    return 0;
}
