// CRC-32 through zlib's implementation, which measured faster than our own slicing tables on
// the CRC benchmark; the C names and the raw (uninverted) running value stay ours.
#include "core/util/crc32.h"

#include <zlib.h>

#include <algorithm>

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
    // zlib keeps the inversion inside: its value is the complement of our running value.
    uLong z = ~crc;
    const auto* bytes = static_cast<const Bytef*>(data);
    while (length > 0) {
        const uint64_t chunk = std::min<uint64_t>(length, uint64_t(1) << 30);
        z = crc32_z(z, bytes, static_cast<z_size_t>(chunk));
        bytes += chunk;
        length -= chunk;
    }
    return ~static_cast<uint32_t>(z);
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
