/*
 * Turns a debug request line into checked values and writes the small shared replies. The integer
 * and count readers rest on json_get_int and the address readers on the hex key reader;
 * fn_dump_parse runs them over defaults it stores first, so an absent key leaves its default
 * standing. The range-list parser works apart from these, moving one cursor through a text. No
 * state is kept between calls.
 */
#include "debug/debug_command_helpers.h"

#include "debug/debug_server_reply.h"
#include "debug/json_out.h"
#include "debug/json_request.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void send_ok(int id) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The fallbacks differ, so an absent key is told apart from any value a present one can read.
extern "C" int debug_key_int(const char* line, const char* key, int32_t* out) {
    const int32_t low = json_get_int(line, key, INT32_MIN);
    if (low != json_get_int(line, key, INT32_MAX)) return 0;
    if (out) *out = low;
    return 1;
}

extern "C" int32_t debug_key_count(const char* line, const char* key, int32_t fallback,
                                   int32_t max) {
    int32_t v = fallback;
    debug_key_int(line, key, &v);
    // The upper clamp comes second, so a max below 1 would win over this lower bound.
    if (v < 1) v = 1;
    if (v > max) v = max;
    return v;
}

extern "C" int debug_key_addr(const char* line, const char* key, uint32_t* out, int) {
    uint32_t v = 0;
    const int got = debug_key_hex(line, key, &v);
    if (got > 0 && out) *out = v;
    return got;
}

extern "C" int debug_key_seq(const char* line, const char* key, uint64_t* out) {
    char buf[64];
    if (!json_get_str(line, key, buf, sizeof buf)) return 0;
    if (out) *out = std::strtoull(buf, nullptr, 0);
    return 1;
}

extern "C" int append_word_array(char* buf, uint64_t size, uint64_t* pos, const uint32_t* words,
                                 uint32_t count) {
    // Both brackets and the terminator must fit; otherwise nothing is written and *pos stays put.
    if (!buf || !pos || size < 3 || *pos + 2 >= size) return 0;
    int written = 0;
    buf[(*pos)++] = '[';
    // A word takes at most 13 characters with its comma, so this margin leaves room for the
    // closing bracket and the terminator. Null words give "[]".
    for (uint32_t i = 0; i < count && words && *pos + 16 < size; ++i) {
        const int n = std::snprintf(buf + *pos, size_t(size - *pos), "%s\"0x%08X\"",
                                    written ? "," : "", words[i]);
        if (n < 0 || uint64_t(n) >= size - *pos) break;
        *pos += uint64_t(n);
        ++written;
    }
    if (*pos + 1 < size) buf[(*pos)++] = ']';
    buf[*pos] = 0;
    return written;
}

extern "C" int fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi,
                             uint32_t* addr_lo, uint32_t* addr_hi, int* count) {
    *seq_lo = 0;
    *seq_hi = 0;
    *addr_lo = 0;
    *addr_hi = 0xFFFFFFFFu;
    debug_key_seq(line, "seq_lo", seq_lo);
    debug_key_seq(line, "seq_hi", seq_hi);
    debug_key_addr(line, "addr_lo", addr_lo, 32);
    debug_key_addr(line, "addr_hi", addr_hi, 32);
    int32_t asked = 256;
    debug_key_int(line, "count", &asked);
    if (asked < 1) asked = 1;
    *count = asked > 2048 ? 2048 : asked;
    // A count of 5000 stores 2048 but returns 5000, so a caller can tell that the request was cut.
    return asked;
}

extern "C" int debug_read_u32(const char** p, uint32_t* out) {
    // strtoull would itself skip blanks and accept a sign, turning "-1" into a huge value;
    // requiring a digit first rules out both.
    if (!std::isdigit(static_cast<unsigned char>(**p))) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(*p, &end, 0);
    if (end == *p || errno == ERANGE || v > 0xFFFFFFFFull) return 0;
    *p = end;
    *out = uint32_t(v);
    return 1;
}

namespace {

void skip_blanks(const char** p) {
    while (std::isspace(static_cast<unsigned char>(**p)))
        ++*p;
}

} // namespace

extern "C" int psx_debug_parse_trace_ranges(const char* text, DebugTraceRange* ranges, int max) {
    if (!text || !ranges || max < 0) return -1;
    const char* p = text;
    skip_blanks(&p);
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!debug_read_u32(&p, &lo)) return -1;
        skip_blanks(&p);
        if (*p++ != ',') return -1;
        skip_blanks(&p);
        if (!debug_read_u32(&p, &hi)) return -1;
        lo &= 0x1FFFFFFF;
        hi &= 0x1FFFFFFF;
        // Compared after masking: 0x1FFFFFF0,0x20000000 becomes 0x1FFFFFF0,0 and is refused.
        if (lo >= hi) return -1;
        if (n >= max) return -2;
        // "0x80010000,0x80010010" is stored as 0x10000 to 0x10010. Ranges stored before a later
        // error stay in the array, so only the return value tells whether the list holds.
        ranges[n++] = {lo, hi};
        if (!*p) return n;
        skip_blanks(&p);
        if (*p++ != ';') return -1;
        skip_blanks(&p);
    }
}

extern "C" int debug_key_addr_range(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    // The && stops at the first bad key, so a request gets one error reply, not two.
    return debug_key_hex_required(id, line, "lo", lo) && debug_key_hex_required(id, line, "hi", hi);
}
