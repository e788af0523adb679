// The decode command: run-length coded blocks, dequantisation, the inverse DCT and the pixel
// formats of the output.
#include <algorithm>
#include <cstring>

#include "core/cpu/cycle_clock.h"
#include "media/mdec_internal.h"

namespace Corvane::Mdec {

const uint8_t kZigzagToLinear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;

int signed10(uint16_t h) {
    return static_cast<int16_t>(static_cast<uint16_t>(h << 6)) >> 6;
}

int16_t clamp_coefficient(int v) {
    return static_cast<int16_t>(std::clamp(v, -0x4000, 0x3FFF));
}

// The rounding nudge toward zero that follows every dequantised value.
int round_toward_zero(int v) {
    return v > 0 ? -8 : v < 0 ? 8 : 0;
}

uint16_t param(uint32_t pos) {
    return static_cast<uint16_t>(mdec.param_buf[pos]);
}

void append_colour_macroblock(const int16_t (&cr)[64], const int16_t (&cb)[64],
                              const int16_t (&y)[4][64]) {
    const bool wide = mdec.output_depth == 2;
    const uint32_t bytes = wide ? 768 : 512;
    if (!ensure_output_capacity(mdec.output_size + bytes)) return; // the pixels are dropped
    uint8_t* out = mdec.out_buf + mdec.output_size;
    const uint8_t mask = mdec.output_signed ? 0x80 : 0;
    for (int row = 0; row < 16; ++row) {
        const int16_t* cb_row = &cb[(row / 2) * 8];
        const int16_t* cr_row = &cr[(row / 2) * 8];
        for (int half = 0; half < 2; ++half) {
            const int16_t* luma = &y[(row / 8) * 2 + half][(row % 8) * 8];
            if (wide) {
                mdec_encode_row24_sse2(luma, cb_row + half * 4, cr_row + half * 4, mask, out);
                out += 24;
                continue;
            }
            for (int x = 0; x < 8; ++x) {
                const Rgb c =
                    mdec_yuv_to_rgb(luma[x], cb_row[half * 4 + x / 2], cr_row[half * 4 + x / 2]);
                auto five = [](int v) { return std::min(31, (((v + 128) & 0xFC) + 4) >> 3); };
                uint16_t pixel =
                    static_cast<uint16_t>(five(c.r) | five(c.g) << 5 | five(c.b) << 10);
                if (mdec.output_signed) pixel ^= 0x4210;
                if (mdec.output_bit15) pixel |= 0x8000;
                out[0] = static_cast<uint8_t>(pixel);
                out[1] = static_cast<uint8_t>(pixel >> 8);
                out += 2;
            }
        }
    }
    mdec.output_size += bytes;
}

void decode_colour(uint32_t& pos, uint32_t end) {
    int16_t cr[64], cb[64], y[4][64];
    while (pos < end) {
        int16_t* blocks[6] = {cr, cb, y[0], y[1], y[2], y[3]};
        bool complete = true;
        for (int i = 0; i < 6 && complete; ++i) {
            const uint8_t* table = i < 2 ? mdec.quant_chroma : mdec.quant_luma;
            if (!decode_rle_block(blocks[i], table, pos, end)) {
                mdec.decode_stop_reason = static_cast<uint32_t>(2 + i);
                complete = false;
            }
        }
        if (!complete) break;
        append_colour_macroblock(cr, cb, y);
        ++mdec.decode_macroblocks;
        if (pos >= end && mdec.decode_stop_reason == 0) mdec.decode_stop_reason = 1;
    }
    mdec_last_color_decode_cycle = static_cast<int64_t>(psx_cycle_count);
}

void decode_monochrome(uint32_t& pos, uint32_t end) {
    int16_t block[64];
    while (pos < end) {
        decode_rle_block(block, mdec.quant_luma, pos, end);
        if (ensure_output_capacity(mdec.output_size + 64)) {
            uint8_t* out = mdec.out_buf + mdec.output_size;
            for (int i = 0; i < 64; ++i)
                out[i] = static_cast<uint8_t>(mdec.output_signed ? block[i] : block[i] + 128);
            mdec.output_size += 64;
        }
        ++mdec.decode_macroblocks;
    }
    mdec.decode_stop_reason = 1;
}

} // namespace

int decode_rle_block(int16_t* block, const uint8_t* table, uint32_t& pos, uint32_t end) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    if (pos >= end) return 0;
    ++mdec.decode_blocks;
    while (pos + 1 < end && param(pos) == kEndOfBlock)
        ++pos;
    const uint16_t dc_word = param(pos++);
    const int q_scale = dc_word >> 10;
    const int dc = signed10(dc_word);
    const int q0 = table[0];
    const int dc_value = q0 == 0 ? dc * 32 : dc * q0 * 16 + round_toward_zero(dc);
    block[0] = clamp_coefficient(dc_value);

    int k = 0;
    while (pos < end) {
        const uint16_t h = param(pos++);
        if (h == kEndOfBlock) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
        const int ac = signed10(h);
        const int l = table[k] * q_scale;
        const int value = l == 0 ? ac * 32 : (((l * ac) & ~7) * 2) + round_toward_zero(ac);
        block[kZigzagToLinear[k]] = clamp_coefficient(value);
        if (k == 63) break; // an end code after the 63rd coefficient is the next block's padding
    }
    idct_block_sse2(block, mdec.scale);
    return 1;
}

Rgb mdec_yuv_to_rgb(int y, int cb, int cr) {
    auto wrap9 = [](int v) { return ((v & 0x1FF) ^ 0x100) - 0x100; };
    auto clamp8 = [](int v) { return std::clamp(v, -128, 127); };
    // floor(-88 * cb / 32) * 32 is -88 * cb with its low five bits cleared.
    const int g_term = ((-88 * cb) & ~31) - 183 * cr + 128;
    return Rgb{clamp8(wrap9(y + ((359 * cr + 128) >> 8))), clamp8(wrap9(y + (g_term >> 8))),
               clamp8(wrap9(y + ((454 * cb + 128) >> 8)))};
}

void mdec_encode_row24_scalar(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t mask,
                              uint8_t* out) {
    for (int x = 0; x < 8; ++x) {
        const Rgb c = mdec_yuv_to_rgb(y[x], cb[x / 2], cr[x / 2]);
        out[3 * x] = static_cast<uint8_t>((c.r + 128) ^ mask);
        out[3 * x + 1] = static_cast<uint8_t>((c.g + 128) ^ mask);
        out[3 * x + 2] = static_cast<uint8_t>((c.b + 128) ^ mask);
    }
}

void run_decode() {
    ++g_mdec_decode_count;
    mdec.output_size = mdec.output_pos = 0;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = 0;
    mdec.decode_input_pos = 0;
    mdec.decode_input_end = mdec.input_count;
    mdec.dma_out_words = mdec.dma_read_underflows = 0;
    uint32_t pos = 0;
    if (mdec.output_depth >= 2)
        decode_colour(pos, mdec.decode_input_end);
    else
        decode_monochrome(pos, mdec.decode_input_end);
    mdec.decode_input_pos = pos;
}

} // namespace Corvane::Mdec
