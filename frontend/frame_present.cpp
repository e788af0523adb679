#include "frontend/frame_present.h"
#include "frontend/netplay_hooks.h"

#include "config/env_switch.h"
#include "trace/latency_ring.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frontend_state.h"
#include "frontend/host_osd.h"
#include "frontend/present_helpers.h"
#include "debug/present_stats.h"
#include "frontend/presenter_state.h"
#include "frontend/settings_overlay.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "media/mdec.h"
#include "render/gl_present.h"
#include "render/gl_interp.h"
#include "render/gl_renderer.h"
#include "render/vk_renderer.h"
#include "gpu/gr_backend.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kBlendPixels = 640 * 512;
constexpr int kBlackPad = 2560;

uint32_t s_prev_buf[kBlendPixels];
int s_prev_px = 0;
uint32_t s_black_pad[kBlackPad];
bool s_black_pad_ready = false;
SDL_Rect s_sw_hold_src{}, s_sw_hold_dst{};
bool s_sw_hold_valid = false;
int s_sw_scale_nearest = -1; // texture scale mode not yet set
bool s_disabled_frame_presented = false;
bool s_force_present_after_load = false;

bool frame_blend_on() {
    static const bool on = psx_env_flag("PSX_FRAME_BLEND") != 0;
    return on;
}

void blend_with_previous(uint32_t* buf, int count) {
    if (count != s_prev_px) {
        std::memcpy(s_prev_buf, buf, size_t(count) * 4);
        s_prev_px = count;
        return;
    }
    for (int i = 0; i < count; i++) {
        const uint32_t cur = buf[i];
        buf[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((s_prev_buf[i] >> 1) & 0x7F7F7Fu));
        s_prev_buf[i] = cur;
    }
}

void sdl_present_timed() {
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    const uint64_t start = SDL_GetPerformanceCounter();
    SDL_RenderPresent(sdl_renderer);
    const double ms = double(SDL_GetPerformanceCounter() - start) * 1000.0 /
                      double(SDL_GetPerformanceFrequency());
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    if (present_slow_guard_note(ms) && SDL_RenderSetVSync(sdl_renderer, 0) == 0)
        g_present_vsync_disabled = 1;
}

void present_blank() {
    if (g_gl_active) {
        gl_renderer_present_blank();
        return;
    }
    if (g_vk_active) {
        vk_renderer_present_blank();
        return;
    }
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
}

// The CPU frame of a plain (not wide) display at scale s.
void build_plain_frame(uint32_t* buf, const GPUDisplayInfo& info, int s) {
    const int width = info.width, height = info.height;
    if (s >= 2) {
        gr_render_display_hires(buf, width * s * 4, info.x, info.y, width, height);
        return;
    }
    if (info.depth24) {
        for (int row = 0; row < height; row++)
            gpu_depth24_present_row(&info, row, buf + size_t(row) * width, width);
        depth24_fix_trailing_margin(buf, unsigned(width), unsigned(height), unsigned(info.x));
        return;
    }
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++)
            buf[size_t(row) * width + col] = gpu_display_pixel_argb(&info, col, row);
}

void sdl_draw(const uint32_t* buf, int w, int h, bool fit43, bool depth24, int display_height) {
    if ((!sdl_renderer || !sdl_texture) && ensure_sw_sdl_present() != 0) return;
    const SDL_Rect src{0, 0, w, h};
    SDL_UpdateTexture(sdl_texture, &src, buf, w * 4);
    const int m = std::max(1, int(g_video_scale));
    if (w > 0 && h > 0 && h < 512 * m) {
        // The row under the picture is black, so linear filtering cannot bleed stale rows in.
        if (!s_black_pad_ready) {
            std::fill(s_black_pad, s_black_pad + kBlackPad, 0xFF000000u);
            s_black_pad_ready = true;
        }
        const SDL_Rect row{0, h, std::min(w, kBlackPad), 1};
        SDL_UpdateTexture(sdl_texture, &row, s_black_pad, kBlackPad * 4);
    }
    const PresentRect d = sdl_present_dest(fit43, m, g_logical_w, display_height);
    const SDL_Rect dst{d.x, d.y, d.w, d.h};
    const int nearest = depth24 || !g_video_aa;
    if (nearest != s_sw_scale_nearest) {
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        s_sw_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    psx_sdl_render_copy(sdl_renderer, sdl_texture, &src, &dst);
    host_osd_draw_sdl(sdl_renderer);
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = true;
    sdl_present_timed();
}

// The settings overlay over a display that is off: painted on a black 320 x 240 frame, so it
// stays visible (guest time stands still while it is open). False when it is not open.
bool present_overlay_on_black() {
    constexpr int kW = 320, kH = 240;
    uint32_t* buf = sdl_pixel_buf;
    if (!settings_overlay_is_open() || !buf || g_vk_active || g_staging_pixels < uint64_t(kW) * kH)
        return false;
    std::fill(buf, buf + kW * kH, 0xFF000000u);
    settings_overlay_draw(buf, kW, kH);
    if (g_gl_active)
        gl_renderer_present(buf, kW, kH, g_video_aa, true, 0);
    else
        sdl_draw(buf, kW, kH, true, false, kH);
    return true;
}

} // namespace

PresentRect sdl_present_dest(bool fit43, int m, int logical_w, int display_height) {
    PresentRect r{};
    r.w = fit43 ? 640 * m : logical_w;
    r.x = (logical_w - r.w) / 2;
    r.y = 0;
    r.h = 480 * m;
    if (fit43 && display_height < 240) {
        r.h = std::max(1, display_height * 480 * m / 240);
        r.y = (480 * m - r.h) / 2;
    }
    return r;
}

bool present_frame_fits(int w, int h, uint64_t staging_pixels, int texture_w) {
    return w > 0 && h > 0 && w <= texture_w && uint64_t(w) * uint64_t(h) <= staging_pixels;
}

bool present_slow_guard_note(double elapsed_ms) {
    if (elapsed_ms < 251.0 || g_present_vsync_disabled) return false;
    return ++g_present_slow_count == 3;
}

void present_force_after_load() {
    // The picture before the load no longer describes the screen: a display that is off shows
    // one blank frame again. Smoothing is the caller's: a slot load restarts it, a rollback
    // snapshot keeps a running movie's.
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
}

void present_state_reset() {
    s_prev_px = 0;
    s_sw_hold_valid = false;
    s_sw_scale_nearest = -1;
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
    smooth_60_reset();
    depth24_cutover_reset();
}

bool present_guest_frame() {
    if (s_force_present_after_load && g_gl_active) gl_renderer_flush_cpu_uploads();
    GPUDisplayInfo info{};
    gpu_get_display_info(&info);
    const bool depth24 = info.depth24 != 0;
    depth24_cutover_tick(depth24);

    if (info.width <= 0 || info.height <= 0 || info.disabled) {
        if (g_smooth_60_state.valid) smooth_60_reset();
        present_ring_commit(0, info.width, info.height, 0);
        if (present_overlay_on_black()) {
            // Once the overlay closes, the blank frame is presented again over its picture.
            s_disabled_frame_presented = false;
            return true;
        }
        if (!s_disabled_frame_presented || s_force_present_after_load) {
            s_disabled_frame_presented = true;
            s_force_present_after_load = false;
            present_blank();
        }
        return true;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    const bool native43 = depth24 || g_ws_engaged || gpu_ws_present_native_43();
    if (g_gl_active) gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2));

    bool wide = false;
    int kind = 3, present_w = info.width;
    if (!depth24 && !native43 && !g_ws_engaged && ws_native_wide_active() && gr_wide_supported()) {
        wide = true;
        kind = 2;
        present_w = info.width + ws_nw_extra();
    }
    PresentRecord* record =
        present_ring_commit(native43 ? 1 : kind, info.width, info.height, present_w);

    const int linear = g_video_aa ? 1 : 0;
    // The settings overlay is painted on a CPU frame, so its frames take that path.
    if (g_gl_active && !g_gl_fbo_present && !depth24 && !settings_overlay_is_open()) {
        if (wide) {
            if (gl_renderer_present_wide_fbo(info.x, info.y, info.height, linear)) return true;
        } else {
            gl_renderer_present_vram(info.x, info.y, present_w, info.height, linear,
                                     native43 || (g_ws_native_wide && !g_ws_engaged));
            return true;
        }
    }
    if (g_gl_active && !depth24) gl_renderer_sync_cpu();
    if (g_vk_active) return true; // the Vulkan entry points present nothing in this build

    uint32_t* buf = sdl_pixel_buf;
    if (!buf) return true;
    int s = depth24 || g_video_scale < 2 ? 1 : int(g_video_scale);
    if (netplay_presentation_locked() && !netplay_gl_dual_quality()) s = 1;
    // A scale the staging frame was not made for (changed since) falls back to native size.
    if (s > g_staging_scale) s = 1;
    // The SDL path's texture is 640 x m wide; the OpenGL presenter takes any width.
    const int texture_w = g_gl_active ? INT_MAX : 640 * std::max(1, g_staging_scale);
    bool wide_rendered = false;
    if (wide) {
        // A wide frame wider than the staging frame and the texture holds is built plain.
        const int ws = gr_scale();
        if (!present_frame_fits(present_w * ws, info.height * ws, g_staging_pixels, texture_w) ||
            gr_render_wide_display(buf, present_w * ws * 4, info.x, info.y, info.height) < 1) {
            if (record) {
                record->kind = 3;
                record->wide_fallback = 1;
                record->present_width = uint16_t(info.width);
            }
            wide = false;
        } else {
            wide_rendered = true;
            s = gr_scale();
        }
    }
    bool fit43 = depth24 || native43 || (g_ws_native_wide && !g_ws_engaged && !wide_rendered);
    if (!wide_rendered) build_plain_frame(buf, info, s);
    int w = (wide_rendered ? present_w : info.width) * s;
    const int h = info.height * s;
    if (!wide_rendered && crop_present_to_netplay_local_viewport(buf, &w, h)) fit43 = false;

    smooth_60_present(buf, unsigned(w), unsigned(h),
                      !depth24 && !native43 && !g_gl_active && !g_vk_active);
    if (frame_blend_on() && s == 1 && !depth24 && !g_gl_active && !g_vk_active && !wide_rendered &&
        !g_smooth_60fps && w * h <= kBlendPixels)
        blend_with_previous(buf, w * h);

    settings_overlay_draw(buf, w, h);
    if (g_gl_active) {
        gl_renderer_set_fmv_filter(g_video_fmv_filter);
        gl_renderer_present(buf, w, h, g_video_aa, fit43, 0);
        netplay_note_present();
        return true;
    }
    sdl_draw(buf, w, h, fit43, depth24, info.height);
    netplay_note_present();
    return true;
}
