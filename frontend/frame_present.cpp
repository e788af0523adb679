#include "frontend/frame_present.h"
#include "frontend/netplay_hooks.h"

#include "config/env_switch.h"
#include "trace/latency_ring.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frontend_state.h"
#include "frontend/host_osd.h"
#include "frontend/present_backend.h"
#include "frontend/present_helpers.h"
#include "debug/present_stats.h"
#include "frontend/presenter_state.h"
#include "frontend/settings_overlay.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_config.h"
#include "media/mdec.h"
#include "gpu/gr_backend.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kBlendPixels = 640 * 512;

uint32_t s_prev_buf[kBlendPixels];
int s_prev_px = 0;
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
    gpu_display_frame_argb(&info, buf, width, height);
}

// The settings overlay over a display that is off: painted on a black 320 x 240 frame, so it
// stays visible (guest time stands still while it is open). False when it is not open.
bool present_overlay_on_black() {
    constexpr int kW = 320, kH = 240;
    uint32_t* buf = sdl_pixel_buf;
    const PresentBackend& backend = present_backend();
    if (!settings_overlay_is_open() || !buf || !backend.present_cpu_frame ||
        g_staging_pixels < uint64_t(kW) * kH)
        return false;
    std::fill(buf, buf + kW * kH, 0xFF000000u);
    settings_overlay_draw(buf, kW, kH);
    backend.present_cpu_frame(buf, kW, kH, true, false, kH);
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
    present_software_reset();
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
    smooth_60_reset();
    depth24_cutover_reset();
}

bool present_guest_frame() {
    const PresentBackend& backend = present_backend();
    if (s_force_present_after_load) backend.flush_cpu_uploads();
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
            backend.present_blank();
        }
        return true;
    }
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    const bool native43 = depth24 || g_ws_engaged || gpu_ws_present_native_43();
    backend.set_interpolation_suspended(native43 || mdec_recently_active(2));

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
    if (!depth24 && !settings_overlay_is_open() &&
        backend.present_vram(info, wide, present_w, linear,
                             native43 || (g_ws_native_wide && !g_ws_engaged)))
        return true;
    if (!depth24) backend.sync_cpu();
    if (!backend.present_cpu_frame) return true;

    uint32_t* buf = sdl_pixel_buf;
    if (!buf) return true;
    int s = depth24 || g_video_scale < 2 ? 1 : int(g_video_scale);
    if constexpr (kNetplayTransport) {
        if (netplay_presentation_locked() && !netplay_gl_dual_quality()) s = 1;
    }
    // A scale the staging frame was not made for (changed since) falls back to native size.
    if (s > g_staging_scale) s = 1;
    const int texture_w = backend.cpu_frame_width(g_staging_scale);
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
    if constexpr (kNetplayTransport) {
        if (!wide_rendered && crop_present_to_netplay_local_viewport(buf, &w, h)) fit43 = false;
    }

    smooth_60_present(buf, unsigned(w), unsigned(h),
                      !depth24 && !native43 && backend.cpu_smoothing);
    if (frame_blend_on() && s == 1 && !depth24 && backend.cpu_smoothing && !wide_rendered &&
        !g_smooth_60fps && w * h <= kBlendPixels)
        blend_with_previous(buf, w * h);

    settings_overlay_draw(buf, w, h);
    backend.set_fmv_filter(g_video_fmv_filter);
    backend.present_cpu_frame(buf, w, h, fit43, depth24, info.height);
    if constexpr (kNetplayTransport) netplay_note_present();
    return true;
}
