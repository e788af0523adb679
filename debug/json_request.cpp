/*
 * Finds a key by scanning the request line and converts the text after it. The other functions all
 * start from json_key_value, whose result points into the line and lives only as long as it does.
 */
#include "debug/json_request.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" const char* json_key_value(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    const size_t n = std::strlen(key);
    for (const char* p = std::strchr(line, '"'); p; p = std::strchr(p + 1, '"')) {
        // Both quotes must match, so "lo" does not find "lo_x".
        if (std::strncmp(p + 1, key, n) != 0 || p[1 + n] != '"') continue;
        const char* v = p + n + 2;
        while (*v == ' ' || *v == ':')
            ++v;
        return v;
    }
    return nullptr;
}

extern "C" char* json_get_str(const char* line, const char* key, char* buf, int size) {
    const char* v = json_key_value(line, key);
    if (!v || !buf || size <= 0) return nullptr;
    int n = 0;
    if (*v == '"') {
        // Backslashes get no special treatment: the first quote ends the value.
        for (++v; *v && *v != '"' && n < size - 1; ++v)
            buf[n++] = *v;
        buf[n] = 0;
        return buf;
    }
    for (; *v && *v != ' ' && *v != ',' && *v != '}' && n < size - 1; ++v)
        buf[n++] = *v;
    buf[n] = 0;
    bool digits = n > 0;
    for (int i = 0; i < n; ++i)
        digits = digits && buf[i] >= '0' && buf[i] <= '9';
    // An unquoted 16 becomes 0x10. The number is read before snprintf overwrites the buffer it
    // came from.
    if (digits) std::snprintf(buf, size_t(size), "0x%llX", std::strtoull(buf, nullptr, 10));
    return buf;
}

extern "C" int json_get_long(const char* line, const char* key, long* out) {
    const char* v = json_key_value(line, key);
    if (!v) return 0;
    if (*v == '"') ++v;
    // A word such as true counts as absent.
    if (!(*v == '-' || (*v >= '0' && *v <= '9'))) return 0;
    *out = std::strtol(v, nullptr, 0); // out of range saturates at LONG_MIN / LONG_MAX
    return 1;
}

extern "C" int32_t json_get_int(const char* line, const char* key, int32_t fallback) {
    long value = 0;
    if (!json_get_long(line, key, &value)) return fallback;
    // Clamped, so a huge value saturates instead of wrapping around.
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
}
