#pragma once
/* Small pieces shared by the debug command families: the plain replies, the key readers of the
   request conventions, a word-array writer and the parsers of the function-trace dump request and
   of textual address-range lists. */
#include "debug/command_keys.h" /* debug_send_error */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* {"id":%d,"ok":true} */
void send_ok(int id);

/* An integer key (json_get_int's rule); 1 and *out set when present, 0 and *out untouched when
   absent. */
int debug_key_int(const char* line, const char* key, int32_t* out);
/* A count key: the integer key (fallback when absent) clamped to 1..max. */
int32_t debug_key_count(const char* line, const char* key, int32_t fallback, int32_t max);
/* An address key by debug_key_hex's rule (buf_chars is no longer used): 1 with *out set, 0 when
   absent, -1 when it holds no number of at most 32 bits (*out untouched). */
int debug_key_addr(const char* line, const char* key, uint32_t* out, int buf_chars);
/* The "lo" and "hi" address keys; 0 after the "missing lo", "bad lo", "missing hi" or "bad hi"
   reply. */
int debug_key_addr_range(int id, const char* line, uint32_t* lo, uint32_t* hi);
/* A sequence key: an unsigned 64-bit number in base 0. 1 when present. */
int debug_key_seq(const char* line, const char* key, uint64_t* out);

/* "[" then the words as quoted "0x%08X" strings joined by commas, a word added only while *pos
   is below size - 16, then "]"; *pos advances by what was written. Returns the words written. */
int append_word_array(char* buf, uint64_t size, uint64_t* pos, const uint32_t* words,
                      uint32_t count);

/* The keys of the function-trace dump commands: seq_lo, seq_hi (0: no bound), addr_lo, addr_hi
   and count (default 256, clamped to 1..2048). Returns the count before the upper clamp. */
int fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo,
                  uint32_t* addr_hi, int* count);

/* An unsigned number in base 0 at *p (no sign, a digit first, within 32 bits): 1 with *p moved
   past it, 0 with nothing moved. */
int debug_read_u32(const char** p, uint32_t* out);

typedef struct DebugTraceRange {
    uint32_t lo, hi; /* physical, hi exclusive */
} DebugTraceRange;
/* "lo,hi; lo,hi; ..." into at most max ranges, each masked to physical with lo < hi. Returns the
   number stored, -1 for a malformed text (or null arguments, negative max), -2 when more than
   max ranges are given. */
int psx_debug_parse_trace_ranges(const char* text, DebugTraceRange* ranges, int max);

#ifdef __cplusplus
}
#endif
