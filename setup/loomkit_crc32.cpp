// zlib's CRC-32 is the standard one; its tables are built before first use in a thread-safe way.
#include "setup/loomkit.h"

#include <zlib.h>

extern "C" uint32_t loomkit_crc32_compute(const void* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    return static_cast<uint32_t>(crc32_z(0L, static_cast<const Bytef*>(data), length));
}
