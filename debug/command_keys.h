#pragma once
/* Key readers and reply pieces shared by the debug command handlers: numbers parsed as a C long
   and clamped before they are narrowed, addresses by the hex rule, 64-bit numbers given as text,
   the error reply with its text escaped, and the files a command writes in the diagnostics
   folder. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An integer key by the request rule, clamped to [lo, hi]; fallback (not clamped) when absent or
   not a number. */
long debug_key_long(const char* line, const char* key, long fallback, long lo, long hi);
/* An address or a value: the text value with an optional 0x dropped, in base 16 (an unquoted
   decimal keeps its decimal value). 1 with *out set when the key holds such a number of at most
   32 bits, 0 when the key is absent, -1 when it holds anything else (*out untouched): a value
   that is no number, or too long for an address, is never taken for another. */
int debug_key_hex(const char* line, const char* key, uint32_t* out);
/* debug_key_hex for a key the command needs: 1 with *out set, else 0 after the "missing <key>"
   or "bad <key>" reply. */
int debug_key_hex_required(int id, const char* line, const char* key, uint32_t* out);
/* debug_key_hex for a key the command may go without (*out keeps its value then): 0 after the
   "bad <key>" reply. */
int debug_key_hex_optional(int id, const char* line, const char* key, uint32_t* out);
/* A 64-bit number given as text in base 0. 1 when the key is present. */
int debug_key_u64(const char* line, const char* key, uint64_t* out);

/* {"id":id,"ok":false,"error":"text"} with the text escaped. */
void debug_send_error(int id, const char* text);
/* Text escaped for a JSON string into out (always terminated). */
void debug_json_escape(const char* text, char* out, int size);

/* The pixel rectangle of the VRAM peeks: "x" and "y" (0, any int), "w" (8) and "h" (1), each of
   the two clamped to 1..128. */
void debug_key_rect(const char* line, int* x, int* y, int* w, int* h);
/* Four lower-case hexadecimal digits per 16-bit pixel, no separators, in a terminated heap text
   the caller frees; null when it cannot be had. */
char* debug_hex16(const uint16_t* pixels, int count);

/* Writes size bytes to the plain file name `name` in the diagnostics folder, through a temporary
   sibling renamed over it. 1 on success; 0 when the name is not plain or the write failed. */
int debug_write_diagnostics_file(const char* name, const void* data, uint64_t size);

#ifdef __cplusplus
}
#endif
