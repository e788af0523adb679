// The host's window onto the two pads: buttons, sticks, presence and identity in; the guest's
// motor values out. No pad is ever on a multitap.
#include <cstring>

#include "input/sio_internal.h"

// The host writes these arrays through the exported setters, and the pad protocol reads them when
// it builds an answer; motor values travel the other way. Setters ignore a slot above 1, and
// getters answer for it with a pad at rest. The pad's identity can be changed at once or left as a
// request that the protocol picks up between exchanges.
uint16_t pad_buttons[2] = {0xFFFF, 0xFFFF};
uint8_t pad_stick[2][4] = {{0x80, 0x80, 0x80, 0x80}, {0x80, 0x80, 0x80, 0x80}};
uint8_t pad_analog[2], pad_in_config[2], analog_mode_locked[2], pad_supports_config[2] = {1, 1};
// -1 means no request, 0 asks for digital and 1 for analog.
int8_t pad_type_req[2] = {-1, -1};
// 0xFF assigns no motor, so poll data cannot start vibration until the guest writes a map with
// 0x4D.
uint8_t pad_rumble_map[2][6] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
uint8_t pad_rumble_small[2], pad_rumble_large[2];
uint8_t pad_connected;
int32_t g_pad_legacy_cfg;
int32_t sio_multitap_analog_hack;

namespace {

void reset_pad(int p) {
    pad_buttons[p] = 0xFFFF;
    std::memset(pad_stick[p], 0x80, 4);
    pad_analog[p] = 0;
    pad_in_config[p] = 0;
    analog_mode_locked[p] = 0;
    pad_supports_config[p] = 1;
    pad_type_req[p] = -1;
    std::memset(pad_rumble_map[p], 0xFF, 6);
    pad_rumble_small[p] = pad_rumble_large[p] = 0;
}

// The slot is unsigned, so a negative number passed by a caller becomes a huge one and fails here
// too.
bool valid(uint32_t slot) {
    return slot <= 1;
}

} // namespace

void pad_state_reset_all(void) {
    reset_pad(0);
    reset_pad(1);
    pad_connected = 0;
}

extern "C" void sio_set_pad_state_slot(uint32_t slot, uint16_t buttons) {
    if (valid(slot)) pad_buttons[slot] = buttons;
}
extern "C" void sio_set_pad_state(uint16_t buttons) {
    pad_buttons[0] = buttons;
}
extern "C" void sio_set_pad_sticks(uint32_t slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid(slot)) return;
    // Stored left stick first; the poll answer sends the right stick first, so read_answer takes
    // entries 2, 3, 0, 1.
    const uint8_t s[4] = {lx, ly, rx, ry};
    std::memcpy(pad_stick[slot], s, 4);
}
extern "C" void sio_set_pad_analog(uint32_t slot, bool analog, uint8_t lx, uint8_t ly, uint8_t rx,
                                   uint8_t ry) {
    if (!valid(slot)) return;
    pad_analog[slot] = analog ? 1 : 0; // at once, whatever the guest locked
    // Drops an older request, which would otherwise replace this setting at the next idle byte.
    pad_type_req[slot] = -1;
    sio_set_pad_sticks(slot, lx, ly, rx, ry);
}
extern "C" void sio_request_pad_type(uint32_t slot, bool analog) {
    if (!valid(slot)) return;
    // Asking for the current type withdraws a waiting request: on a digital pad, analog followed
    // by digital before the next exchange leaves -1 and changes nothing.
    if ((pad_analog[slot] != 0) == analog)
        pad_type_req[slot] = -1;
    else
        pad_type_req[slot] = analog ? 1 : 0;
}
extern "C" void sio_set_pad_config_capable(uint32_t slot, bool capable) {
    if (!valid(slot)) return;
    pad_supports_config[slot] = capable ? 1 : 0;
    if (!capable) {
        // Without configuration support the pad refuses 0x43, so the guest could not leave the
        // mode and the pad would go on identifying itself as 0xF3.
        pad_in_config[slot] = 0;
        pad_rumble_small[slot] = pad_rumble_large[slot] = 0;
    }
}
extern "C" void sio_set_pad_connected(uint32_t slot, bool connected) {
    if (!valid(slot)) return;
    if (connected) {
        pad_connected |= uint8_t(1u << slot);
    } else {
        pad_connected &= uint8_t(~(1u << slot));
        // Keeps a motor from resuming when the pad is plugged back in. Identity, lock and motor
        // map survive unplugging.
        pad_rumble_small[slot] = pad_rumble_large[slot] = 0;
    }
}
extern "C" void sio_connect_pad(uint32_t slot) {
    if (valid(slot)) pad_connected |= uint8_t(1u << slot);
}
extern "C" void sio_set_legacy_cfg(bool legacy) {
    g_pad_legacy_cfg = legacy ? 1 : 0;
    // Done on every call, because legacy behaviour ignores the mode byte of 0x43 and a pad left in
    // configuration mode would stay there.
    pad_in_config[0] = pad_in_config[1] = 0;
}
extern "C" int32_t sio_set_multitap_analog(bool enabled) {
    sio_multitap_analog_hack = enabled ? 1 : 0;
    return sio_multitap_analog_hack;
}
extern "C" void sio_set_multitap(void) {}
extern "C" void sio_set_multitap_port(int32_t) {}

// All peers of a session start from the same pad state.
extern "C" void sio_netplay_canonicalize_session_pads(int32_t) {
    pad_state = 0;
    selected_slot = 0;
    pad_active_logical = 0;
    pad_response_len = pad_response_idx = pad_current_cmd = 0;
    std::memset(pad_response, 0, sizeof pad_response);
    // Only a selection held by a pad is dropped; a card exchange keeps the port.
    if (active_device == kDevicePad) active_device = kDeviceNone;
    reset_pad(0);
    reset_pad(1);
    // Set after the resets, with both bits on, so each peer sees two plugged pads whatever its own
    // host has attached.
    pad_connected = 0x3;
}

extern "C" uint16_t sio_get_pad_buttons(void) {
    return pad_buttons[0];
}
extern "C" uint16_t sio_get_pad_buttons_slot(uint32_t slot) {
    // An unknown slot reads as no button pressed, since a released button is a 1 bit.
    return valid(slot) ? pad_buttons[slot] : 0xFFFF;
}
extern "C" void sio_get_pad_sticks(uint32_t slot, uint8_t out[4]) {
    if (!out) return;
    if (valid(slot))
        std::memcpy(out, pad_stick[slot], 4);
    else
        std::memset(out, 0x80, 4);
}
extern "C" bool sio_get_pad_connected(uint32_t slot) {
    return valid(slot) && ((pad_connected >> slot) & 1);
}
extern "C" bool sio_get_pad_analog(uint32_t slot) {
    return valid(slot) && pad_analog[slot];
}
extern "C" uint8_t sio_get_pad_rumble(uint32_t slot, uint8_t* small_motor, uint8_t* large_motor) {
    // This also rejects a bad slot, so the arrays below are indexed only with 0 or 1. An unplugged
    // pad reports both motors as 0.
    const bool on = sio_get_pad_connected(slot);
    const uint8_t s = on ? pad_rumble_small[slot] : 0, l = on ? pad_rumble_large[slot] : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    // The result is the small motor alone; the large one is available only through its pointer.
    return s;
}
extern "C" bool sio_get_legacy_cfg(void) {
    return g_pad_legacy_cfg != 0;
}
extern "C" bool sio_get_multitap_analog(void) {
    return sio_multitap_analog_hack != 0;
}
extern "C" int32_t sio_get_multitap(void) {
    return 0;
}
extern "C" int32_t sio_get_multitap_port(void) {
    return 0;
}
extern "C" int32_t sio_pad_on_multitap(uint32_t) {
    return 0;
}
