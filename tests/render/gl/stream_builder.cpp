/*
 * Fills the three texture areas and two palettes that the stream's textured primitives sample.
 * Each image is built in memory as 16-bit VRAM words, then appended to the stream with transfer(),
 * whose width counts words, not texels.
 */
#include "stream_builder.h"

namespace {

uint16_t c15(int r, int g, int b) {
    return static_cast<uint16_t>((r & 31) | (g & 31) << 5 | (b & 31) << 10);
}

} // namespace

// 4-bit 64x64 at x 640 (index 0 transparent, 15 semi-transparent), 8-bit 64x64 at x 704, 15-bit
// 64x64 at (768, 256) with a transparent corner and a band of texels with bit 15; palettes on rows
// 480 (4-bit) and 481 (8-bit).
void StreamBuilder::upload_textures() {
    std::vector<uint16_t> tex4(16 * 64, 0);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) {
            int index = ((u / 5) * 3 + (v / 7) * 5) % 16;
            if ((u + v) % 29 == 0) index = 0;
            // Four texels share a word, lowest bits first: u = 5 goes to word 1, bits 4-7. The OR
            // relies on the zeroed vector.
            tex4[v * 16 + u / 4] |= static_cast<uint16_t>(index << (4 * (u & 3)));
        }
    transfer(640, 0, 16, 64, tex4);
    std::vector<uint16_t> clut4(16);
    for (int i = 1; i < 16; ++i)
        clut4[i] = c15(i * 2, 31 - i * 2, (i * 5) & 31);
    clut4[15] |= 0x8000;
    clut4[7] |= 0x8000;
    transfer(0, kClut4Y, 16, 1, clut4);

    std::vector<uint16_t> tex8(32 * 64, 0);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u)
            tex8[v * 32 + u / 2] |=
                static_cast<uint16_t>(((u * 3 + v * 5) & 0xFF) << (8 * (u & 1)));
    transfer(704, 0, 32, 64, tex8);
    std::vector<uint16_t> clut8(256);
    for (int i = 0; i < 256; ++i)
        clut8[i] = static_cast<uint16_t>(c15(i >> 3, (i * 7) >> 3, 31 - (i >> 3)) |
                                         ((i % 3 == 0) ? 0x8000 : 0));
    // The loop gave entry 0 a colour and bit 15, as 0 % 3 == 0; clearing it makes index 0
    // transparent.
    clut8[0] = 0;
    transfer(0, kClut8Y, 256, 1, clut8);

    std::vector<uint16_t> tex15(64 * 64);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) {
            uint16_t t = ((u / 8 + v / 8) & 1) ? c15(u / 2, v / 2, 20) : c15(31, 31 - v / 2, u / 4);
            if (v >= 40 && v < 48) t |= 0x8000;
            tex15[v * 64 + u] = t;
        }
    // Cleared last, because the loop above writes every texel, the corner included.
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            tex15[v * 64 + u] = 0;
    transfer(768, 256, 64, 64, tex15);
}
