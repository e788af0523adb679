#pragma once
/* Frontend settings mods and trusted plugins may choose, and the per-frame hooks they may add.
 * Each setter returns 1 when it took the value and 0 when it refused it; a refusal says so on
 * standard error and changes nothing. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Multiplier 0 (uncapped) to 1024, release frames up to 60. */
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
/* A divisor of 1 to 1024 without instant budget, or divisor 0 with a budget of 1 to 256. */
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
/* A non-empty image path; turns the bezel on. */
int psx_mod_set_bezel_artwork(const char* path);
/* The chosen bezel artwork, empty while none was chosen. */
const char* psx_mod_bezel_artwork(void);
void psx_mod_clear_bezel_artwork(void);

/* An aspect from 4:3 to 32:9, each term 1 to 99. Fixed: the view keeps it; adaptive: the view
 * follows the window's shape between 4:3 and it. */
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);
/* 0 (uncapped), or 60 to 1000 guest frames per second of wall-clock time. */
int psx_mod_set_native_vblank_rate(uint32_t fps);
/* Presentation-only interpolation at 0 (the display's refresh) or 60 to 1000 frames per second;
 * guest timing stays stock. */
int psx_mod_set_frame_interpolation(uint32_t fps);
/* 0 linear crossfade, 1 motion-adaptive clarity. */
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
/* The blend mode chosen (0 until a mod chooses). */
int psx_mod_frame_interpolation_blend(void);
int psx_mod_set_auto_skip_fmv(int on);
/* Player 0 or 1; mode 0 hybrid, 1 analog, 2 digital. */
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
/* Returns the switch as stored (0 or 1). */
int psx_smooth_60fps_set(int on);

/* The native-wide switch; setting it recomputes the widescreen projection. */
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);

/* Adds a function the frontend calls once per presented frame, in registration order (a
 * function registered twice is called twice); null is ignored. */
void mod_register_frame_hook(void (*fn)(void));
/* Calls every registered frame hook. */
void mod_frame_hooks_run(void);
/* Forgets every registered frame hook (tests and a fresh start). */
void mod_frame_hooks_clear(void);

#ifdef __cplusplus
}
#endif
