#pragma once
/* The launcher's copy of the keyboard bindings of keybinds.ini: five players of 24 inputs, a
 * primary and an alternate key code each, in the store's own input order (up, down, left, right,
 * triangle, circle, cross, square, l1, l2, r1, r2, l3, r3, start, select, then the eight stick
 * directions). Every change rewrites the whole file. Players are 0..4, inputs 0..23. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the file (always, whatever was loaded before); a missing or empty file, or one that
 * holds none of this console's own input names, is written anew from the defaults. */
void lmk_psx_binds_init(const char* path);
/* Slot 1 reads the alternate, any other the primary; 0 out of range. */
uint32_t lmk_psx_binds_get_slot(const char* path, int32_t player, int32_t input, int32_t slot);
/* Stores the code and rewrites the file; true when the file was written. Out of range: nothing
 * changes. */
bool lmk_psx_binds_set_slot(const char* path, int32_t player, int32_t input, int32_t slot,
                            uint32_t code);
/* The player's primaries back to the defaults, alternates cleared, file rewritten. */
void lmk_psx_binds_reset(const char* path, int32_t player);
/* Writes the whole store; true when the file was written. */
bool psx_kb_write_ini(const char* path);

#ifdef __cplusplus
}
#endif
