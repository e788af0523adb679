#pragma once
/* Integer request keys read as a C long and bounded before they are narrowed, so that a huge
   value a client sends lands on a bound instead of wrapping into a small or negative one; and
   the hexadecimal key form used for addresses. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The integer key rule of json_get_int, kept as a long (strtol saturates out-of-range text). */
long request_key_long(const char* line, const char* key, long fallback);
/* request_key_long clamped to lo..hi, then narrowed. */
int32_t request_key_clamped(const char* line, const char* key, long fallback, long lo, long hi);
/* The hexadecimal key: the text of json_get_str (32 bytes), an optional 0x dropped, the rest
   read in base 16. Returns 1 and stores the value when the key is there and holds a number. */
int request_key_hex(const char* line, const char* key, uint32_t* out);
/* 1 when the key is absent or holds one whole integer (an optional minus sign, then decimal
   digits or 0x and hexadecimal digits, quoted or not); 0 for anything else ("ten", "", true,
   1.5, "12abc"), which the key readers above would take for their default or a cut number. */
int request_key_is_integer(const char* line, const char* key);

#ifdef __cplusplus
}
#endif
