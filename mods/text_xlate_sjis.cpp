#include "mods/text_xlate_sjis.h"

namespace text_xlate {
namespace {

// The full-width code of an ASCII byte; 0x8140 (the full-width space) when there is none.
uint16_t fw_sjis_for_ascii(uint32_t c) {
    if (c >= 0x30 && c <= 0x39) return uint16_t(c + 0x821F);
    if (c >= 0x41 && c <= 0x5A) return uint16_t(c + 0x821F);
    if (c >= 0x61 && c <= 0x7A) return uint16_t(c + 0x8220);
    // Punctuation the game's font has, with the full-width code it draws it with.
    static const uint16_t kPunctuation[][2] = {
        {0x21, 0x8149}, {0x22, 0x8168}, {0x24, 0x8190}, {0x25, 0x8193}, {0x26, 0x8195},
        {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B},
        {0x2C, 0x8143}, {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146},
        {0x3B, 0x8147}, {0x3C, 0x8183}, {0x3D, 0x8181}, {0x3E, 0x8184}, {0x3F, 0x8148},
        {0x40, 0x8197}, {0x5B, 0x816D}, {0x5D, 0x816E}, {0x5F, 0x8151},
    };
    for (const auto& p : kPunctuation)
        if (p[0] == c) return p[1];
    return 0x8140;
}

} // namespace

uint32_t next_code_point(const std::string& text, size_t* pos) {
    const size_t i = *pos, left = text.size() - i;
    const auto at = [&](size_t k) { return uint32_t(uint8_t(text[i + k])); };
    const uint32_t b = at(0);
    if (b < 0x80) {
        *pos = i + 1;
        return b;
    }
    // Continuation bytes are taken by their low six bits without checking.
    if (b >= 0xC0 && b <= 0xDF && left >= 2) {
        *pos = i + 2;
        return (b & 0x1F) << 6 | (at(1) & 0x3F);
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 3) {
        *pos = i + 3;
        return (b & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
    }
    *pos = i + 1;
    return 0x20;
}

uint16_t char_code(uint32_t cp) {
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp == 0x3000 || cp >= 0x7F) cp = 0x20;
    return fw_sjis_for_ascii(cp);
}

} // namespace text_xlate
