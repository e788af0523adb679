// The overlay's 5 x 7 bitmap font for the characters from space to underscore.
#include "launcher/runtime_ui_argb.h"

namespace {

// Turns text into squares written straight into a 32-bit pixel buffer. draw_text walks the bytes,
// takes a 35-bit pattern for each one below 128 from runtime_ui_glyph and passes each set bit to
// fill_square, which does the clipping. runtime_ui_text_width counts the same bytes, so callers
// can align text before drawing it; the two must change together.
const uint64_t kGlyphs[64] = {
    0x000000000ULL, 0x100421084ULL, 0x00000294AULL, 0x295F57D4AULL, 0x13C5751E4ULL, 0x0E6820B38ULL,
    0x36554524CULL, 0x000002084ULL, 0x088842082ULL, 0x208210888ULL, 0x009575480ULL, 0x0084F9080ULL,
    0x208C00000ULL, 0x0000F8000ULL, 0x318000000ULL, 0x020820820ULL, 0x3A39ACE2EULL, 0x388421184ULL,
    0x7D041062EULL, 0x3A211105FULL, 0x085F928C2ULL, 0x3A210FA1FULL, 0x3A31F4106ULL, 0x21082083FULL,
    0x3A317462EULL, 0x30417C62EULL, 0x018C03180ULL, 0x208C03180ULL, 0x088882082ULL, 0x001F07C00ULL,
    0x208208888ULL, 0x100420A2EULL, 0x3AB56862EULL, 0x4631FC62EULL, 0x7A31F463EULL, 0x3A308422EULL,
    0x72518C65CULL, 0x7E10F421FULL, 0x4210F421FULL, 0x3E31BC22EULL, 0x4631FC631ULL, 0x38842108EULL,
    0x324210847ULL, 0x4654C5251ULL, 0x7E1084210ULL, 0x4631AD771ULL, 0x4633AE631ULL, 0x3A318C62EULL,
    0x4210F463EULL, 0x36558C62EULL, 0x4654F463EULL, 0x78217420FULL, 0x10842109FULL, 0x3A318C631ULL,
    0x11518C631ULL, 0x2AB5AC631ULL, 0x462A22A31ULL, 0x108454631ULL, 0x7E082083FULL, 0x39084210EULL,
    0x002222200ULL, 0x38421084EULL, 0x000004544ULL, 0x7C0000000ULL,
};

constexpr unsigned char kFallback = '?';

void fill_square(uint32_t* pixels, int width, int height, int stride_bytes, int x, int y, int size,
                 uint32_t argb) {
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // For a square wholly outside the frame x1 ends at or below x0, or y1 at or below y0, and
    // nothing is written.
    const int x1 = x + size > width ? width : x + size;
    const int y1 = y + size > height ? height : y + size;
    for (int row = y0; row < y1; ++row) {
        uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                                     int64_t(row) * stride_bytes);
        for (int col = x0; col < x1; ++col)
            line[col] = argb;
    }
}

} // namespace

uint64_t runtime_ui_glyph(unsigned char c) {
    // Folding comes before the range test: 'a' to 'z' are 97 to 122 and would otherwise become
    // question marks.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c < 32 || c > 95) c = kFallback;
    return kGlyphs[c - 32];
}

int runtime_ui_text_width(const char* text, int scale) {
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
        n += *p < 128 ? 1 : 0;
    // Three characters at scale 2 take 3 * 12 - 2 = 34; an empty text must not give -scale.
    return n == 0 ? 0 : n * 6 * scale - scale;
}

void draw_text(uint32_t* pixels, int width, int height, int stride_bytes, int x, int y, int scale,
               uint32_t rgb, const char* text, int right) {
    if (pixels == nullptr || text == nullptr || scale < 1) return;
    const uint32_t argb = 0xFF000000u | (rgb & 0xFFFFFFu);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 128) continue;
        // Tests the glyph without its gap, so a text exactly as wide as the room is drawn whole.
        if (int64_t(x) + 5 * scale > right) return;
        const uint64_t glyph = runtime_ui_glyph(*p);
        // Row 0, col 0 is bit 4; row 6, col 4 is bit 30.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyph >> (5 * row + 4 - col) & 1)
                    fill_square(pixels, width, height, stride_bytes, x + col * scale,
                                y + row * scale, scale, argb);
        x += 6 * scale;
    }
}
