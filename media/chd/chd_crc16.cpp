#include "media/chd/chd_crc16.h"

#include <array>

namespace {

// table[k][b]: the CRC a byte b leaves after k zero bytes follow it. Eight bytes then enter at
// once (the CRC's two bytes fold into the first two), since every hunk is checked on each read.
struct Crc16Tables {
    std::array<std::array<uint16_t, 256>, 8> table{};
    Crc16Tables() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            table[0][i] = crc;
        }
        for (size_t k = 1; k < table.size(); ++k)
            for (unsigned i = 0; i < 256; ++i) {
                const uint16_t t = table[k - 1][i];
                table[k][i] = static_cast<uint16_t>((t << 8) ^ table[0][t >> 8]);
            }
    }
};

const Crc16Tables s_tables;

} // namespace

uint16_t chd_crc16(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    const auto& t = s_tables.table;
    uint16_t crc = 0xFFFF;
    for (; length >= 8; length -= 8, p += 8)
        crc =
            static_cast<uint16_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^
                                  t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; length; --length, ++p)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ p[0]]);
    return crc;
}
