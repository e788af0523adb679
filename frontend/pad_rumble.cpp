#include "frontend/pad_rumble.h"

#include "config/env_switch.h"
#include "input/player_input.h"
#include "input/sio.h"
#include "platform/host_gamepad.h"

#include <cstdio>
#include <cstdlib>

namespace {

int s_trace = -1; // PSX_RUMBLE_TRACE not read yet

bool trace_on() {
    if (s_trace < 0) {
        s_trace = psx_env_live_flag_or("PSX_RUMBLE_TRACE", 0);
    }
    return s_trace == 1;
}

} // namespace

void forward_pad_rumble() {
    for (uint32_t port = 0; port < 2; ++port) {
        PlayerInput& p = g_players[port];
        uint8_t small = 0, large = 0;
        sio_get_pad_rumble(port, &small, &large);
        if (!p.gamepad) continue;
        const bool changed =
            !p.rumble_sent || small != p.last_small_motor || large != p.last_large_motor;
        int result = 0;
        bool sent = false;
        if (small || large) {
            // The large motor's strength maps onto the low-frequency rumble; the small motor is
            // on or off.
            result = host_gamepad_rumble(p.gamepad, static_cast<uint16_t>(large * 257),
                                         small ? 0xFFFF : 0, 100);
            sent = true;
        } else if (changed && p.rumble_sent) {
            result = host_gamepad_rumble(p.gamepad, 0, 0, 0);
            sent = true;
        }
        if (sent && result != 0 && !p.rumble_refused_reported) {
            std::fprintf(stderr, "corvane runtime: controller for slot %u rejected rumble: %s\n",
                         port + 1, host_last_error());
            p.rumble_refused_reported = 1;
        }
        if (changed && trace_on())
            std::printf("corvane rumble: slot=%u small=%u large=%u\n", port + 1, small, large);
        p.last_small_motor = small;
        p.last_large_motor = large;
        p.rumble_sent = 1;
    }
}

void pad_rumble_forget_switch() {
    s_trace = -1;
}
