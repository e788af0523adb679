#pragma once
/* Reading the keys of one debug request line. There is no JSON parser: a key is found by its
   quoted name anywhere in the line. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Just past the key's quoted name and the spaces and colons after it: where its value begins.
   Null when the key is absent. */
const char* json_key_value(const char* line, const char* key);
/* The value of key: quoted values up to the closing quote, others up to a space, comma, closing
   brace or the end; at most size - 1 characters, always terminated. An unquoted all-digit value
   is rewritten as "0x%llX" of its decimal value. Returns buf, or null when the key is absent. */
char* json_get_str(const char* line, const char* key, char* buf, int size);
/* An integer key: after the key, spaces and colons and at most one opening quote, a digit or a
   minus sign starts a number in base 0 (decimal, 0x hexadecimal, leading-0 octal), read as a
   long and clamped to the signed 32-bit range; anything else means absent, and fallback is
   returned. */
int32_t json_get_int(const char* line, const char* key, int32_t fallback);
/* The same number as a C long: 1 and the value (saturated at the long range) when the key holds
   one, else 0 with out untouched. */
int json_get_long(const char* line, const char* key, long* out);

#ifdef __cplusplus
}
#endif
