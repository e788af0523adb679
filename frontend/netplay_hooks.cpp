// The frontend's netplay hooks. The session entry points are empty in this build (no session
// is ever active), so these keep the frontend's interface to a transport and do nothing else.
#include "frontend/netplay_hooks.h"

#include "config/env_switch.h"

#include "core/cpu/scheduler.h"
#include "debug/crash_trace.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_state.h"
#include "frontend/machine_session.h"
#include "frontend/present_helpers.h"
#include "frontend/presenter_state.h"
#include "gpu/widescreen.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/gr_select.h"
#include "render/vk_renderer.h"
#include "trace/latency_ring.h"
#include "state/netplay.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct NetplayHookState {
    bool sw_gpu_locked = false, sim_native_scale = false, gl_present = false;
    int dual_scale = 1; // OpenGL's scale in dual-raster mode
    uint64_t last_hold_ms = 0;
    uint64_t last_live_catchup_ms = 0;
    uint32_t last_logged_tick = 0xFFFFFFFFu;
    uint64_t present_last_ms = 0;
    uint32_t present_gaps_ms[128] = {};
    int present_gaps_n = 0;
    uint32_t present_sim_watermark = 0;
};
NetplayHookState s_np;

bool timing_on() {
    return psx_env_flag("PSX_NETPLAY_TIMING") != 0;
}

void record_present_gap() {
    if (!timing_on()) return;
    const uint64_t now = SDL_GetTicks64();
    if (s_np.present_last_ms != 0 && s_np.present_gaps_n < 128)
        s_np.present_gaps_ms[s_np.present_gaps_n++] = uint32_t(now - s_np.present_last_ms);
    s_np.present_last_ms = now;
}

} // namespace

void netplay_hooks_reset() {
    s_np = NetplayHookState{};
}

void netplay_barrier_admit(int pad_flags) {
    (void)pad_flags;
    if (!psx_netplay_active()) return;
    // A transport would admit the frame here; without one an active session cannot go on.
    netplay_soft_exit("netplay_link_stall");
}

void netplay_soft_exit(const char* tag) {
    psx_crash_trace_set_exit_origin(tag);
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = false;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    if (g_netplay_from_lobby) {
        std::printf("corvane: netplay ended (%s) \xE2\x80\x94 returning to lobby\n",
                    tag != nullptr ? tag : "?");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    shutdown_runtime();
    std::exit(0);
}

// Both peers must rasterise identically, so the software rasterizer becomes authoritative at 1x;
// with OpenGL the picture is still drawn by it at the player's scale from the same commands.
void psx_frontend_netplay_force_sw_gpu() {
    if (s_np.gl_present) {
        gr_set_scale(s_np.dual_scale);
        return;
    }
    if (s_np.sw_gpu_locked) {
        gr_set_scale(1);
        return;
    }
    if (g_gl_active) {
        s_np.dual_scale = std::clamp(int(g_video_scale), 1, 4);
        gr_set_backend(1);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(s_np.dual_scale);
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        s_np.sw_gpu_locked = s_np.sim_native_scale = s_np.gl_present = true;
        std::printf("corvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO "
                    "readback)\n",
                    s_np.dual_scale);
        latency_ring_set_backend("opengl");
        return;
    }
    gr_set_backend(0);
    gr_set_scale(1);
    if (g_vk_active) {
        vk_renderer_shutdown();
        g_vk_active = false;
    }
    latency_ring_set_backend("software");
    // Without a present path the lock stays clear, so the next call tries again.
    if (ensure_sw_sdl_present() != 0) {
        std::printf("corvane: netplay SW GPU forced but present path failed (expect black/empty "
                    "window \u2014 will retry)\n");
        return;
    }
    s_np.sw_gpu_locked = s_np.sim_native_scale = true;
    std::printf("corvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
}

bool netplay_gl_dual_quality() {
    return s_np.gl_present;
}

bool netplay_presentation_locked() {
    return s_np.sw_gpu_locked || s_np.sim_native_scale || s_np.gl_present;
}

int netplay_hold_interval_ms(double frame_period_ms) {
    return std::clamp(int(std::trunc(frame_period_ms + 0.5)), 8, 33);
}

void netplay_hold_last_present_tick() {
    if (!psx_netplay_active()) return;
    const uint64_t now = SDL_GetTicks64();
    if (s_np.last_hold_ms != 0 &&
        now - s_np.last_hold_ms < uint64_t(netplay_hold_interval_ms(g_frame_period_ms)))
        return;
    s_np.last_hold_ms = now;
    if (g_gl_active && gl_renderer_present_hold_last()) record_present_gap();
}

bool netplay_replay_catchup_should_live_present(unsigned frontier_remaining) {
    if (!psx_netplay_is_resimulating() || frontier_remaining <= 24) return false;
    const uint64_t now = SDL_GetTicks64();
    if (s_np.last_live_catchup_ms != 0 && now - s_np.last_live_catchup_ms < 150) return false;
    s_np.last_live_catchup_ms = now;
    const uint32_t tick = psx_netplay_sim_tick();
    if (tick != s_np.last_logged_tick) {
        s_np.last_logged_tick = tick;
        std::printf("corvane: rb catchup frontier_rem=%u sim=%u target=%u present=live\n",
                    frontier_remaining, tick, tick + frontier_remaining);
    }
    return true;
}

bool netplay_replay_present_allowed() {
    if (!psx_netplay_is_resimulating()) return true;
    const uint32_t tick = psx_netplay_sim_tick();
    if (tick <= s_np.present_sim_watermark &&
        !netplay_replay_catchup_should_live_present(psx_netplay_rb_frontier_remaining())) {
        netplay_hold_last_present_tick();
        return false;
    }
    if (tick != 0 && tick != 0xFFFFFFFFu) s_np.present_sim_watermark = tick;
    return true;
}

int netplay_local_viewport_slot() {
    if (g_netplay_local_viewport != 1 || !psx_netplay_active() ||
        !gpu_last_frame_vertical_split_screen())
        return -1;
    return psx_netplay_local_slot() == 1 ? 1 : 0;
}

void netplay_note_present() {
    record_present_gap();
}

bool crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows) {
    const int slot = netplay_local_viewport_slot();
    if (slot < 0 || pixels == nullptr || width == nullptr || *width < 2 || rows <= 0) return false;
    const int w = *width, half = w / 2, start = slot == 1 ? w - half : 0;
    for (int y = 0; y < rows; ++y)
        std::memmove(pixels + size_t(y) * half, pixels + size_t(y) * w + start,
                     size_t(half) * sizeof(uint32_t));
    *width = half;
    return true;
}
