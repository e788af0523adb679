#include "frontend/vblank_host.h"

#include "core/cpu/scheduler.h"
#include "core/session_values.h"
#include "debug/crash_trace.h"
#include "debug/diagnostic_rings.h"
#include "frontend/host_audio.h"
#include "frontend/host_frame.h"
#include "frontend/netplay_hooks.h"
#include "frontend/post_load_probe.h"
#include "frontend/runtime_perf.h"
#include "frontend/save_at_frames.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_media.h"
#include "media/cdrom.h"
#include "overlay/code_provider.h"
#include "overlay/overlay_autocapture.h"
#include "state/selfcheck.h"
#include "trace/latency_ring.h"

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
// state is consistent: the run ends there and the session shuts down after it (the exit trace,
// the runtime), ending with status 0 or the status telling that card saves were lost.
void end_run_for_stop(int signo) {
    if (signo == SIGINT || signo == SIGTERM)
        psx_crash_trace_set_exit_origin(signo == SIGINT ? "sigint" : "sigterm");
    psx_scheduler_stop();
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

// The load and movie work of the frame: fast loading, movie skipping and the audio hand-off.
// A re-simulated frame leaves the drive's boost and the audio alone.
HostFrameMedia media_step(bool netplay) {
    HostFrameMedia media;
    media.resim = netplay_session_resimulating() || psx_selfcheck_resim_active() != 0;
    if (!media.resim) cdrom_savestate_boost_vblank();
    const int off = netplay || media.resim;
    media.turbo = vblank_load_detect(psx_frame_count(), off);
    media.skipping = vblank_movie_skip(off);
    if (!media.resim) vblank_audio_handoff(psx_frame_count(), media.skipping, media.turbo);
    return media;
}

void sdl_vblank_present_body(VblankResult* r) {
    *r = VblankResult{0, 0, -1};
    psx_scheduler_top_level_resume_clear();
    if (const int signo = s_stop_signal.load()) end_run_for_stop(signo);
    save_at_frames_tick(psx_frame_count());
    runtime_perf_frame_begin(psx_frame_count());
    fps_readout_frame();
    stack_profile_note(psx_frame_count(), stack_used_kb());
    overlay_frame_work();

    const HostFrame& host = host_frame_current();
    host.events();
    r->netplay = netplay_session_active() ? 1 : 0;
    host.pads(r->netplay != 0);
    latency_ring_frame_begin();
    const HostFrameMedia media = media_step(r->netplay != 0);
    const HostFrameEnd end = host.pace(media);
    if (end == HostFrameEnd::held) {
        runtime_perf_frame_end();
        return;
    }
    bool presented = false;
    if (end == HostFrameEnd::skip)
        r->skip_tail = 1;
    else
        presented = host.present();
    runtime_perf_frame_end();
    post_load_probe_step(media.turbo, presented ? 1 : 0);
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
    if constexpr (kNetplayTransport) {
        if (result.netplay && !psx_return_to_lobby_requested())
            netplay_barrier_admit(result.admit_arg);
    }
}
