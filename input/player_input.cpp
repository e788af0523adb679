// The players' devices: which gamepad each one gets, and what the pads are told about them.
#include "input/player_input.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/env_switch.h"
#include "input/ini_text.h"
#include "input/sio.h"
#include "core/layer_hooks.h"

PlayerInput g_players[2];

namespace {

// Keeps the device kind and GUID, so a later refresh_player_devices can look for the same gamepad
// again.
void stop_and_close(PlayerInput& p) {
    if (p.gamepad) {
        // The motors have to be stopped before the close, while the handle is still usable.
        if (p.last_small_motor != 0 || p.last_large_motor != 0)
            host_gamepad_rumble(p.gamepad, 0, 0, 0);
        host_gamepad_close(p.gamepad);
    }
    p.gamepad = nullptr;
    p.instance_id = -1;
    p.last_small_motor = p.last_large_motor = 0;
    p.rumble_sent = p.rumble_refused_reported = 0;
}

std::string device_guid_text(int device_index) {
    char text[kHostPadGuidSize] = {};
    host_gamepad_device_guid(device_index, text, sizeof text);
    return text;
}

// One scan serves both choices: a GUID match ends it at once, otherwise the first free gamepad is
// the fallback. With free gamepads 0 and 1 and a GUID matching 1, first is 0, match is 1, and 1 is
// opened.
void open_gamepad_for(PlayerInput& p, const PlayerInput& other) {
    int first = -1, match = -1;
    for (int i = 0; i < host_gamepad_device_count(); ++i) {
        if (!host_gamepad_device_is_gamepad(i)) continue;
        // Gamepads of one model can share a GUID, so the other player's is recognised by instance
        // id.
        if (other.gamepad && host_gamepad_device_instance(i) == other.instance_id) continue;
        if (first < 0) first = i;
        // The settings may carry the GUID in either case; the host prints it in lower case.
        if (p.device_guid[0] && strcasecmp(device_guid_text(i).c_str(), p.device_guid) == 0) {
            match = i;
            break;
        }
    }
    const int pick = match >= 0 ? match : first;
    if (pick < 0) return;
    HostGamepad* pad = host_gamepad_open(pick);
    if (!pad) return;
    p.gamepad = pad;
    const int32_t id = host_gamepad_instance(pad);
    p.instance_id = id < 0 ? -1 : id;
    const std::string guid = gamepad_guid_text(pad);
    // Overwrites the requested GUID even after a fallback, so controller_map_for looks up the
    // gamepad really opened.
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", guid.c_str());
    const char* name = host_gamepad_name(pad);
    std::printf("corvane runtime: opened controller for slot: %s\n",
                name ? ini_strip_controls(name).c_str() : "(unnamed)");
    p.rumble_sent = p.rumble_refused_reported = 0;
}

void tell_pad(int slot, const PlayerInput& p) {
    const int32_t mode = p.device_kind == kDeviceKindKeyboard ? kPadModeDigital : p.mode;
    // With PSX_DEV_INPUT on, slot 0 stays connected even when its player has no device.
    const bool connected =
        p.device_kind != kDeviceKindNone || (slot == 0 && dev_any_input_enabled());
    sio_set_pad_connected(uint32_t(slot), connected);
    sio_set_pad_analog(uint32_t(slot), mode == kPadModeHybrid || mode == kPadModeAnalog, 0x80, 0x80,
                       0x80, 0x80);
    sio_set_pad_config_capable(uint32_t(slot), mode != kPadModeDigital);
}

} // namespace

std::string gamepad_guid_text(HostGamepad* pad) {
    if (!pad) return {};
    char text[kHostPadGuidSize] = {};
    host_gamepad_guid(pad, text, sizeof text);
    return text;
}

const ControllerMap& controller_map_for(const PlayerInput& player) {
    if (player.device_guid[0]) {
        const auto it = controller_maps_by_guid.find(player.device_guid);
        if (it != controller_maps_by_guid.end()) return it->second;
    }
    return controller_map;
}

bool dev_any_input_enabled() {
    return psx_env_flag("PSX_DEV_INPUT") != 0;
}

// Gamepads already open are kept. Slot 0 goes first: with neither open, no GUIDs set and gamepads
// 0 and 1 present, it gets 0 and slot 1 gets 1.
void refresh_player_devices() {
    for (int i = 0; i < 2; ++i) {
        PlayerInput& p = g_players[i];
        if (p.device_kind != kDeviceKindGamepad)
            stop_and_close(p);
        else if (!p.gamepad)
            open_gamepad_for(p, g_players[1 - i]);
        // During netplay the emulated pads are left as they are; only the host devices change.
        if (!g_layer_hooks.state.netplay_on()) tell_pad(i, p);
    }
}

void close_controller() {
    for (PlayerInput& p : g_players)
        stop_and_close(p);
}

void player_input_reset() {
    for (PlayerInput& p : g_players) {
        host_gamepad_close(p.gamepad);
        // Also drops the GUID, mode and dead zone, which stop_and_close keeps. The close comes
        // first because this overwrites the handle.
        p = PlayerInput{};
    }
}
