#include "media/chd/chd_crc16.h"

#include <array>

namespace {

// Two tables: the second advances a CRC over two bytes at once, since every hunk is checked on
// each read.
struct Crc16Tables {
    std::array<uint16_t, 256> one{};
    std::array<uint16_t, 256> two{};
    Crc16Tables() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            one[i] = crc;
        }
        for (unsigned i = 0; i < 256; ++i)
            two[i] = static_cast<uint16_t>((one[i] << 8) ^ one[one[i] >> 8]);
    }
};

const Crc16Tables s_tables;

} // namespace

uint16_t chd_crc16(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t crc = 0xFFFF;
    for (; length >= 2; length -= 2, p += 2) {
        // Both bytes enter at once: the high byte has two steps to go, the low byte one.
        const unsigned hi = (crc >> 8) ^ p[0];
        const unsigned lo = (crc & 0xFF) ^ p[1];
        crc = static_cast<uint16_t>(s_tables.two[hi] ^ s_tables.one[lo]);
    }
    if (length) crc = static_cast<uint16_t>((crc << 8) ^ s_tables.one[(crc >> 8) ^ p[0]]);
    return crc;
}
