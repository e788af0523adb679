/*
 * Appends JSON text to a caller's fixed buffer through the position kept in JsonOut. The number
 * and string writers prepare their text first and pass it to jo_raw, which alone decides whether
 * it fits; jo_hex_bytes makes its own check for each byte. jo_escape_into stands apart, filling a
 * plain array with no terminator.
 */
#include "debug/json_out.h"

#include <cstring>

size_t jo_format_u64(char* dst, uint64_t v) {
    char tmp[24];
    size_t n = 0;
    // Digits come out lowest first and are reversed below; the loop runs at least once, so 0 gives
    // "0".
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; ++i)
        dst[i] = tmp[n - 1 - i];
    dst[n] = 0;
    return n;
}

int jo_raw(JsonOut* o, const char* text, size_t n) {
    // One byte stays free for the terminator, as the text is handed on as a C string too.
    if (o->pos + n >= o->cap) return 0;
    // With cap 8 and pos 5, two bytes fit and the terminator lands at index 7; three are refused.
    std::memcpy(o->buf + o->pos, text, n);
    o->pos += n;
    o->buf[o->pos] = 0;
    return 1;
}

int jo_str(JsonOut* o, const char* text) {
    return jo_raw(o, text, std::strlen(text));
}

int jo_u64(JsonOut* o, uint64_t v) {
    char tmp[24];
    return jo_raw(o, tmp, jo_format_u64(tmp, v));
}

int jo_i64(JsonOut* o, int64_t v) {
    char tmp[24];
    if (v >= 0) return jo_raw(o, tmp, jo_format_u64(tmp, static_cast<uint64_t>(v)));
    tmp[0] = '-';
    // Negating as unsigned also covers the lowest value, whose magnitude, 9223372036854775808, has
    // no int64_t form.
    const size_t n = jo_format_u64(tmp + 1, 0 - static_cast<uint64_t>(v));
    return jo_raw(o, tmp, n + 1);
}

int jo_hex(JsonOut* o, uint64_t v, int min_digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    char tmp[20];
    int n = 0;
    // Pads with zeros up to min_digits, so 0x1F with 4 gives 001F. The arrays hold 20 digits,
    // which is the most min_digits may ask for.
    do {
        tmp[n++] = kDigits[v & 15];
        v >>= 4;
    } while (v || n < min_digits);
    char out[20];
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    return jo_raw(o, out, static_cast<size_t>(n));
}

int jo_hex32q(JsonOut* o, uint32_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    char out[12] = {'"', '0', 'x'};
    for (int i = 0; i < 8; ++i)
        out[3 + i] = kDigits[(v >> (28 - 4 * i)) & 15];
    out[11] = '"';
    return jo_raw(o, out, 12);
}

int jo_hex_bytes(JsonOut* o, const uint8_t* bytes, size_t n, size_t stop_room) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // Checked per pair, so a byte is never split. Stopping here keeps the pairs already
        // written but sets no terminator.
        if (o->pos + 2 + stop_room >= o->cap) return 0;
        o->buf[o->pos++] = kDigits[bytes[i] >> 4];
        o->buf[o->pos++] = kDigits[bytes[i] & 15];
    }
    if (o->pos < o->cap) o->buf[o->pos] = 0;
    return 1;
}

size_t jo_escape_into(char* dst, size_t cap, const char* text, int mode) {
    size_t n = 0;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            // An escape that does not fit whole ends the text, so no lone backslash is left at the
            // end.
            if (n + 2 > cap) break;
            dst[n++] = '\\';
            dst[n++] = static_cast<char>(c);
        } else if (c < 0x20 || (mode == JSON_CTRL_SPACE && c == 0x20)) {
            if (mode == JSON_CTRL_DROP) continue;
            if (n + 1 > cap) break;
            dst[n++] = ' ';
        } else {
            if (n + 1 > cap) break;
            dst[n++] = static_cast<char>(c);
        }
    }
    return n;
}

// Each member ends in a comma, so the object's last one must be written another way.
void jo_member_u64(JsonOut* o, const char* key, uint64_t v) {
    jo_str(o, "  \"");
    jo_str(o, key);
    jo_str(o, "\": ");
    jo_u64(o, v);
    jo_str(o, ",\n");
}

void jo_member_hex(JsonOut* o, const char* key, uint64_t v, int digits) {
    jo_str(o, "  \"");
    jo_str(o, key);
    jo_str(o, "\": \"0x");
    jo_hex(o, v, digits);
    jo_str(o, "\",\n");
}
