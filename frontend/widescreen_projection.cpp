#include "frontend/widescreen_projection.h"

#include "core/fntrace.h"
#include "frontend/frontend_state.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/widescreen_config.h"

#include <cstdio>

namespace {

const char* mode_name(int mode) {
    return mode == 0 ? "off" : mode == 2 ? "native-wide" : "projection";
}

} // namespace

extern "C" void refresh_widescreen_projection(void) {
    if (g_ws_engaged) return;
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    // Netplay's split-screen views would pick their own mode and aspect here; no netplay
    // transport is built in, so the presented aspect alone decides.
    const int mode = num * 3 == den * 4 ? 0 : g_ws_native_wide ? 2 : 1;
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
        return;
    const bool first = g_ws_projection_mode < 0;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    // Only projection widescreen squashes the GTE's x; native-wide draws 4:3 geometry into a
    // wider target.
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt ? 1 : 0, mode);
    // A 4:3 session says nothing on its first frame; every real change is a state change.
    if (first && mode == 0) return;
    std::printf("corvane: widescreen projection %d:%d (%s)\n", num, den, mode_name(mode));
    std::fflush(stdout);
}

extern "C" void widescreen_projection_frame_step(void) {
    if (g_ws_engaged) {
        if (!fntrace_is_game_started()) return;
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
}
