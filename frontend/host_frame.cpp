#include "frontend/host_frame.h"

#include "core/fntrace.h"
#include "debug/frame_capture.h"
#include "frontend/frontend_state.h"
#include "frontend/presenter_state.h"
#include "input/pad_sampling.h"
#include "input/sio.h"
#include "state/selfcheck.h"
#include "state/selfcheck_pads.h"

#include <SDL.h>

namespace {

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

} // namespace

void host_frame_read_pads(bool host_devices) {
    if (!host_devices || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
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

void host_frame_sample_pads(bool netplay, bool host_devices) {
    if (!netplay) {
        engage_multitap();
        // While the self-check re-simulates a window it feeds the pads the recorded input.
        if (!psx_selfcheck_replay_input()) host_frame_read_pads(host_devices);
        // Three or more players without the multitap are still being set up: no window yet.
        psx_selfcheck_finish_frame(g_offline_pad_count >= 3 && !sio_get_multitap() ? 1 : 0);
    } else {
        host_frame_read_pads(host_devices);
    }
    // The debug client's input overrides go over the host's own pad words for this frame.
    debug_server_on_frame();
}

const HostFrame& host_frame_current() {
    return g_headless || !sdl_window ? host_frame_windowless() : host_frame_windowed();
}
