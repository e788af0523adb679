// The host frame of a game window: events, hotkeys and the modal menus, the player's pads,
// fast-forward and wall-clock pacing, and the picture through the active presenter.
#include "core/session_values.h"
#include "debug/input_overrides.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_present.h"
#include "frontend/frame_skip.h"
#include "frontend/frontend_state.h"
#include "frontend/host_frame.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/mod_setters.h"
#include "frontend/netplay_hooks.h"
#include "frontend/pad_rumble.h"
#include "frontend/present_helpers.h"
#include "frontend/presenter_state.h"
#include "frontend/rewind_browser_input.h"
#include "frontend/savestate_menu_input.h"
#include "frontend/settings_overlay.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_media.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "input/memcard.h"
#include "render/gl_present.h"
#include "state/netplay.h"
#include "state/rewind.h"
#include "state/selfcheck_pads.h"
#include "trace/latency_ring.h"

#include <SDL.h>

namespace {

void events() {
    if (SDL_WasInit(SDL_INIT_EVENTS)) vblank_drain_events();
    if (!psx_rewind_is_open()) savestate_menu_pad_hotkey();
    rewind_browser_frame();
    // Modal: guest time stands still until the menu or the browser closes.
    savestate_menu_run_modal();
    rewind_browser_run_modal();
    settings_overlay_run_modal();
}

void pads(bool netplay) {
    host_frame_sample_pads(netplay, true);
    forward_pad_rumble();
}

// A card whose saves do not reach its file is shown on screen as soon as it starts failing (the
// standard error line is easy to miss while playing), at each later save the game makes on it,
// and every ten seconds while it fails. A save is many frame writes over a few frames: writes
// closer than two seconds to the last line count as the same save.
void warn_of_failing_cards() {
    static uint32_t shown_for = 0;
    static uint64_t shown_at = 0;
    static uint64_t changes_shown[2] = {0, 0};
    const uint32_t failing = memcard_failing_slots();
    if (failing == 0) {
        shown_for = 0;
        return;
    }
    bool saved_since = false;
    for (uint32_t s = 0; s < 2; ++s)
        if ((failing & (1u << s)) && memcard_change_count(s) != changes_shown[s])
            saved_since = true;
    const uint64_t since = psx_frame_count() - shown_at;
    if (failing == shown_for && since < 600 && !(saved_since && since >= 120)) return;
    shown_for = failing;
    shown_at = psx_frame_count();
    for (uint32_t s = 0; s < 2; ++s)
        changes_shown[s] = memcard_change_count(s);
    host_osd_push(failing == 3   ? "Memory cards 1 and 2 are NOT being saved"
                  : failing == 1 ? "Memory card 1 is NOT being saved"
                                 : "Memory card 2 is NOT being saved",
                  5000);
}

// The frame's facts for the fast-forward, fast-load, movie and wall-pacing decisions.
FramePlanInputs plan_inputs(const HostFrameMedia& media) {
    FramePlanInputs in{};
    in.ff_held = host_keymap_down(HOST_KEY_TURBO, SDL_GetKeyboardState(nullptr),
                                  static_cast<uint16_t>(SDL_GetModState()));
    in.ff_multiplier = in.ff_held ? fast_forward_multiplier() : 0;
    in.turbo = media.turbo != 0;
    in.load_wall_multiplier = g_turbo_load_wall_multiplier;
    in.skipping = media.skipping != 0;
    in.frame_period_ms = g_frame_period_ms;
    in.wall_pace = present_should_wall_pace() != 0;
    in.paced_elsewhere = netplay_session_active() || media.resim;
    in.low_latency_input = g_low_latency_input != 0;
    in.input_locked = psx_selfcheck_input_locked() != 0;
    // Start held to end a movie, or the debug client's word, stays on pad 0 for the guest.
    in.pads_scripted = (in.skipping && !g_fmv_skip_total_table) || debug_server_pad_taken();
    return in;
}

// A shortened wall-clock wait of fast-forward or fast loading; 0 is none.
void wait(double ms) {
    if (ms <= 0) return;
    frame_pacer_wait(&s_frame_pacer, ms);
    latency_ring_mark(LATENCY_MARK_PACED);
}

HostFrameEnd pace(const HostFrameMedia& media) {
    warn_of_failing_cards();
    const FramePlan plan = frame_plan(plan_inputs(media), frame_plan_state());
    if (plan.ff_toast) {
        char text[40];
        fast_forward_toast(fast_forward_multiplier(), text, int(sizeof text));
        host_osd_push(text, 900);
    }
    wait(plan.ff_wait_ms);
    if (plan.count_load_frame) g_turbo_loads_frames++;
    wait(plan.load_wait_ms);
    if (plan.end != FRAME_PRESENT) return HostFrameEnd::skip;
    if (plan.wall_step) {
        if (plan.wall_wait_ms > 0) frame_pacer_wait(&s_frame_pacer, plan.wall_wait_ms);
        latency_ring_mark(LATENCY_MARK_PACED);
    }
    if (plan.resample) {
        // The pads as they are now, after the wait, for the frame the guest runs next.
        SDL_GameControllerUpdate();
        SDL_PumpEvents();
        host_frame_read_pads(true);
        latency_ring_restamp_input();
    }
    if constexpr (kNetplayTransport) {
        if (!netplay_replay_present_allowed()) return HostFrameEnd::held;
    }
    return HostFrameEnd::present;
}

// With the adaptive view the presented aspect follows the window's shape, up to the widest
// aspect allowed.
void follow_window_aspect() {
    if (!g_ws_adaptive_view) return;
    int w = 0, h = 0, num = 0, den = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    if (!adaptive_aspect(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den)) return;
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    if (sdl_renderer) {
        const PresentSize logical = sw_present_logical_size(g_video_scale, num, den);
        g_logical_w = logical.w;
        SDL_RenderSetLogicalSize(sdl_renderer, logical.w, logical.h);
    }
    refresh_widescreen_projection();
}

bool present() {
    mod_frame_hooks_run();
    follow_window_aspect();
    // A 24-bit picture still on hold keeps the previous present on screen.
    if (gpu_depth24_present_hold_tick()) return false;
    widescreen_projection_frame_step();
    return present_guest_frame();
}

const HostFrame kWindowed{"windowed", events, pads, pace, present};

} // namespace

const HostFrame& host_frame_windowed() {
    return kWindowed;
}
