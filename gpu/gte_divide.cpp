// Perspective division: H / SZ3 through the console's reciprocal table and two Newton-Raphson
// refinements, so that the quotient matches the hardware bit for bit.
#include "gpu/gte_state.h"

namespace Corvane::GTE {
namespace {

uint8_t s_gte_div_table[257];
uint8_t s_gte_div_table_init = 0;

uint8_t reciprocal_entry(int i) {
    int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}

void build_div_table() {
    for (int base = 0; base < 256; base += 16)
        for (int i = base; i < base + 16; ++i)
            s_gte_div_table[i] = reciprocal_entry(i);
    s_gte_div_table[256] = s_gte_div_table[255];
    s_gte_div_table_init = 1;
}

int leading_zeros16(uint16_t v) {
    return v == 0 ? 16 : __builtin_clz(v) - 16;
}

} // namespace

uint8_t gte_div_table_entry(unsigned index) {
    if (!s_gte_div_table_init) build_div_table();
    return index <= 256 ? s_gte_div_table[index] : 0;
}

uint32_t gte_divide(uint16_t h, uint16_t sz3, bool* overflow) {
    if (static_cast<uint32_t>(h) >= 2u * sz3) {
        *overflow = true;
        return 0x1FFFF;
    }
    *overflow = false;
    if (!s_gte_div_table_init) build_div_table();
    int z = leading_zeros16(sz3);
    int64_t n = static_cast<int64_t>(h) << z;
    int64_t d = static_cast<int64_t>(sz3) << z;
    int64_t u = s_gte_div_table[((d & 0x7FC0) + 0x40) >> 7] + 0x101;
    int64_t d1 = (0x2000080 - d * u) >> 8;
    int64_t d2 = (0x80 + d1 * u) >> 8;
    int64_t q = (n * d2 + 0x8000) >> 16;
    return static_cast<uint32_t>(q > 0x1FFFF ? 0x1FFFF : q);
}

} // namespace Corvane::GTE
