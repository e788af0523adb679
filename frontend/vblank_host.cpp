#include "frontend/vblank_host.h"
#include "frontend/rewind_browser_input.h"
#include "frontend/savestate_menu_input.h"
#include "frontend/settings_overlay.h"
#include "state/rewind.h"

#include "core/fntrace.h"
#include "core/cpu/scheduler.h"
#include "debug/crash_trace.h"
#include "debug/frame_capture.h"
#include "debug/input_overrides.h"
#include "trace/latency_ring.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_present.h"
#include "frontend/frame_skip.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/machine_session.h"
#include "frontend/mod_setters.h"
#include "frontend/pad_rumble.h"
#include "frontend/post_load_probe.h"
#include "frontend/present_helpers.h"
#include "frontend/presenter_state.h"
#include "frontend/runtime_perf.h"
#include "frontend/save_at_frames.h"
#include "core/session_values.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_media.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "input/memcard.h"
#include "input/pad_sampling.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "overlay/overlay_autocapture.h"
#include "render/gl_present.h"
#include "state/netplay.h"
#include "frontend/netplay_hooks.h"
#include "state/selfcheck.h"
#include "state/selfcheck_pads.h"

#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// What the body tells the wrapper: whether a netplay tail must run.
struct VblankResult {
    int32_t netplay;
    int32_t skip_tail; // the frame ended without presenting
    int32_t admit_arg; // for the netplay barrier; always -1
};

std::atomic<int> s_stop_signal{0};

// The stop is carried out on the main thread, between two guest frames, where the machine's
// state is consistent: the exit trace is written, the runtime shut down, and the process ends
// with status 0, or the status telling that card saves were lost (its exit handlers flush the
// memory cards once more).
void end_run_for_stop(int signo) {
    if (signo == SIGINT || signo == SIGTERM)
        psx_crash_trace_set_exit_origin(signo == SIGINT ? "sigint" : "sigterm");
    machine_session_write_exit_trace();
    end_process_after_shutdown(0);
}

// A card whose saves do not reach its file is shown on screen as soon as it starts failing (the
// standard error line is easy to miss while playing), and again every ten seconds while it does.
void warn_of_failing_cards() {
    static uint32_t shown_for = 0;
    static uint64_t shown_at = 0;
    const uint32_t failing = memcard_failing_slots();
    if (failing == 0) {
        shown_for = 0;
        return;
    }
    if (failing == shown_for && psx_frame_count() - shown_at < 600) return;
    shown_for = failing;
    shown_at = psx_frame_count();
    host_osd_push(failing == 3   ? "Memory cards 1 and 2 are NOT being saved"
                  : failing == 1 ? "Memory card 1 is NOT being saved"
                                 : "Memory card 2 is NOT being saved",
                  5000);
}

// Host stack in use, in KiB: from the main thread's stack top down to this frame.
uint32_t stack_used_kb() {
    static uintptr_t top = [] {
        pthread_attr_t attr;
        uintptr_t t = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                t = reinterpret_cast<uintptr_t>(addr) + size;
            pthread_attr_destroy(&attr);
        }
        return t;
    }();
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return top > here ? static_cast<uint32_t>((top - here) >> 10) : 0;
}

// Three or more players outside netplay need the multitap once the game runs; a pad on it stays
// digital unless the multitap's analog mode is on.
void engage_multitap() {
    if (g_offline_pad_count < 3 || !fntrace_is_game_started() || sio_get_multitap()) return;
    sio_set_multitap();
    if (sio_get_multitap_analog()) return;
    for (uint32_t port = 0; port < 2; ++port) {
        if (!sio_pad_on_multitap(port)) continue;
        sio_set_pad_config_capable(port, false);
        sio_set_pad_analog(port, false, 0x80, 0x80, 0x80, 0x80);
    }
}

void sample_pads(bool headless) {
    if (headless || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        // No host input: the self-check's mash when it drives the pads, else all released.
        uint16_t mash = 0;
        if (psx_selfcheck_mash_override(&mash)) {
            apply_input_override_to_sio(mash);
        } else {
            sio_set_pad_state_slot(0, 0xFFFF);
            sio_set_pad_state_slot(1, 0xFFFF);
        }
    } else {
        sample_pad_into_sio(0);
    }
}

// The windowed frame's facts for the fast-forward, fast-load, movie and wall-pacing decisions.
FramePlanInputs plan_inputs(int turbo, int skipping, bool resim) {
    FramePlanInputs in{};
    in.ff_held = host_keymap_down(HOST_KEY_TURBO, SDL_GetKeyboardState(nullptr),
                                  static_cast<uint16_t>(SDL_GetModState()));
    in.ff_multiplier = in.ff_held ? fast_forward_multiplier() : 0;
    in.turbo = turbo != 0;
    in.load_wall_multiplier = g_turbo_load_wall_multiplier;
    in.skipping = skipping != 0;
    in.frame_period_ms = g_frame_period_ms;
    in.wall_pace = present_should_wall_pace() != 0;
    in.paced_elsewhere = psx_netplay_active() || resim;
    in.low_latency_input = g_low_latency_input != 0;
    in.input_locked = psx_selfcheck_input_locked() != 0;
    // Start held to end a movie, or the debug client's word, stays on pad 0 for the guest.
    in.pads_scripted = (in.skipping && !g_fmv_skip_total_table) || debug_server_pad_taken();
    return in;
}

// A shortened wall-clock wait of fast-forward or fast loading; 0 is none.
void pace(double ms) {
    if (ms <= 0) return;
    frame_pacer_wait(&s_frame_pacer, ms);
    latency_ring_mark(LATENCY_MARK_PACED);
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

// The overlay pipeline's share of the frame: the autocapture tick, then the code provider's
// poll, which commits at most one library the provider prepared.
void overlay_frame_work() {
    const bool timed = runtime_perf_enabled();
    const uint64_t t0 = timed ? runtime_perf_now() : 0;
    overlay_autocapture_tick();
    const uint64_t t1 = timed ? runtime_perf_now() : 0;
    const OverlayCodeProvider* provider = code_provider_active();
    if (provider && provider->poll) provider->poll();
    if (!timed) return;
    runtime_perf_add_autocapture(t1 - t0);
    runtime_perf_add_provider_poll(runtime_perf_now() - t1);
}

void sdl_vblank_present_body(VblankResult* r) {
    *r = VblankResult{0, 0, -1};
    psx_scheduler_top_level_resume_clear();
    psx_frame_count_advance();
    if (const int signo = s_stop_signal.load()) end_run_for_stop(signo);
    save_at_frames_tick(psx_frame_count());
    runtime_perf_frame_begin(psx_frame_count());
    fps_readout_frame();
    stack_profile_note(psx_frame_count(), stack_used_kb());
    overlay_frame_work();
    if (!g_headless && SDL_WasInit(SDL_INIT_EVENTS)) vblank_drain_events();
    if (!g_headless && sdl_window) {
        if (!psx_rewind_is_open()) savestate_menu_pad_hotkey();
        rewind_browser_frame();
        // Modal: guest time stands still until the menu or the browser closes.
        savestate_menu_run_modal();
        rewind_browser_run_modal();
        settings_overlay_run_modal();
    }

    r->netplay = psx_netplay_active() ? 1 : 0;
    if (!r->netplay) {
        engage_multitap();
        // While the self-check re-simulates a window it feeds the pads the recorded input.
        if (!psx_selfcheck_replay_input()) sample_pads(g_headless);
        // Three or more players without the multitap are still being set up: no window yet.
        psx_selfcheck_finish_frame(g_offline_pad_count >= 3 && !sio_get_multitap() ? 1 : 0);
    } else {
        sample_pads(g_headless);
    }
    // The debug client's input overrides go over the host's own pad words for this frame.
    debug_server_on_frame();
    if (!g_headless) forward_pad_rumble();
    latency_ring_frame_begin();
    const bool resim = psx_netplay_is_resimulating() != 0 || psx_selfcheck_resim_active() != 0;
    if (!resim) cdrom_savestate_boost_vblank();
    const int off = r->netplay || resim;
    const int turbo = vblank_load_detect(psx_frame_count(), off);
    const int skipping = vblank_movie_skip(off);
    if (!resim) vblank_audio_handoff(psx_frame_count(), skipping, turbo);

    // A headless run has no window: no events, no presentation and no wall-clock pacing, so
    // the guest runs as fast as the host allows. Without a game window the same holds.
    if (g_headless || !sdl_window) {
        r->skip_tail = 1;
        runtime_perf_frame_end();
        post_load_probe_step(turbo, 0);
        return;
    }
    warn_of_failing_cards();
    const FramePlan plan = frame_plan(plan_inputs(turbo, skipping, resim), frame_plan_state());
    if (plan.ff_toast) {
        char text[40];
        fast_forward_toast(fast_forward_multiplier(), text, int(sizeof text));
        host_osd_push(text, 900);
    }
    pace(plan.ff_wait_ms);
    if (plan.count_load_frame) g_turbo_loads_frames++;
    pace(plan.load_wait_ms);
    if (plan.end != FRAME_PRESENT) {
        r->skip_tail = 1;
        runtime_perf_frame_end();
        post_load_probe_step(turbo, 0);
        return;
    }
    if (plan.wall_step) {
        if (plan.wall_wait_ms > 0) frame_pacer_wait(&s_frame_pacer, plan.wall_wait_ms);
        latency_ring_mark(LATENCY_MARK_PACED);
    }
    if (plan.resample) {
        // The pads as they are now, after the wait, for the frame the guest runs next.
        SDL_GameControllerUpdate();
        SDL_PumpEvents();
        sample_pads(false);
        latency_ring_restamp_input();
    }
    if (!netplay_replay_present_allowed()) {
        runtime_perf_frame_end();
        return;
    }
    mod_frame_hooks_run();
    follow_window_aspect();
    // A 24-bit picture still on hold keeps the previous present on screen.
    bool presented = false;
    if (!gpu_depth24_present_hold_tick()) {
        widescreen_projection_frame_step();
        presented = present_guest_frame();
    }
    runtime_perf_frame_end();
    post_load_probe_step(turbo, presented ? 1 : 0);
}

} // namespace

void vblank_request_stop(int signo) {
    int expected = 0;
    // -1 stands for a stop asked by the program itself, whose exit origin is already set.
    s_stop_signal.compare_exchange_strong(expected, signo ? signo : -1);
}

bool vblank_stop_requested() {
    return s_stop_signal.load() != 0;
}

void sdl_vblank_present() {
    VblankResult result;
    sdl_vblank_present_body(&result);
    // A self-check load waits for the frame to be shown; it resumes the guest elsewhere.
    psx_selfcheck_flush_load();
    // Netplay is never active in this build, so the barrier returns at once.
    if (result.netplay && !psx_return_to_lobby_requested()) netplay_barrier_admit(result.admit_arg);
}
