#include "media/chd/cd_ecc.h"

#include <array>
#include <cstring>

const uint8_t kCdSyncHeader[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

// The EDC table, and GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1: `mul2` multiplies by
// alpha, `div3` divides by (alpha + 1), which together solve the two parity bytes of each code
// word.
struct CodeTables {
    std::array<uint8_t, 256> mul2{};
    std::array<uint8_t, 256> div3{};
    std::array<uint32_t, 256> edc{};
    CodeTables() {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned doubled = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            mul2[i] = static_cast<uint8_t>(doubled);
            div3[i ^ doubled] = static_cast<uint8_t>(i);
            uint32_t e = i;
            for (int bit = 0; bit < 8; ++bit)
                e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
        }
    }
};

const CodeTables s_tables;

// One parity block: `words` code words of `length` bytes each, read from `src` (a ring of
// words * length bytes) starting at (word / 2) * `word_step` + (word & 1) and advancing by
// `byte_step`; the two parity bytes of word i go to dest[i] and dest[i + words].
void compute_parity(const uint8_t* src, unsigned words, unsigned length, unsigned word_step,
                    unsigned byte_step, uint8_t* dest) {
    const unsigned size = words * length;
    for (unsigned word = 0; word < words; ++word) {
        unsigned index = (word >> 1) * word_step + (word & 1);
        uint8_t a = 0;
        uint8_t b = 0;
        for (unsigned i = 0; i < length; ++i) {
            const uint8_t byte = src[index];
            index += byte_step;
            if (index >= size) index -= size;
            a = s_tables.mul2[a ^ byte];
            b ^= byte;
        }
        a = s_tables.div3[s_tables.mul2[a] ^ b];
        dest[word] = a;
        dest[word + words] = a ^ b;
    }
}

} // namespace

void cd_ecc_generate(uint8_t* sector) {
    // Mode 2 parity is computed as if the 4 address bytes were zero, so the sector can be
    // relocated without it changing.
    uint8_t address[4] = {};
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(address, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    // P: 86 columns of 24 bytes over header, data and EDC; Q: 52 diagonals of 43 bytes that also
    // cover the P parity, so P comes first.
    compute_parity(sector + 0x0C, 86, 24, 2, 86, sector + 0x81C);
    compute_parity(sector + 0x0C, 52, 43, 86, 88, sector + 0x8C8);
    if (mode2) std::memcpy(sector + 12, address, 4);
}

uint32_t cd_edc_compute(const uint8_t* data, size_t length) {
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i)
        edc = (edc >> 8) ^ s_tables.edc[(edc ^ data[i]) & 0xFF];
    return edc;
}
