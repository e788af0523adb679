#pragma once
// Perspective division: H / SZ3 through the console's reciprocal table and two Newton-Raphson
// refinements, so that the quotient matches the hardware bit for bit. Inline: it runs for
// every projected vertex.
#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane::GTE {

// The console's reciprocal table, computed by the compiler: a constant needs no first-use test.
// The last entry repeats the one before it for the rounding that reaches index 256.
constexpr std::array<uint8_t, 257> make_div_table() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 256; ++i) {
        const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    t[256] = t[255];
    return t;
}
inline constexpr std::array<uint8_t, 257> kGteDivTable = make_div_table();

// The 17-bit quotient; overflow when H is not below 2 * SZ3 (SZ3 = 0 always overflows). 64 bits
// wide, as its users multiply with it.
[[gnu::always_inline]] inline int64_t divide_by_table(uint16_t h, uint16_t sz3, bool* overflow) {
    if (static_cast<uint32_t>(h) >= 2u * sz3) {
        *overflow = true;
        return 0x1FFFF;
    }
    *overflow = false;
    const int z = __builtin_clz(sz3) - 16; // sz3 > 0 here
    const int64_t n = static_cast<int64_t>(h) << z;
    const int64_t d = static_cast<int64_t>(sz3) << z;
    const int64_t u = kGteDivTable[static_cast<std::size_t>(((d & 0x7FC0) + 0x40) >> 7)] + 0x101;
    const int64_t d1 = (0x2000080 - d * u) >> 8;
    const int64_t d2 = (0x80 + d1 * u) >> 8;
    const int64_t q = (n * d2 + 0x8000) >> 16;
    return q > 0x1FFFF ? 0x1FFFF : q;
}

// The same, narrowed to the 32 bits the flags and registers take.
[[gnu::always_inline]] inline uint32_t divide_h_by_sz3(uint16_t h, uint16_t sz3, bool* overflow) {
    return static_cast<uint32_t>(divide_by_table(h, sz3, overflow));
}

} // namespace Corvane::GTE
