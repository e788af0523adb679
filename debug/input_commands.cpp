#include "debug/input_commands.h"

#include "debug/debug_server_reply.h"
#include "debug/input_overrides.h"
#include "debug/json_request.h"
#include "input/sio.h"

#include <climits>

namespace {

void send_error(int id, const char* error) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}

// The "buttons" key, or false after the error reply.
bool read_buttons(int id, const char* line, int* buttons) {
    const int b = json_get_int(line, "buttons", INT_MIN);
    if (b == INT_MIN) {
        send_error(id, "buttons missing");
        return false;
    }
    if (b < 0 || b > 0xFFFF) {
        send_error(id, "buttons must be 0 to 0xFFFF");
        return false;
    }
    *buttons = b;
    return true;
}

// Any stick key sets the stick override (keys left out stay centred); none clears it.
bool read_sticks(int id, const char* line) {
    static const char* const kKeys[4] = {"lx", "ly", "rx", "ry"};
    uint8_t sticks[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const int v = json_get_int(line, kKeys[i], INT_MIN);
        if (v != INT_MIN && (v < 0 || v > 255)) {
            send_error(id, "sticks must be 0 to 255");
            return false;
        }
        any = any || v != INT_MIN;
        sticks[i] = uint8_t(v == INT_MIN ? 0x80 : v);
    }
    debug_input_set_axis(any ? sticks : nullptr);
    return true;
}

void send_held(int id) {
    int buttons = -1, frames = 0;
    debug_input_held(&buttons, &frames);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"buttons\":%d,\"frames\":%d,\"axis\":%s}", id,
                          buttons, frames,
                          debug_server_get_axis_override(nullptr) ? "true" : "false");
}

void send_route(int id) {
    int active = 0, count = 0, index = 0, remaining = 0;
    debug_input_route_status(&active, &count, &index, &remaining);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%d,\"index\":%d,\"remaining\":%d}", id,
        active ? "true" : "false", count, index, remaining);
}

} // namespace

extern "C" void handle_set_input(int id, const char* line) {
    int buttons;
    if (!read_buttons(id, line, &buttons)) return;
    if (!read_sticks(id, line)) return;
    debug_input_set_buttons(buttons, 0);
    send_held(id);
}

extern "C" void handle_press(int id, const char* line) {
    int buttons;
    if (!read_buttons(id, line, &buttons)) return;
    const int frames = json_get_int(line, "frames", 1);
    if (frames < 1) {
        send_error(id, "frames must be 1 or more");
        return;
    }
    if (!read_sticks(id, line)) return;
    debug_input_set_buttons(buttons, frames);
    send_held(id);
}

extern "C" void handle_pad_status(int id, const char*) {
    int buttons = -1, frames = 0, active = 0;
    debug_input_held(&buttons, &frames);
    debug_input_route_status(&active, nullptr, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pad\":%u,\"override\":%d,\"frames\":%d,"
                          "\"route_active\":%s,\"turbo\":%s}",
                          id, unsigned(sio_get_pad_buttons_slot(0)), buttons, frames,
                          active ? "true" : "false",
                          debug_server_turbo_enabled() ? "true" : "false");
}

extern "C" void handle_clear_input(int id, const char*) {
    debug_input_clear();
    send_held(id);
}

extern "C" void handle_input_route_clear(int id, const char*) {
    debug_input_route_clear();
    send_route(id);
}

extern "C" void handle_input_route_append(int id, const char* line) {
    int buttons;
    if (!read_buttons(id, line, &buttons)) return;
    const int frames = json_get_int(line, "frames", 1);
    if (frames < 0) {
        send_error(id, "frames must be 0 or more");
        return;
    }
    if (!debug_input_route_append(uint32_t(frames), uint16_t(buttons))) {
        send_error(id, "route full");
        return;
    }
    send_route(id);
}

extern "C" void handle_input_route_start(int id, const char*) {
    if (!debug_input_route_start()) {
        send_error(id, "route empty");
        return;
    }
    send_route(id);
}

extern "C" void handle_input_route_stop(int id, const char*) {
    debug_input_route_stop();
    send_route(id);
}

extern "C" void handle_input_route_status(int id, const char*) {
    send_route(id);
}

extern "C" void handle_turbo(int id, const char* line) {
    debug_input_set_turbo(json_get_int(line, "on", 1));
    handle_turbo_state(id, line);
}

extern "C" void handle_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"turbo\":%s}", id,
                          debug_server_turbo_enabled() ? "true" : "false");
}
