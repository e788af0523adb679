#include "frontend/vblank_host.h"

#include "core/scheduler.h"
#include "debug/crash_trace.h"
#include "debug/frame_capture.h"
#include "debug/latency_ring.h"
#include "frontend/frontend_state.h"
#include "frontend/machine_session.h"
#include "frontend/session_globals.h"
#include "input/pad_sampling.h"
#include "input/sio.h"
#include "media/cdrom.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

std::atomic<int> s_stop_signal{0};

// The stop is carried out on the main thread, between two guest frames, where the machine's
// state is consistent: the exit trace is written, the runtime shut down, and the process ends
// with status 0 (its exit handlers flush the memory cards once more).
void end_run_for_stop(int signo) {
    psx_crash_trace_set_exit_origin(signo == SIGINT ? "sigint" : "sigterm");
    machine_session_write_exit_trace();
    shutdown_runtime();
    std::exit(0);
}

} // namespace

void vblank_request_stop(int signo) {
    int expected = 0;
    s_stop_signal.compare_exchange_strong(expected, signo ? signo : SIGTERM);
}

bool vblank_stop_requested() {
    return s_stop_signal.load() != 0;
}

void sdl_vblank_present() {
    psx_scheduler_top_level_resume_clear();
    s_frame_count++;
    if (const int signo = s_stop_signal.load()) end_run_for_stop(signo);
    // Pads: a headless run (or one where SDL never started) has no host input, so every button
    // reads released; otherwise the players' devices are sampled.
    if (g_headless || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
    } else {
        sample_pad_into_sio(0);
    }
    // The debug client's input overrides go over the host's own pad words for this frame.
    debug_server_on_frame();
    latency_ring_frame_begin();
    cdrom_savestate_boost_vblank();
    // A headless run has no window: no events, no presentation and no wall-clock pacing, so the
    // guest runs as fast as the host allows.
    if (g_headless) return;
}
