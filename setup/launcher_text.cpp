/*
 * Bounded copying, case-blind comparison and logging for the launcher; lm_log gathers its
 * arguments and hands them to lm_log_prefixed, which does the formatting.
 */
#include "setup/launcher_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" void lm_copy_text(char* dst, size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    size_t n = 0;
    if (src != nullptr)
        while (n + 1 < size && src[n] != '\0')
            ++n;
    // memmove allows src to overlap dst, as when a text is shifted within its own array.
    if (n > 0) std::memmove(dst, src, n);
    dst[n] = '\0';
}

static char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

extern "C" int lm_equal_nocase(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b)) return 0;
    // Equal only if both texts ended together: "ab" against "abc" compares the terminator with 'c'
    // and gives 0.
    return *a == *b;
}

extern "C" void lm_log_prefixed(const char* prefix, const char* fmt, va_list args) {
    char line[2048];
    std::vsnprintf(line, sizeof line, fmt, args);
    std::fprintf(stderr, "%s%s\n", prefix, line);
}

extern "C" void lm_log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    lm_log_prefixed("launcher: ", fmt, args);
    va_end(args);
}
