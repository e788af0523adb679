#pragma once
/* Backdrop extension: the game's own backdrop x values and edge values follow the widescreen
 * layer (squashed toward the centre in projection widescreen, pushed outward in native-wide),
 * with a ring of the edge values changed and a debug gate over what the renderers stretch. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest instruction addresses whose halfword stores are backdrop x values (at most 16). */
int psx_ws_is_backdrop_site(uint32_t address);
int32_t psx_ws_backdrop_x(int32_t x);
/* 1 when automatic backdrop handling applies to this frame. */
int psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_value(int32_t value, int is_right, int32_t width_or_count);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t width_or_count, int32_t before,
                               int32_t after, int32_t extent, int32_t camera, int32_t count,
                               uint32_t base, uint32_t display_list);
/* The ring as a JSON fragment without braces; returns the bytes written (0 and an empty string
 * when the buffer cannot hold the header and the closing bracket). */
int psx_ws_backdrop_ring_json(char* buffer, size_t size);
/* Copies the gate's match counters to their snapshots and zeroes them, once per frame. */
void psx_ws_dbg_gate_frame_snapshot(void);
/* Starts a new backdrop phase on a new frame; a shaded polygon command ends it. */
void ws_bg_phase_note(uint32_t command);

extern int32_t ws_auto_screen_x_cfg, ws_auto_backdrop_on_cfg;
extern int32_t g_ws_bd_margin, g_ws_bd_from_interp;
extern uint32_t ws_backdrop_sites[16], ws_backdrop_site_n;
extern uint32_t s_bd_ring_seq;
/* Backdrop debug gate: mode 0 off, 1..8 which primitives count as backdrop; address range and
 * CLUT of modes 1..3; match counters and their per-frame snapshots; the frame's source range. */
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint16_t g_dbg_clut;
extern uint32_t s_dbg_match_n, s_dbg_match_tagged, g_dbg_match_n, g_dbg_match_tagged;
extern uint32_t g_bdg_src_lo, g_bdg_src_hi, bdg_src_frame;
/* The guest range of the backdrop table the interpreter last saw an edge computed from. */
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

#ifdef __cplusplus
}
#endif
