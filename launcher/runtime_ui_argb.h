#pragma once
// The overlay's software renderer's pieces: the 5 x 7 bitmap font and its text drawing, and the
// palette by system code.
#include <cstdint>

// Draws text with the bitmap font, each font pixel a scale x scale square, glyphs 6 x scale
// apart from (x, y), their top-left; stops before the first glyph that would pass `right`;
// clips to the frame. Lower-case letters use the capitals; other characters below 128 that the
// font lacks draw a question mark; bytes from 128 up are skipped without advancing.
void draw_text(uint32_t* pixels, int width, int height, int stride_bytes, int x, int y, int scale,
               uint32_t rgb, const char* text, int right);
// The width draw_text takes for a text: 6 x scale per drawn character, less the last gap.
int runtime_ui_text_width(const char* text, int scale);
// The 35-bit pattern of a character's glyph (row r in bits 5r..5r+4, 16 the left column).
uint64_t runtime_ui_glyph(unsigned char c);

struct RuntimeUiPalette {
    uint32_t text, muted, accent, tint, separator, selection;
};
RuntimeUiPalette runtime_ui_palette(const char* system_code);
