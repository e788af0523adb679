#include "debug/command_keys.h"

#include "debug/debug_server_reply.h"
#include "trace/diagnostics_files.h"
#include "debug/json_request.h"
#include "platform/atomic_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" long debug_key_long(const char* line, const char* key, long fallback, long lo, long hi) {
    long value = 0;
    if (!json_get_long(line, key, &value)) return fallback;
    return value < lo ? lo : value > hi ? hi : value;
}

extern "C" void debug_key_rect(const char* line, int* x, int* y, int* w, int* h) {
    *x = int(debug_key_long(line, "x", 0, INT_MIN, INT_MAX));
    *y = int(debug_key_long(line, "y", 0, INT_MIN, INT_MAX));
    *w = int(debug_key_long(line, "w", 8, 1, 128));
    *h = int(debug_key_long(line, "h", 1, 1, 128));
}

extern "C" int debug_key_hex(const char* line, const char* key, uint32_t* out) {
    char text[64];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    if (std::strlen(text) >= sizeof text - 1) return -1; // cut: not the number that was sent
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    // Eight digits at most once leading zeros are passed: strtoul alone would take a sign, a
    // blank, a prefix of junk or a 64-bit number cut to its low half.
    while (digits[0] == '0' && digits[1] != 0)
        ++digits;
    const size_t n = std::strlen(digits);
    if (n == 0 || n > 8 || std::strspn(digits, "0123456789abcdefABCDEF") != n) return -1;
    *out = uint32_t(std::strtoul(digits, nullptr, 16));
    return 1;
}

extern "C" int debug_key_hex_required(int id, const char* line, const char* key, uint32_t* out) {
    const int got = debug_key_hex(line, key, out);
    if (got > 0) return 1;
    const std::string text = std::string(got == 0 ? "missing " : "bad ") + key;
    debug_send_error(id, text.c_str());
    return 0;
}

extern "C" int debug_key_hex_optional(int id, const char* line, const char* key, uint32_t* out) {
    if (debug_key_hex(line, key, out) >= 0) return 1;
    debug_send_error(id, (std::string("bad ") + key).c_str());
    return 0;
}

extern "C" int debug_key_u64(const char* line, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    *out = std::strtoull(text, nullptr, 0);
    return 1;
}

namespace {

// Length of the well-formed UTF-8 sequence at p (2 to 4), or 0.
int utf8_sequence(const unsigned char* p) {
    const int n = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 0;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F) ||
        (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F))
        return 0;
    return n;
}

} // namespace

extern "C" void debug_json_escape(const char* text, char* out, int size) {
    if (!out || size <= 0) return;
    static const char kDigits[] = "0123456789abcdef";
    int n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const unsigned char c = *p;
        // Control bytes and bytes that are no part of well-formed UTF-8 go out as \u00XX, so
        // the reply stays valid JSON in valid UTF-8 whatever the text holds.
        const int sequence = c >= 0x80 ? utf8_sequence(p) : 0;
        const bool plain = (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') || sequence;
        const int take = sequence ? sequence : 1;
        const int need = plain ? take : (c == '"' || c == '\\') ? 2 : 6;
        if (n + need > size - 1) break;
        if (plain) {
            std::memcpy(out + n, p, size_t(take));
            n += take;
        } else if (need == 2) {
            out[n++] = '\\';
            out[n++] = char(c);
        } else {
            const char esc[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
            std::memcpy(out + n, esc, 6);
            n += 6;
        }
        p += take;
    }
    out[n] = 0;
}

extern "C" void debug_send_error(int id, const char* text) {
    char escaped[512];
    debug_json_escape(text, escaped, sizeof escaped);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}

extern "C" int debug_write_diagnostics_file(const char* name, const void* data, uint64_t size) {
    char path[4096];
    if (!debug_diagnostics_file_path(name, path, sizeof path)) return 0;
    return platform::write_file_atomic(path, data, size_t(size)) ? 1 : 0;
}

extern "C" char* debug_hex16(const uint16_t* pixels, int count) {
    char* hex = static_cast<char*>(std::malloc(size_t(count) * 4 + 1));
    if (!hex) return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i)
        for (int d = 0; d < 4; ++d)
            hex[i * 4 + d] = kDigits[(pixels[i] >> (12 - 4 * d)) & 15];
    hex[count * 4] = 0;
    return hex;
}
