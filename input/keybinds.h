#pragma once
// keybinds.ini: keyboard and mouse bindings of the pad inputs for five player slots, a primary
// and an alternate binding each. Codes: 0 none, 1..511 a scancode, 513..517 mouse buttons 1..5.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads keybinds.ini from the executable's folder; writes the default file when there is none.
   1 when a file was read, 0 when the defaults were written (or could not be). */
int psx_keybinds_init(const char* argv0);
/* The same for a file named in full. */
int psx_keybinds_init_path(const char* path);
const char* psx_keybinds_path(void);

uint16_t psx_keybinds_pad_word(const uint8_t* key_state, int32_t player);
void psx_keybinds_sticks(const uint8_t* key_state, int32_t player, uint8_t out[4]);
bool psx_keybinds_dpad_active(const uint8_t* key_state, int32_t player);
/* Whether any binding of the player, primary or alternate, is held. */
bool psx_keybinds_any_held(const uint8_t* key_state, int32_t player);

const int32_t* psx_keybinds_get(void);
int32_t psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int32_t i);
const char* psx_keybinds_button_label(int32_t i);
int32_t psx_keybinds_get_button(int32_t player, int32_t i);
void psx_keybinds_set_button(int32_t player, int32_t i, int32_t code);
int32_t psx_keybinds_get_button_alt(int32_t player, int32_t i);
void psx_keybinds_set_button_alt(int32_t player, int32_t i, int32_t code);
void psx_keybinds_reset_player(int32_t player);
/* 1 when the file was written. */
int psx_keybinds_save(void);
int32_t name_to_scancode(const char* text);
/* Every slot back to the default keys, no alternates, no path (tests and a fresh start). */
void psx_keybinds_reset_all(void);

#ifdef __cplusplus
}
#endif
