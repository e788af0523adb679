#pragma once
/* The launcher's two-player keyboard store for consoles with a SNES-like button set: 16 buttons
 * a player (a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3), SDL
 * scancodes in the sections "player1" and "player2" of a keybinds.ini. Player 2 addresses the
 * second player, any other number the first. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads keybinds.ini from the folder of `path` (plain "keybinds.ini" without one), or writes the
 * default file when there is none. 1 when a file was read or written. */
int loomkit_keybinds_init(const char* path);
int loomkit_keybinds_button_count(void);
const char* loomkit_keybinds_button_name(int i);
uint32_t loomkit_keybinds_get_button(int player, int button);
/* Changes memory only; the file is written by loomkit_keybinds_save. */
void loomkit_keybinds_set_button(int player, int button, uint32_t code);
/* Player 2 to all unbound, any other player to player 1's defaults. */
void loomkit_keybinds_reset_player(int player);
int loomkit_keybinds_save(void);
/* The SNES-order button word of the held keys (bit 0 r .. bit 11 b); 0 without a state. */
uint16_t loomkit_keybinds_read_player(const uint8_t* keyboard_state, int player);

#ifdef __cplusplus
}
#endif
