#pragma once
// The launcher's fallback font, built into the program: the glyphs its own texts use beyond the
// base font's Latin-1 (dashes, the ellipsis, arrows, ticks) are taken from it.
#include <cstddef>

const unsigned char* launcher_fallback_font_data();
size_t launcher_fallback_font_size();
