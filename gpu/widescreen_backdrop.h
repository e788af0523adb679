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

/* The backdrop's settings, its sites, the ring's sequence and the guest range of the backdrop
   table the interpreter last saw an edge computed from. */
typedef struct WsBackdropState {
    int32_t auto_screen_x_cfg, auto_backdrop_on_cfg;
    int32_t margin, from_interp;
    uint32_t sites[16], site_n;
    uint32_t ring_seq;
    uint32_t table_lo, table_hi;
} WsBackdropState;
WsBackdropState* ws_backdrop(void);

/* Backdrop debug gate: mode 0 off, 1..8 which primitives count as backdrop; address range and
 * CLUT of modes 1..3; match counters (this frame's and the last frame's snapshot); the frame's
 * source range. */
typedef struct WsBackdropDebugGate {
    int32_t mode;
    uint32_t lo, hi;
    uint16_t clut;
    uint32_t frame_match_n, frame_match_tagged, match_n, match_tagged;
    uint32_t src_lo, src_hi, src_frame;
} WsBackdropDebugGate;
WsBackdropDebugGate* ws_backdrop_debug_gate(void);

#ifdef __cplusplus
}
#endif
