#pragma once
/* Translations are written in the game's full-width Shift-JIS: UTF-8 text is decoded a code
 * point at a time and each ASCII character becomes its full-width code. */
#include <cstddef>
#include <cstdint>
#include <string>

namespace text_xlate {

/* The next code point of `text` from *pos (advanced): malformed or four-byte sequences give a
 * blank and consume one byte. */
uint32_t next_code_point(const std::string& text, size_t* pos);
/* The character code of a code point: full-width forms fold to ASCII, U+3000 and everything
 * else outside ASCII become a blank, then the full-width mapping. */
uint16_t char_code(uint32_t code_point);

} // namespace text_xlate
