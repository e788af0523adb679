#include "setup/loomkit.h"

#include "core/util/sha256.h"

extern "C" void loomkit_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
    static const uint8_t kNothing = 0;
    psx_sha256_compute(data != nullptr ? data : &kNothing, data != nullptr ? length : 0, out);
}
