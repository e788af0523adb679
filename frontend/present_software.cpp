// The software rasterizer's presenter: CPU frames drawn through SDL's 2-D renderer into the
// game window, with the on-screen messages over them.
#include "frontend/frame_pacing.h"
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_osd.h"
#include "frontend/present_backend.h"
#include "frontend/present_helpers.h"
#include "frontend/presenter_state.h"
#include "frontend/window_setup.h"
#include "debug/present_stats.h"
#include "trace/latency_ring.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBlackPad = 2560;

uint32_t s_black_pad[kBlackPad];
bool s_black_pad_ready = false;
int s_scale_nearest = -1; // texture scale mode not yet set

int fail(const char* what) {
    std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
    return 1;
}

int open(SDL_Window* window, int staging_scale) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = psx_sdl_create_renderer(window, present_effective_swap_interval() != 0 ? 3 : 1);
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
        sdl_renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (!sdl_renderer) return fail("SDL_CreateRenderer");
    const PresentSize logical =
        sw_present_logical_size(g_video_scale, g_video_aspect_num, g_video_aspect_den);
    g_logical_w = logical.w;
    SDL_RenderSetLogicalSize(sdl_renderer, logical.w, logical.h);
    sdl_texture =
        SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          640 * staging_scale, 512 * staging_scale);
    if (!sdl_texture) return fail("SDL_CreateTexture");
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return 0;
}

// The window's renderer and texture go with the window (host_window_teardown).
void close() {}

// The SDL renderer's vsync is set by the cadence itself, with or without this table.
void set_swap_interval(int) {}

void present_timed() {
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    const uint64_t start = host_perf_counter();
    SDL_RenderPresent(sdl_renderer);
    const double ms = double(host_perf_counter() - start) * 1000.0 / double(host_perf_frequency());
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    if (present_slow_guard_note(ms) && SDL_RenderSetVSync(sdl_renderer, 0) == 0)
        g_present_vsync_disabled = 1;
}

void present_blank() {
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
}

void nothing() {}
void no_suspend(bool) {}
void no_filter(int) {}
bool no_vram(const GPUDisplayInfo&, bool, int, int, bool) {
    return false;
}
bool no_hold() {
    return false;
}

// Whether the frame reaches the window pixel for pixel: the renderer does not scale it and
// the destination is the frame's size. Linear filtering then samples every texel at its centre,
// which gives the texel itself, so nearest sampling draws the same picture for less.
bool drawn_one_to_one(const SDL_Rect& src, const SDL_Rect& dst) {
    float sx = 0, sy = 0;
    SDL_RenderGetScale(sdl_renderer, &sx, &sy);
    return sx == 1.0f && sy == 1.0f && dst.w == src.w && dst.h == src.h;
}

void present_cpu_frame(const uint32_t* buf, int w, int h, bool fit43, bool depth24,
                       int display_height) {
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    const SDL_Rect src{0, 0, w, h};
    SDL_UpdateTexture(sdl_texture, &src, buf, w * 4);
    const int m = std::max(1, int(g_video_scale));
    const PresentRect d = sdl_present_dest(fit43, m, g_logical_w, display_height);
    const SDL_Rect dst{d.x, d.y, d.w, d.h};
    const int nearest = depth24 || !g_video_aa || drawn_one_to_one(src, dst);
    if (!nearest && w > 0 && h > 0 && h < 512 * m) {
        // The row under the picture is black, so linear filtering cannot bleed stale rows in.
        if (!s_black_pad_ready) {
            std::fill(s_black_pad, s_black_pad + kBlackPad, 0xFF000000u);
            s_black_pad_ready = true;
        }
        const SDL_Rect row{0, h, std::min(w, kBlackPad), 1};
        SDL_UpdateTexture(sdl_texture, &row, s_black_pad, kBlackPad * 4);
    }
    if (nearest != s_scale_nearest) {
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        s_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    psx_sdl_render_copy(sdl_renderer, sdl_texture, &src, &dst);
    host_osd_draw_sdl(sdl_renderer);
    present_timed();
}

// The texture is 640 x m wide.
int cpu_frame_width(int staging_scale) {
    return 640 * std::max(1, staging_scale);
}

const PresentBackend kSoftware{
    "software", open,    close,   set_swap_interval, present_blank,     nothing,
    no_suspend, no_vram, nothing, no_filter,         present_cpu_frame, cpu_frame_width,
    no_hold,    true,    false,
};

} // namespace

const PresentBackend& present_backend_software() {
    return kSoftware;
}

void present_software_reset() {
    s_scale_nearest = -1;
}
