/*
 * Holds the debug server's pad overrides and lays them over pad slot 0. Commands only change the
 * variables below; debug_server_apply_input_to_pad turns them into pad state. Buttons come from a
 * playing route first, else from the held word, and fetching them uses up one frame, so the fetch
 * must happen once per frame. Sticks are a separate override without a frame count. Slot 0's own
 * values are saved when an override begins and written back when it ends. Nothing here locks, so
 * all calls belong on one thread.
 */
#include "debug/input_overrides.h"

#include "input/sio.h"

#include <cstring>

namespace {

// A step of 0 frames never counts down, so the steps after it are not reached.
struct RouteStep {
    uint32_t frames;
    uint16_t buttons;
};

int s_input_override = -1;
// 0 means no countdown rather than expired; expiry is s_input_override going back to -1.
int s_input_frames = 0;
bool s_axis_override = false;
uint8_t s_axis_st[4] = {0x80, 0x80, 0x80, 0x80};
RouteStep s_input_route[DEBUG_INPUT_ROUTE_STEPS];
int s_input_route_count = 0;
int s_input_route_index = 0;
uint32_t s_input_route_remaining = 0;
bool s_input_route_active = false;
bool s_turbo_enabled = false;

// What the pad held before an override took it, given back when the override ends.
bool s_pad_taken = false;
uint16_t s_host_buttons = 0xFFFF;
bool s_sticks_taken = false;
uint8_t s_host_sticks[4];

} // namespace

extern "C" int debug_server_get_input_override(void) {
    if (s_input_route_active && s_input_route_index < s_input_route_count) {
        const int result = s_input_route[s_input_route_index].buttons;
        if (s_input_route_remaining == 0) return result; // a step of 0 frames holds
        // With steps of 2 and 1 frames, the first word is returned twice and the second once; that
        // third call moves the index to the count and ends the route, yet still returns its word.
        // A held word set meanwhile waits uncounted until then.
        if (--s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = false;
        }
        return result;
    }
    const int result = s_input_override;
    // The word is taken before the countdown, so 2 frames give it on two calls and -1 on the
    // third.
    if (result >= 0 && s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
    return result;
}

extern "C" int debug_server_get_axis_override(uint32_t* out) {
    if (!s_axis_override) return 0;
    if (out)
        for (int i = 0; i < 4; ++i)
            out[i] = s_axis_st[i];
    return 1;
}

extern "C" int debug_server_turbo_enabled(void) {
    return s_turbo_enabled ? 1 : 0;
}

extern "C" void debug_server_apply_input_to_pad(void) {
    const int buttons = debug_server_get_input_override();
    if (buttons >= 0) {
        // Saved only when the override begins; saving on later frames could store the override's
        // own word as the host's.
        if (!s_pad_taken) s_host_buttons = sio_get_pad_buttons_slot(0);
        s_pad_taken = true;
        sio_set_pad_state_slot(0, uint16_t(buttons));
    } else if (s_pad_taken) {
        s_pad_taken = false;
        sio_set_pad_state_slot(0, s_host_buttons);
    }
    uint32_t sticks[4];
    if (debug_server_get_axis_override(sticks)) {
        if (!s_sticks_taken) sio_get_pad_sticks(0, s_host_sticks);
        s_sticks_taken = true;
        sio_set_pad_sticks(0, uint8_t(sticks[0]), uint8_t(sticks[1]), uint8_t(sticks[2]),
                           uint8_t(sticks[3]));
    } else if (s_sticks_taken) {
        s_sticks_taken = false;
        sio_set_pad_sticks(0, s_host_sticks[0], s_host_sticks[1], s_host_sticks[2],
                           s_host_sticks[3]);
    }
}

extern "C" int debug_server_pad_taken(void) {
    return s_pad_taken || s_sticks_taken ? 1 : 0;
}

extern "C" void debug_input_set_buttons(int buttons, int frames) {
    s_input_override = buttons & 0xFFFF;
    s_input_frames = frames > 0 ? frames : 0;
}

extern "C" void debug_input_set_axis(const uint8_t* sticks) {
    s_axis_override = sticks != nullptr;
    if (sticks)
        std::memcpy(s_axis_st, sticks, 4);
    else
        std::memset(s_axis_st, 0x80, 4);
}

extern "C" void debug_input_clear(void) {
    // The route stops but keeps its steps, so it can be started again.
    s_input_route_active = false;
    s_input_override = -1;
    s_input_frames = 0;
    debug_input_set_axis(nullptr);
}

extern "C" void debug_input_route_clear(void) {
    s_input_route_active = false;
    s_input_route_count = s_input_route_index = 0;
    s_input_route_remaining = 0;
}

extern "C" int debug_input_route_append(uint32_t frames, uint16_t buttons) {
    if (s_input_route_count >= DEBUG_INPUT_ROUTE_STEPS) return 0;
    s_input_route[s_input_route_count++] = {frames, buttons};
    return 1;
}

extern "C" int debug_input_route_start(void) {
    if (s_input_route_count == 0) return 0;
    // A route owns the pad while it plays: no held word or stick override outlives its start.
    s_input_override = -1;
    s_input_frames = 0;
    debug_input_set_axis(nullptr);
    s_input_route_index = 0;
    s_input_route_remaining = s_input_route[0].frames;
    s_input_route_active = true;
    return 1;
}

extern "C" void debug_input_route_stop(void) {
    // This is no pause: the steps stay, but the next start begins at step 0.
    s_input_route_active = false;
    s_input_route_remaining = 0;
}

extern "C" void debug_input_route_status(int* active, int* count, int* index, int* remaining) {
    if (active) *active = s_input_route_active ? 1 : 0;
    if (count) *count = s_input_route_count;
    if (index) *index = s_input_route_index;
    if (remaining) *remaining = int(s_input_route_remaining);
}

extern "C" void debug_input_held(int* buttons, int* frames) {
    if (buttons) *buttons = s_input_override;
    if (frames) *frames = s_input_frames;
}

extern "C" void debug_input_set_turbo(int on) {
    s_turbo_enabled = on != 0;
}

extern "C" void debug_input_reset(void) {
    debug_input_clear();
    debug_input_route_clear();
    s_turbo_enabled = false;
    // With both flags down, the next apply writes no saved values back to the pad.
    s_pad_taken = s_sticks_taken = false;
}
