#include "core/util/crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Built at compile time: callers on any thread share them without a lock.
constexpr CrcTables make_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kTables = make_tables();

// One slicing-by-8 step: the next 8 bytes folded into the running value.
inline uint32_t step8(uint32_t crc, const uint8_t* p) {
    const auto& t = kTables;
    uint64_t v;
    std::memcpy(&v, p, 8); // little-endian host: byte 0 in the low bits
    v ^= crc;
    return t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
           t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
           t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
}

uint32_t update_serial(uint32_t crc, const uint8_t* p, uint64_t length) {
    for (; length >= 8; p += 8, length -= 8)
        crc = step8(crc, p);
    while (length--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// Product of two polynomials modulo the CRC polynomial, in the reflected bit order the
// register uses (bit 31 is x^0).
constexpr uint32_t mul_mod_poly(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, for k = 0..66: enough for x^(8 * bytes) of any 64-bit count.
constexpr std::array<uint32_t, 67> make_x_pow2k() {
    std::array<uint32_t, 67> t{};
    t[0] = 1u << 30; // x^1
    for (int k = 1; k < 67; ++k)
        t[k] = mul_mod_poly(t[k - 1], t[k - 1]);
    return t;
}

constexpr std::array<uint32_t, 67> kXPow2k = make_x_pow2k();

// The multiplier that advances a register over `bytes` zero bytes: x^(8 * bytes).
uint32_t zero_bytes_operator(uint64_t bytes) {
    uint32_t op = 1u << 31; // x^0
    for (int k = 3; bytes != 0; bytes >>= 1, ++k)
        if (bytes & 1) op = mul_mod_poly(kXPow2k[k], op);
    return op;
}

constexpr int kLanes = 4;
// Below this a buffer is not worth splitting: joining the lanes costs a few thousand operations.
constexpr uint64_t kLaneMinimum = 16384;

} // namespace

// Large buffers run as four slicing-by-8 streams over consecutive quarters, interleaved so their
// table lookups overlap instead of waiting on one another; the quarters' values are then joined
// by the register's linearity: update(c, A || B) = update(c, A) * x^(8 |B|) XOR update(0, B).
extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (length < kLaneMinimum) return update_serial(crc, p, length);
    const uint64_t quarter = (length / kLanes) & ~uint64_t(7);
    uint32_t lane[kLanes] = {crc, 0, 0, 0};
    for (uint64_t off = 0; off < quarter; off += 8) {
        lane[0] = step8(lane[0], p + off);
        lane[1] = step8(lane[1], p + quarter + off);
        lane[2] = step8(lane[2], p + 2 * quarter + off);
        lane[3] = step8(lane[3], p + 3 * quarter + off);
    }
    const uint32_t op = zero_bytes_operator(quarter);
    uint32_t joined = lane[0];
    for (int i = 1; i < kLanes; ++i)
        joined = mul_mod_poly(op, joined) ^ lane[i];
    const uint64_t done = kLanes * quarter;
    return update_serial(joined, p + done, length - done);
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
