// The host frame without a game window: a headless run, or one whose window could not be made.
// Nothing is shown and nothing waits, so the guest runs as fast as the host allows.
#include "frontend/frontend_state.h"
#include "frontend/host_frame.h"
#include "frontend/pad_rumble.h"
#include "frontend/vblank_events.h"

#include <SDL.h>

namespace {

void events() {
    // Without a window SDL may still be up (the launcher started it): its queue is drained.
    if (!g_headless && SDL_WasInit(SDL_INIT_EVENTS)) vblank_drain_events();
}

void pads(bool netplay) {
    host_frame_sample_pads(netplay, !g_headless);
    if (!g_headless) forward_pad_rumble();
}

HostFrameEnd pace(const HostFrameMedia&) {
    return HostFrameEnd::skip;
}

bool present() {
    return false;
}

const HostFrame kWindowless{"windowless", events, pads, pace, present};

} // namespace

const HostFrame& host_frame_windowless() {
    return kWindowless;
}
