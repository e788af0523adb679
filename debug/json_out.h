#pragma once
/* Text building for the diagnostic files, safe inside a crash handler: fixed buffers, no
   allocation, no locale, no stdio. A piece that does not fit is dropped whole and the text keeps
   its length, so a full buffer cuts the document at a piece boundary. */
#include <stddef.h>
#include <stdint.h>

typedef struct JsonOut {
    char* buf;
    size_t cap;
    size_t pos;
} JsonOut;

/* Escaping rules for text from outside the program. */
enum {
    JSON_CTRL_DROP = 0,  /* bytes below 0x20 are left out */
    JSON_CTRL_SPACE = 1, /* bytes 0x01..0x20 become a space */
};

inline JsonOut json_out(char* buf, size_t cap) {
    JsonOut o = {buf, cap, 0};
    if (cap) buf[0] = 0;
    return o;
}

/* Each returns 1 when the piece was added, 0 when it did not fit. */
int jo_raw(JsonOut* o, const char* text, size_t n);
int jo_str(JsonOut* o, const char* text);
int jo_u64(JsonOut* o, uint64_t v);
int jo_i64(JsonOut* o, int64_t v);
/* "0x%08X" with the quotes. */
int jo_hex32q(JsonOut* o, uint32_t v);
/* Upper-case hexadecimal with at least min_digits digits, no prefix, no quotes. */
int jo_hex(JsonOut* o, uint64_t v, int min_digits);
/* Lower-case hexadecimal pairs of bytes, stopping while at least stop_room bytes of room would
   remain after them. */
int jo_hex_bytes(JsonOut* o, const uint8_t* bytes, size_t n, size_t stop_room);
/* Text with quote and backslash escaped, control bytes per mode, at most cap bytes written
   (escapes included), without the surrounding quotes. Returns the bytes written. */
size_t jo_escape_into(char* dst, size_t cap, const char* text, int mode);

/* One member of a pretty-printed object: two spaces, the key, the value and ",\n". */
void jo_member_u64(JsonOut* o, const char* key, uint64_t v);
/* The same with "0x" and upper-case hexadecimal of at least digits digits, quoted. */
void jo_member_hex(JsonOut* o, const char* key, uint64_t v, int digits);

/* Decimal text of v into dst (at least 21 bytes); returns its length. */
size_t jo_format_u64(char* dst, uint64_t v);
