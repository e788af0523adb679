// The MDEC's inverse DCT and 24-bit row conversion: the scalar definitions and the SSE2 kernels
// that must reproduce them bit for bit (16-bit and 24-bit wraps, 9-bit colour wrap included).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "media/mdec_internal.h"

namespace Corvane::Mdec {
namespace {

// Sums wrap at 32 bits as the hardware's do; unsigned arithmetic keeps that defined.
int32_t dot8(const int16_t* a, const int16_t* b) {
    uint32_t sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += static_cast<uint32_t>(int32_t{a[k]} * int32_t{b[k]});
    return static_cast<int32_t>(sum);
}

bool row_is_zero(const int16_t* row) {
    for (int k = 0; k < 8; ++k)
        if (row[k]) return false;
    return true;
}

// (sum + 0x4000) reduced to its low 24 bits as a signed number, >> 15, limited to -128..127.
int16_t pass2_value(int32_t sum) {
    const uint32_t x = static_cast<uint32_t>(sum) + 0x4000;
    const int32_t low24 = static_cast<int32_t>(x << 8) >> 8;
    return static_cast<int16_t>(std::clamp(low24 >> 15, -128, 127));
}

} // namespace

void idct_block_scalar(int16_t* block, const int16_t* scale) {
    int16_t t[64];
    for (int r = 0; r < 8; ++r) {
        const int16_t* row = &block[r * 8];
        const bool zero = row_is_zero(row);
        for (int c = 0; c < 8; ++c) {
            const int32_t sum =
                static_cast<int32_t>(static_cast<uint32_t>(dot8(row, &scale[c * 8])) + 0x4000);
            t[c * 8 + r] = zero ? 0 : static_cast<int16_t>(sum >> 15);
        }
    }
    int16_t out[64];
    for (int r = 0; r < 8; ++r) {
        const int16_t* row = &t[r * 8];
        const bool zero = row_is_zero(row);
        for (int c = 0; c < 8; ++c)
            out[r * 8 + c] = zero ? 0 : pass2_value(dot8(row, &scale[c * 8]));
    }
    std::memcpy(block, out, sizeof out);
}

void idct_block_dc_only(int16_t* block, const int16_t* scale) {
    const int32_t dc = block[0];
    int16_t column[8];
    for (int c = 0; c < 8; ++c) {
        const uint32_t sum = static_cast<uint32_t>(dc * scale[c * 8]) + 0x4000;
        column[c] = dc == 0 ? 0 : static_cast<int16_t>(static_cast<int32_t>(sum) >> 15);
    }
    // Row r of the first pass holds column[r] in its first place only.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            block[r * 8 + c] = column[r] == 0
                                   ? 0
                                   : pass2_value(static_cast<int32_t>(
                                         static_cast<uint32_t>(column[r] * scale[c * 8])));
}

namespace {

// The table as pairs for _mm_madd_epi16: pair[p][h] holds (S[c*8+2p], S[c*8+2p+1]) for the four
// columns c = 4h .. 4h+3, so that a row's pair (x[2p], x[2p+1]) broadcast against it adds two
// terms of four output sums at once.
struct PairedScale {
    __m128i pair[4][2];
};

PairedScale pair_scale(const int16_t* scale) {
    PairedScale p;
    for (int k = 0; k < 4; ++k)
        for (int h = 0; h < 2; ++h) {
            alignas(16) int16_t v[8];
            for (int i = 0; i < 4; ++i) {
                v[2 * i] = scale[(4 * h + i) * 8 + 2 * k];
                v[2 * i + 1] = scale[(4 * h + i) * 8 + 2 * k + 1];
            }
            p.pair[k][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
        }
    return p;
}

// The eight 32-bit sums of one row against every column of the table, low and high four.
inline void row_sums(const int16_t* row, const PairedScale& p, __m128i& lo, __m128i& hi) {
    lo = _mm_setzero_si128();
    hi = _mm_setzero_si128();
    int32_t pairs[4];
    std::memcpy(pairs, row, sizeof pairs);
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_set1_epi32(pairs[k]);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(x, p.pair[k][0]));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(x, p.pair[k][1]));
    }
}

// Low 16 bits of each 32-bit lane, as eight 16-bit lanes.
inline __m128i low_halves(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

inline void transpose8x8(__m128i (&m)[8]) {
    __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

// The table is the same for every block of a movie, so its paired form is kept until it changes.
const PairedScale& paired_for(const int16_t* scale) {
    static int16_t cached[64];
    static PairedScale paired = pair_scale(cached);
    if (std::memcmp(cached, scale, sizeof cached) != 0) {
        std::memcpy(cached, scale, sizeof cached);
        paired = pair_scale(cached);
    }
    return paired;
}

} // namespace

void idct_block_sse2(int16_t* block, const int16_t* scale) {
    bool dc_only = true;
    for (int i = 1; i < 64 && dc_only; ++i)
        dc_only = block[i] == 0;
    if (dc_only) {
        idct_block_dc_only(block, scale);
        return;
    }
    const PairedScale& p = paired_for(scale);
    const __m128i bias = _mm_set1_epi32(0x4000);
    // Pass 1: row r of the coefficients gives column r of T (an all-zero row gives zeros, as
    // (0 + 0x4000) >> 15 does).
    __m128i t[8];
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block[r * 8]));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, zero)) == 0xFFFF) {
            t[r] = zero; // most rows of a movie's blocks hold no coefficient
            continue;
        }
        __m128i lo, hi;
        row_sums(&block[r * 8], p, lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, bias), 15);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, bias), 15);
        t[r] = low_halves(lo, hi);
    }
    transpose8x8(t);
    alignas(16) int16_t rows[64];
    for (int r = 0; r < 8; ++r)
        _mm_store_si128(reinterpret_cast<__m128i*>(&rows[r * 8]), t[r]);
    // Pass 2: low 24 bits of the biased sum, >> 15, limited to -128..127.
    const __m128i low = _mm_set1_epi16(-128), high = _mm_set1_epi16(127);
    for (int r = 0; r < 8; ++r) {
        __m128i lo, hi;
        row_sums(&rows[r * 8], p, lo, hi);
        lo = _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(lo, bias), 8), 23);
        hi = _mm_srai_epi32(_mm_slli_epi32(_mm_add_epi32(hi, bias), 8), 23);
        const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&block[r * 8]), v);
    }
}

// Every product is split so that it fits 16-bit lanes exactly: 359 = 256 + 103, 454 = 512 - 58
// and -183 = -256 + 73, with the multiples of 256 taken out of the shifted sum whole (floor
// division by 256 distributes over them).
void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t mask,
                            uint8_t* out) {
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i cb4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i cr4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    const __m128i vcb = _mm_unpacklo_epi16(cb4, cb4); // one value per pixel pair
    const __m128i vcr = _mm_unpacklo_epi16(cr4, cr4);
    const __m128i round = _mm_set1_epi16(128);
    auto mul = [](__m128i v, int16_t k) { return _mm_mullo_epi16(v, _mm_set1_epi16(k)); };
    const __m128i r_term =
        _mm_add_epi16(vcr, _mm_srai_epi16(_mm_add_epi16(mul(vcr, 103), round), 8));
    const __m128i b_term = _mm_add_epi16(_mm_add_epi16(vcb, vcb),
                                         _mm_srai_epi16(_mm_add_epi16(mul(vcb, -58), round), 8));
    const __m128i cb88 = _mm_and_si128(mul(vcb, -88), _mm_set1_epi16(static_cast<int16_t>(~31)));
    const __m128i g_term = _mm_sub_epi16(
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(cb88, mul(vcr, 73)), round), 8), vcr);
    // wrap9 keeps the low 9 bits ((v << 7) >> 7), then the limit to -128..127; (v + 128) ^ mask
    // is the output byte.
    const __m128i lo8 = _mm_set1_epi16(-128), hi8 = _mm_set1_epi16(127);
    const __m128i bias = _mm_set1_epi16(128), xor_mask = _mm_set1_epi16(mask);
    auto component = [&](__m128i term) {
        __m128i v = _mm_add_epi16(vy, term);
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
        v = _mm_min_epi16(_mm_max_epi16(v, lo8), hi8);
        return _mm_xor_si128(_mm_add_epi16(v, bias), xor_mask);
    };
    alignas(16) uint8_t rg[16], b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rg),
                    _mm_packus_epi16(component(r_term), component(g_term)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b),
                    _mm_packus_epi16(component(b_term), _mm_setzero_si128()));
    for (int x = 0; x < 8; ++x) {
        out[3 * x] = rg[x];
        out[3 * x + 1] = rg[8 + x];
        out[3 * x + 2] = b[x];
    }
}

} // namespace Corvane::Mdec
