#pragma once
/* Widescreen configuration (beyond the project-file setters of gpu/widescreen_setup.h) and the
 * per-frame gameplay decision. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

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

/* What the settings and the game's setup chose. */
typedef struct WsConfig {
    int32_t num, den; /* the target aspect, 4:3 by default */
    int32_t full_2d, auto_ui_squash, gte_game_mode, precise_nclip;
    uint32_t gameplay_state_addr;
    int32_t gameplay_state_value_count;
    int32_t margin_override; /* -1: none */
    int32_t cull_guard_pixels, activation_guard_pixels;
} WsConfig;
WsConfig* ws_config(void);

/* The frames in which the GTE and the tags were last seen at work, which tell gameplay apart. */
typedef struct WsFrameStamps {
    uint32_t gte_frame, gte_count, gte_prev_verts;
    uint32_t last_gte, last_world3d, sust_world3d;
    uint32_t last_tag;
} WsFrameStamps;
WsFrameStamps* ws_frame_stamps(void);

#ifdef __cplusplus
}
#endif
