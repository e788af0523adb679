// IPS, IPS32 and BPS patches over a small fixed source image; a target is read to its end.
#include "setup/rom_patch.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t source[4096];
    for (size_t i = 0; i < sizeof source; ++i)
        source[i] = uint8_t(i * 13 + (i >> 8));
    uint8_t* target = nullptr;
    size_t length = 0;
    const char* reason = nullptr;
    if (rom_patch_apply_explained(source, sizeof source, data, size, &target, &length, &reason)) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < length; i += 4096)
            sum = uint8_t(sum + target[i]);
        if (length > 0) sum = uint8_t(sum + target[length - 1]);
        std::free(target);
    }
    return 0;
}
