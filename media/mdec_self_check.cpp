// The start-up proof that the MDEC's vector kernels equal their scalar definitions, on inputs of
// every kind a movie can give them.
#include <cstdlib>
#include <cstring>

#include "media/mdec_internal.h"

namespace Corvane::Mdec {
namespace {

// A fixed-seed generator: the check must see the same inputs on every start.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

bool idct_kernel_matches() {
    int16_t scale[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            scale[r * 8 + c] = static_cast<int16_t>(((((c - r) % 9) + 9) % 9 - 4) * 256);
    Lcg rng{0x4D444543};
    for (int n = 0; n < 512; ++n) {
        int16_t a[64] = {};
        if (n < 8) {
            a[0] = static_cast<int16_t>(n * 100); // the DC path
        } else {
            for (int16_t& v : a)
                v = static_cast<int16_t>(rng.next());
        }
        int16_t b[64];
        std::memcpy(b, a, sizeof a);
        idct_block_sse2(a, scale);
        idct_block_scalar(b, scale);
        if (std::memcmp(a, b, sizeof a) != 0) return false;
    }
    return true;
}

bool row_kernel_matches() {
    Lcg rng{0x52474224};
    auto component = [&] { return static_cast<int16_t>(static_cast<int>(rng.next() % 255) - 128); };
    for (int n = 0; n < 320; ++n) {
        int16_t y[8], cb[4], cr[4];
        for (int16_t& v : y)
            v = component();
        for (int i = 0; i < 4; ++i) {
            cb[i] = component();
            cr[i] = component();
        }
        const uint8_t mask = n < 256 ? 0 : 0x80;
        uint8_t fast[24], slow[24];
        mdec_encode_row24_sse2(y, cb, cr, mask, fast);
        mdec_encode_row24_scalar(y, cb, cr, mask, slow);
        if (std::memcmp(fast, slow, sizeof fast) != 0) return false;
    }
    return true;
}

} // namespace

int mdec_kernels_match() {
    return idct_kernel_matches() && row_kernel_matches();
}

// Proven at the first decode, not at each reset: the proof was a sixth of the CPU a start-up
// spent before the guest's first instruction, and most runs never show a movie. The kernels are
// the same code for the whole process, so one proof covers every later reset.
void mdec_kernels_prove_once() {
    static const bool proven = mdec_kernels_match() != 0;
    if (!proven) std::abort();
}

} // namespace Corvane::Mdec
