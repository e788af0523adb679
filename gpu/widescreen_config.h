#pragma once
/* Widescreen configuration (beyond the project-file setters of gpu/widescreen_setup.h) and the
 * per-frame gameplay decision. */
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Display aspect and mode (0 off, 1 projection widescreen, 2 native-wide), the sprite anchor
 * address and the HUD sprite squash switch; called whenever the mode or the aspect changes. */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
/* Forced x margin in pixels; -1 clears it. */
void gpu_ws_set_margin_override(int pixels);

/* 1 while the game shows its world (else a screen authored for 4:3). */
int ws_game_mode(void);
/* 1 in native-wide mode while the frame is not presented 4:3. */
int ws_native_wide_active(void);
/* Native-wide: extra pixels each side of the display (0 in other modes or at 4:3 and below). */
int32_t ws_nw_offset(void);
/* Pixels each side gains in a wide frame, and the margin at which culling hooks act. */
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);

/* Called in the game's HUD sprite builders: a0 holds the guest address of the packet. */
void psx_ws_sprite_tag(CPUState* cpu);
/* 1 (with the anchor value) when the packet at this guest address was tagged in this or the two
 * previous frames. */
int psx_ws_tag_lookup(uint32_t packet_address, int32_t* anchor);

/* A side-effect-free read for heuristics: RAM (any mirror) and the scratchpad, 0 elsewhere. */
uint32_t psx_ws_peek_word(uint32_t address);

extern int32_t ws_cfg_num, ws_cfg_den;
extern int32_t ws_full_2d, ws_auto_ui_squash, ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
extern uint32_t ws_gameplay_state_addr;
extern int32_t ws_gameplay_state_value_count;
extern int32_t ws_margin_override, ws_cull_guard_pixels, ws_activation_guard_pixels;
extern uint32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
extern uint32_t ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern uint32_t ws_last_tag_stamp;

#ifdef __cplusplus
}
#endif
