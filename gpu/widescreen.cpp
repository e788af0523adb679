// The widescreen layer's primitive hooks: identities until the transforms are built.
#include "gpu/widescreen.h"

#include "gpu/gpu.h"

#include <algorithm>

extern "C" {
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;
}

extern "C" {
int32_t g_ws_bd_phase_mode = 0;
int32_t g_ws_bd_phase_thresh = 0;
int32_t g_ws_tex_edge_pct = 0;
}

extern "C" int gpu_ws_nw_flat_backdrop_enabled(void) {
    return 0;
}

// No primitive is tagged as backdrop while widescreen is off.
extern "C" int psx_ws_prim_in_backdrop(void) {
    return 0;
}

extern "C" {
SplitTrace split_trace_this = {0, 0, 0, 0};
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
}

// With widescreen off no primitive is reshaped and nothing is tagged.
extern "C" void ws_nw_backdrop_stretch_quad(int32_t x[4], const int32_t y[4]) {
    (void)x;
    (void)y;
}

extern "C" int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]) {
    int32_t x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, x[i]);
        x1 = std::max(x1, x[i]);
        y0 = std::min(y0, y[i]);
        y1 = std::max(y1, y[i]);
    }
    // Each corner of the bounding box must be taken by exactly one vertex.
    int seen = 0;
    for (int i = 0; i < 4; ++i) {
        const bool left = x[i] == x0, right = x[i] == x1, top = y[i] == y0, bottom = y[i] == y1;
        if (!(left || right) || !(top || bottom)) return 0;
        const int corner = (x[i] == x1 && x1 != x0 ? 1 : 0) | (y[i] == y1 && y1 != y0 ? 2 : 0);
        if (seen & (1 << corner)) return 0;
        seen |= 1 << corner;
    }
    return seen == 0xF;
}

extern "C" int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    (void)x;
    (void)w;
    return 0;
}

extern "C" void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
}

extern "C" void draw_area_host_x_bounds(int32_t* lo, int32_t* hi) {
    int32_t area[6];
    gpu_get_draw_area(area);
    *lo = area[0];
    *hi = area[2];
}

extern "C" int32_t ws_disp_w(void) {
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width == 0 ? 320 : std::min(info.width, 640);
}

extern "C" int32_t ws_disp_h(void) {
    GPUDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height == 0 ? 240 : std::min(info.height, 512);
}

extern "C" int ws_local_viewport_layout(int32_t* base_x, int32_t* width, int32_t* present_width,
                                        int32_t* offset) {
    (void)base_x;
    (void)width;
    (void)present_width;
    (void)offset;
    return 0;
}

extern "C" void ws_nw_sync_target(void) {}
extern "C" void split_trace_note_draw_area(void) {}
