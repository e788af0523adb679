#include "core/crc32.h"

#include <array>
#include <cstring>

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Built at compile time: callers on any thread share them without a lock.
constexpr CrcTables make_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kTables = make_tables();

} // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t = kTables;
    while (length >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8); // little-endian host: byte 0 in the low bits
        v ^= crc;
        crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
              t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
              t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
        p += 8;
        length -= 8;
    }
    while (length--)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
