#pragma once
// The on-screen display's 8x8 font: the public-domain basic set drawn after the PC BIOS font,
// glyphs for the codes 32..126 in order, one byte per row from the top, bit 0 the leftmost pixel.
#include <cstdint>

inline constexpr int kOsdFontFirst = 32;
inline constexpr int kOsdFontLast = 126;
extern const uint8_t FONT8X8[kOsdFontLast - kOsdFontFirst + 1][8];
