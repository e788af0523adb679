#include "debug/request_keys.h"

#include "debug/json_request.h"

#include <cctype>
#include <cstdlib>

// json_get_str turns an unquoted decimal into "0x..." of its value and strips the quotes of a
// quoted one, so base 0 reads both; a value that fits 32 bits is taken from json_get_int, whose
// reading of the raw text also keeps a leading-zero octal number octal.
extern "C" long request_key_long(const char* line, const char* key, long fallback) {
    char text[64];
    if (!json_get_str(line, key, text, sizeof text)) return fallback;
    if (!(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return fallback;
    const long wide = std::strtol(text, nullptr, 0);
    if (wide >= INT32_MIN && wide <= INT32_MAX) return json_get_int(line, key, 0);
    return wide;
}

extern "C" int32_t request_key_clamped(const char* line, const char* key, long fallback, long lo,
                                       long hi) {
    long v = request_key_long(line, key, fallback);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<int32_t>(v);
}

extern "C" int request_key_hex(const char* line, const char* key, uint32_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits, &end, 16);
    if (end == digits) return 0;
    if (out) *out = static_cast<uint32_t>(v);
    return 1;
}

extern "C" int request_key_is_integer(const char* line, const char* key) {
    const char* p = json_key_value(line, key);
    if (!p) return 1;
    // The name as a value ("name":"count") is no key: what follows it is no colon.
    const char* before = p;
    while (before > line && before[-1] == ' ')
        --before;
    if (before == line || before[-1] != ':') return 1;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    if (*p == '-') ++p;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex) p += 2;
    const char* digits = p;
    while (hex ? std::isxdigit(static_cast<unsigned char>(*p))
               : std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p == digits) return 0;
    if (quoted) return *p == '"';
    return *p == 0 || *p == ',' || *p == '}' || std::isspace(static_cast<unsigned char>(*p));
}
