#pragma once
/* Small text helpers of the launcher model: every copy into a fixed array is cut to the array
 * size minus one and terminated. */
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies at most size - 1 characters of src (null = empty) and terminates. */
void lm_copy_text(char* dst, size_t size, const char* src);
/* ASCII letters compared without regard to case; null counts as the empty text. */
int lm_equal_nocase(const char* a, const char* b);
/* "launcher: " + text on standard error. */
void lm_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* prefix + formatted text + line feed on standard error. */
void lm_log_prefixed(const char* prefix, const char* fmt, va_list args)
    __attribute__((format(printf, 2, 0)));

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Copies into a character array member, cut to its size. */
template <size_t N> inline void lm_set(char (&dst)[N], const char* src) {
    lm_copy_text(dst, N, src);
}
#endif
