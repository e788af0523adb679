#pragma once
/* The launcher's binding stores of consoles other than the PSX, one per console family with a
 * binding file of its own: NES (keys, light gun, camera keys), N64 (keyboard and pad slots),
 * Genesis (keys and pad sources), Game Boy (keys) and the SNES pad map in config.ini. Each loads
 * its file on init or first use and writes every change at once; out-of-range players and inputs
 * are ignored. Launcher UI thread only. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NES: players 0..1, keys 0..7 (up, down, left, right, a, b, start, select), camera keys
 * 0..11. A missing file is created with every default. */
void lmk_nes_binds_init(const char* path);
uint32_t lmk_nes_binds_get(const char* path, int player, int key);
void lmk_nes_binds_set(const char* path, int player, int key, uint32_t code);
void lmk_nes_binds_reset(const char* path, int player);
void lmk_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out);
void lmk_nes_zapper_set(const char* path, int mouse, int crosshair);
uint32_t lmk_nes_camera_bind_get(const char* path, int index);
void lmk_nes_camera_bind_set(const char* path, int index, uint32_t code);
void lmk_nes_camera_bind_reset(const char* path);

/* N64: device 0 keyboard / 1 pad, inputs 0..17, slots 0..1; kinds 0 none, 1 key, 2 button,
 * 3 axis+, 4 axis-, 5 joystick button, 6 joystick axis+, 7 joystick axis-. */
void lmk_n64_binds_init(const char* path);
void lmk_n64_binds_get(const char* path, int device, int input, int slot, int* kind_out,
                       int* value_out);
void lmk_n64_binds_set(const char* path, int device, int input, int slot, int kind, int value);
void lmk_n64_binds_reset_device(const char* path, int device);
void lmk_n64_binds_label(int kind, int value, char* out, size_t size);

/* Genesis: players 0..1, buttons 0..11 (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode);
 * pad sources are a kind (0 none, 1 button, 2 axis), an index and a direction (+1, -1). */
void lmk_genesis_binds_init(const char* path);
uint32_t lmk_genesis_binds_get_key(const char* path, int player, int button);
void lmk_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out,
                               int* index_out, int* direction_out);
void lmk_genesis_binds_set_key(const char* path, int player, int button, uint32_t code);
void lmk_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index,
                               int direction);
void lmk_genesis_binds_reset(const char* path, int player);
void genesis_pad_label(int kind, int index, int direction, char* out, size_t size);

/* Game Boy: player 1, actions 0..7 (up, down, left, right, a, b, start, select). */
void lmk_gb_binds_init(const char* path);
uint32_t lmk_gb_binds_get(const char* path, int action);
void lmk_gb_binds_set(const char* path, int action, uint32_t code);
void lmk_gb_binds_reset(const char* path);

/* SNES pad map in config.ini's [GamepadMap]: players 0..1, 12 tokens each in the file's order,
 * or reordered into the launcher's (up, down, left, right, a, b, x, y, l, r, start, select). */
void snes_gamepad_read_config_order(const char* config_ini, int player, char out[12][48]);
void snes_gamepad_write_config_order(const char* config_ini, int player, char tokens[12][48]);
void snes_gamepad_read_controls(const char* config_ini, int player, char out[12][48]);
void snes_gamepad_reset_player(const char* config_ini, int player);
void snes_gamepad_label(const char* token, char* out, size_t size);
/* The map position of the launcher's input 0..11. */
int snes_gamepad_position(int input);

#ifdef __cplusplus
}
#endif
