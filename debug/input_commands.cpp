/*
 * Answers the debug server's pad input commands: handlers read values from the JSON request line,
 * call the debug_input functions and reply under the request's id. They keep no state themselves;
 * the held word, sticks, route and turbo switch live in debug/input_overrides.cpp. A command does
 * not touch the pad at once: debug_server_apply_input_to_pad does so on its next run, so a status
 * asked for straight afterwards can still show slot 0's earlier word. A route is built by appends
 * and then started, and takes no further steps while it is active.
 */
#include "debug/input_commands.h"

#include "core/session_values.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/input_overrides.h"
#include "debug/json_request.h"
#include "input/sio.h"

#include <cstdint>

namespace {

// The four stick keys: any of them 0 or more sets the stick override, each absent or negative
// one centred and each other capped at 255; none clears it, so every accepted request sets them.
void read_sticks(const char* line) {
    static const char* const kKeys[4] = {"lx", "ly", "rx", "ry"};
    uint8_t sticks[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const int32_t v = json_get_int(line, kKeys[i], -1);
        any = any || v >= 0;
        // With only lx 300 and ly 0 sent, the bytes are 255, 0, 0x80, 0x80.
        sticks[i] = uint8_t(v < 0 ? 0x80 : (v > 255 ? 255 : v));
    }
    // The callee copies the four bytes, so handing it a local array is enough.
    debug_input_set_axis(any ? sticks : nullptr);
}

const char* truth(int v) {
    return v ? "true" : "false";
}

} // namespace

extern "C" void handle_set_input(int id, const char* line) {
    uint32_t buttons = 0;
    // A refused word returns before anything changes, so the earlier buttons and sticks stay in
    // force.
    if (!debug_key_hex_required(id, line, "buttons", &buttons)) return;
    // 0 frames means no countdown. Only the low 16 bits count: 0x1FFFE is held as 0xFFFE.
    debug_input_set_buttons(int(buttons & 0xFFFF), 0);
    read_sticks(line);
    send_ok(id);
}

extern "C" void handle_press(int id, const char* line) {
    const int32_t buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) {
        debug_send_error(id, "missing buttons");
        return;
    }
    // Without "frames" the word lasts 2 frames; 0 or less becomes a hold without countdown.
    debug_input_set_buttons(int(buttons & 0xFFFF), json_get_int(line, "frames", 2));
    read_sticks(line);
    send_ok(id);
}

extern "C" void handle_pad_status(int id, const char*) {
    uint8_t s0[4], s1[4];
    sio_get_pad_sticks(0, s0);
    sio_get_pad_sticks(1, s1);
    int held = -1, frames = 0;
    // A plain read: debug_server_get_input_override would count a frame off, so asking for the
    // status would shorten a press. The word of a playing route does not show here.
    debug_input_held(&held, &frames);
    // Centred beforehand, because the getter writes nothing when no stick override is set.
    uint32_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    const int axes_valid = debug_server_get_axis_override(axes);
    const unsigned b0 = sio_get_pad_buttons_slot(0), b1 = sio_get_pad_buttons_slot(1);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":{\"buttons\":\"0x%04X\","
        "\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},\"slot1\":{\"buttons\":"
        "\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},\"override\":%d,"
        "\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}\n",
        id, b0, b0, truth(sio_get_pad_connected(0)), truth(sio_get_pad_analog(0)), s0[0], s0[1],
        s0[2], s0[3], b1, truth(sio_get_pad_connected(1)), truth(sio_get_pad_analog(1)), s1[0],
        s1[1], s1[2], s1[3], held, frames, axes[0], axes[1], axes[2], axes[3], truth(axes_valid));
}

extern "C" void handle_clear_input(int id, const char*) {
    debug_input_clear();
    send_ok(id);
}

extern "C" void handle_input_route_clear(int id, const char*) {
    debug_input_route_clear();
    send_ok(id);
}

extern "C" void handle_input_route_append(int id, const char* line) {
    int active = 0, count = 0;
    debug_input_route_status(&active, &count, nullptr, nullptr);
    const int32_t frames = json_get_int(line, "frames", -1);
    const int32_t buttons = json_get_int(line, "buttons", -1);
    if (active) {
        debug_send_error(id, "input route is active");
    } else if (frames <= 0) {
        // Missing and negative counts end here too, and so does 0, which the route would play as
        // an endless hold.
        debug_send_error(id, "frames must be positive");
    } else if (buttons < 0 || buttons > 0xFFFF) {
        debug_send_error(id, "buttons must be a 16-bit pad word");
    } else if (!debug_input_route_append(uint32_t(frames), uint16_t(buttons))) {
        debug_send_error(id, "input route is full");
    } else {
        // The count was read before the append: with 4 steps stored it is 4 and the reply says 5.
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, unsigned(count + 1));
    }
}

extern "C" void handle_input_route_start(int id, const char*) {
    // Starting a route that already plays sends it back to its first step.
    if (!debug_input_route_start()) {
        debug_send_error(id, "input route is empty");
        return;
    }
    int count = 0;
    debug_input_route_status(nullptr, &count, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id,
                          unsigned(count), (unsigned long long)psx_frame_count());
}

extern "C" void handle_input_route_stop(int id, const char*) {
    debug_input_route_stop();
    send_ok(id);
}

extern "C" void handle_input_route_status(int id, const char*) {
    int active = 0, count = 0, index = 0, remaining = 0;
    debug_input_route_status(&active, &count, &index, &remaining);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
        truth(active), unsigned(count), unsigned(index), unsigned(remaining));
}

extern "C" void handle_turbo(int id, const char* line) {
    int32_t v = json_get_int(line, "enabled", -1);
    // "on" is looked at only when "enabled" is missing or negative.
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) {
        debug_send_error(id, "missing enabled");
        return;
    }
    debug_input_set_turbo(v != 0);
    handle_turbo_state(id, line);
}

extern "C" void handle_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id,
                          debug_server_turbo_enabled());
}
