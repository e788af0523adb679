/*
 * Rewrites a text byte by byte so that it can stand between double quotes, using short escapes
 * where they exist and a four-digit form for the other control characters.
 */
#include "config/quoted_text.h"

#include <cstdio>

namespace CorvaneV4 {

std::string escape_quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed, which would make UTF-8 bytes negative and let them pass the
        // test for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string quoted_text(std::string_view text) {
    return '"' + escape_quoted_text(text) + '"';
}

} // namespace CorvaneV4
