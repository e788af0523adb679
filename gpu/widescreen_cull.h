#pragma once
/* Widescreen cull sites: the game's own on-screen tests, widened by the x margin at configured
 * instruction sites or at screen-edge tests recognised in interpreted code. */
#include <stdint.h>

#include "core/enhancement_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The x margin the bound functions use; 0 (and m = 0) when the game's own values stand. */
int psx_ws_cull_margin(int32_t* m);

/* Bound functions: the widened value or comparison result. */
int32_t psx_ws_cull_sltiu(int32_t x, int32_t bound);
int32_t psx_ws_cull_slti(int32_t x, int32_t bound);
int32_t psx_ws_cull_slti_lower(int32_t x, uint32_t word);
int32_t psx_ws_cull_bltz(int32_t x);
int32_t psx_ws_cull_vxrange(int32_t x, uint32_t word);
int32_t psx_ws_depth_bound(int32_t bound);
int32_t psx_ws_plane_nx(int32_t value);
int32_t psx_ws_xclip_bound(int32_t bound);
int32_t psx_ws_player_x_bound(int32_t value);
int32_t psx_ws_cull_keep_result(int32_t plain, int32_t forced);
/* An angle in Q12 (4096 = full turn) widened to the wide screen; counted. */
int32_t psx_ws_angle_widen(int32_t angle);
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);

/* Site lookups by instruction address (masked to the physical address). */
int psx_ws_is_cull_bias_site(uint32_t address);
int psx_ws_is_cull_slti_site(uint32_t address);
int psx_ws_is_cull_range_site(uint32_t address);
int psx_ws_is_cull_slti_lower_site(uint32_t address);
int psx_ws_is_cull_negsub_site(uint32_t address);
int psx_ws_is_cull_vxrange_site(uint32_t address);
int psx_ws_is_cull_depth_site(uint32_t address);
int psx_ws_is_cull_plane_nx_site(uint32_t address);
int psx_ws_is_cull_xclip_load_site(uint32_t address);
int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word);
int psx_ws_cull_keep_site(uint32_t address, uint32_t word, int32_t plain, int32_t* out);
int psx_ws_angle_site(uint32_t address, uint32_t word, int32_t* out);
int psx_ws_is_cull_w_imm(uint32_t value);
int psx_ws_auto_cull_on(void);

/* Recognition of screen-cull code around an interpreted instruction, cached per address. */
int ws_cull_site(uint32_t address);
int ws_cull_bltz_site(uint32_t address);
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int k);

/* Sets `g_ws_interp_hooks` (core/enhancement_hooks.h) from the tables: the interpreter looks for
 * sites only while it is 1, so a game without widescreen sites pays one byte test. */
void ws_interp_hooks_refresh(void);

/* The angle widening's calls and largest angles, for the debug server. */
typedef struct WsAngleStats {
    uint64_t calls, identity_43;
    uint32_t max_vanilla, max_widened;
} WsAngleStats;
WsAngleStats* ws_angle_stats(void);

#ifdef __cplusplus
}
#endif
