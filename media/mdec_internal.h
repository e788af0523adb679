#pragma once
// What the MDEC's own files share: buffer growth, the decode command and its kernels.
#include <cstdint>

#include "media/mdec.h"

namespace Corvane::Mdec {

// Grow param_buf (from its capacity or 256 halfwords) and out_buf (from its capacity or 4,096
// bytes), doubling, to at least the given size; 0 when the allocation fails (the old buffer
// stays).
int ensure_input_capacity(uint32_t halfwords);
int ensure_output_capacity(uint32_t bytes);

// Runs the decode command over the parameters received.
void run_decode();

// Coefficient index of the k-th coefficient in zig-zag order (rows and columns exchanged).
extern const uint8_t kZigzagToLinear[64];

// One block from param_buf at `pos` (< end): run-length decoding, dequantisation and the
// inverse DCT; 0 when `pos` is already at the end.
int decode_rle_block(int16_t* block, const uint8_t* table, uint32_t& pos, uint32_t end);

// The inverse DCT as its definition reads, and the vector kernel that must equal it.
void idct_block_scalar(int16_t* block, const int16_t* scale);
void idct_block_sse2(int16_t* block, const int16_t* scale);
void idct_block_dc_only(int16_t* block, const int16_t* scale);

// One component of a pixel, -128..127, from luminance and colour values (all -128..127).
struct Rgb {
    int r, g, b;
};
Rgb mdec_yuv_to_rgb(int y, int cb, int cr);

// One 8-pixel row to 24 bytes R, G, B: scalar definition and vector kernel. `mask` is 0x80 for
// signed output, else 0.
void mdec_encode_row24_scalar(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t mask,
                              uint8_t* out);
void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t mask,
                            uint8_t* out);

// The proof that the vector kernels equal the scalar definitions; 0 on a mismatch. Touches no
// decoder state.
int mdec_kernels_match();
// Aborts unless the kernels match, proven once per process before the first block is decoded.
void mdec_kernels_prove_once();

} // namespace Corvane::Mdec
