#pragma once
/* In-game text translation: tables of translations read from the project's "translations"
 * folder, applied to strings the game passes to its functions, to fixed labels and messages in
 * RAM, and to font graphics uploaded into VRAM. Everything runs on the emulation thread. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The JSON of the debug command "xlate" for a sub-command ("stats" when null; also "reload",
 * "vpatch", "glyph", "todo", anything else lists the captured strings). Returns the text's full
 * length (it is cut to fit out), 0 when out is null or size is below 1, and -1 when a reload
 * met a malformed table: out then holds the error text. */
int text_xlate_debug_json(const char* sub, char* out, size_t size);

#ifdef __cplusplus
}
#endif
