// The reciprocal table of the perspective division, built on the first division.
#include "core/cpu/gte/gte_divide.h"
#include "core/cpu/gte/gte_state.h"

namespace Corvane::GTE {

uint8_t s_gte_div_table[257];
uint8_t s_gte_div_table_init = 0;

namespace {
uint8_t reciprocal_entry(int i) {
    int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}
} // namespace

void build_div_table() {
    for (int base = 0; base < 256; base += 16)
        for (int i = base; i < base + 16; ++i)
            s_gte_div_table[i] = reciprocal_entry(i);
    s_gte_div_table[256] = s_gte_div_table[255];
    s_gte_div_table_init = 1;
}

uint8_t gte_div_table_entry(unsigned index) {
    if (!s_gte_div_table_init) build_div_table();
    return index <= 256 ? s_gte_div_table[index] : 0;
}

uint32_t gte_divide(uint16_t h, uint16_t sz3, bool* overflow) {
    return divide_h_by_sz3(h, sz3, overflow);
}

} // namespace Corvane::GTE
