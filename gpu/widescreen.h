#pragma once
/* Widescreen layer: what the rest of the GPU side asks of it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the current frame is to be shown as plain 4:3 (widescreen suspended), else 0. */
int gpu_ws_present_native_43(void);
/* 1 when NCLIP should take its points from the precise vertex shadows. */
int gpu_ws_precise_nclip_enabled(void);
/* The GTE projected n vertices (1 for RTPS, 3 for RTPT): feeds gameplay detection. */
void psx_ws_note_gte_project(int n);

/* Classifies the primitive being drawn: 0 ordinary, 1 backdrop to stretch, 2 textured polygon
 * edge to stretch. */
int psx_ws_prim_in_backdrop(void);
/* 1 when native-wide flat backdrops are enabled (lines and flat primitives count as backdrop). */
int gpu_ws_nw_flat_backdrop_enabled(void);

/* The layer's settings, read by the primitive transforms and the renderers: one instance,
   written by the configuration and the debug server's widescreen commands. */
typedef struct WsLayer {
    /* 0 off, 1 projection widescreen, 2 native-wide; the horizontal squash ratio (1/1 at start). */
    int32_t mode;
    int32_t xnum, xden;
    /* Guest address of the sprite anchor (0: none) and the HUD sprite squash switch. */
    uint32_t anchor_addr;
    int32_t hud_sprt;
    /* Native-wide: clear the wide margins when the display is blanked. */
    int32_t clear_reveal;
    /* Backdrop stretching of the renderers' wide passes: switch (1 at start) and percentage (0:
       stretch to the full wide width); detection by draw phase (0 off) and its x tolerance in
       pixels; stretch of textured polygon edges in percent (0: the backdrop stretch). */
    int32_t bd_stretch_on, bd_stretch_pct;
    int32_t bd_phase_mode, bd_phase_thresh;
    int32_t tex_edge_pct;
    /* Native-wide switches. */
    int32_t native_wide_hud_corners, native_wide_backdrop, native_wide_flat_backdrop,
        native_wide_phase_backdrop, native_wide_textured_edges, native_wide_hud_tag_rects;
    uint32_t native_wide_left_hud_packet_lo, native_wide_left_hud_packet_hi;
    int32_t local_viewport_cfg, local_viewport_slot;
} WsLayer;
/* Always the same instance: calls in one function fold into one. */
WsLayer* ws_layer(void) __attribute__((const));

/* Primitive transforms: the GPU core calls these at fixed points of every primitive. */
void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]);
void ws_auto_ui_transform_quad(int32_t x[4], const int32_t y[4]);
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
int ws_tagged_anchor(int32_t* anchor);
int psx_ws_prim_is_tagged(void);
int32_t ws_hud_pivot(int32_t x, int32_t w);
int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
void draw_area_host_x_bounds(int32_t* lo, int32_t* hi);
/* Displayed width (viewport width when a local viewport applies; 320 when 0, at most 640) and
 * height (240 when 0, doubled for interlace, at most 512). */
int32_t ws_disp_w(void);
int32_t ws_disp_h(void);
/* Viewport base and width: the local viewport's when it applies, else 0 and ws_disp_w. */
void ws_viewport(int32_t* base, int32_t* width);
/* 1 when a split-screen local viewport applies; each output may be null. */
int ws_local_viewport_layout(int32_t* base_x, int32_t* width, int32_t* present_width,
                             int32_t* offset);
/* Tells the back end which wide surface the game draws into (or none). */
void ws_nw_sync_target(void);
/* Native-wide offset per side (the local viewport's when one applies), the total extra host
 * columns (0 unless native-wide is active) and the presented width. */
int32_t ws_nw_configured_offset(void);
int32_t ws_nw_extra(void);
int32_t ws_nw_present_width(void);
/* 1 and the display x when native-wide is active and the drawing area overlaps the display. */
int ws_display_viewport_draw_target(int32_t* x);
/* The netplay local viewport's base x and present width; 0 when it does not apply. */
int32_t gpu_ws_netplay_local_viewport_base_x(void);
int32_t gpu_ws_netplay_local_viewport_width(void);
/* Shows only the local player's half (slot 1: right half, else left) and widens it. */
void gpu_ws_set_netplay_local_viewport(int on, int slot);
/* Tagged HUD packets get the native-wide HUD shift too; returns the new value. */
int gpu_ws_set_nw_hud_tag_rects(int on);
/* 1 when both halves of a vertical split screen were seen within the last 8 frames. */
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* active, int* left_age, int* right_age);

/* Forgets the one-frame cache of the movie test. */
void gpu_ws_forget_fmv_cache(void);

/* Split-screen evidence of the current frame and the ages derived from it each vertical blank. */
typedef struct SplitTrace {
    uint8_t left;
    uint8_t right;
    uint16_t display_w;
    uint16_t display_h;
} SplitTrace;
/* This frame's evidence and, derived each vertical blank, the frames since each half was seen
   (255: long ago) and the display size they were seen at. */
typedef struct WsSplitScreen {
    SplitTrace now;
    uint8_t left_age, right_age;
    uint16_t display_w, display_h;
} WsSplitScreen;
WsSplitScreen* ws_split_screen(void) __attribute__((const));
void split_trace_note_draw_area(void);

#ifdef __cplusplus
}
#endif
