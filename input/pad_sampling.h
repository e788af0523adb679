#pragma once
// Host pad sampling: once per vertical blank each player's gamepad, keyboard and mouse become
// the button word, stick bytes and requested identity of the emulated pads, plus the helpers
// the frontend uses for the same devices (stick conversion, hybrid decision, gamepad hotkeys,
// the netplay sample).
#include <cstdint>

#include "input/player_input.h"

struct PadSources {
    uint8_t own_pad;  // the player's own gamepad
    uint8_t keyboard; // the player's keyboard bindings
    uint8_t any_pad;  // every connected gamepad
};

struct PsxNetPad {
    uint16_t buttons; // active low
    uint8_t sticks[4];
    uint8_t analog;
    uint8_t taken;
};
static_assert(sizeof(PsxNetPad) == 8);

extern "C" {
void sample_pad_into_sio(int unused);
void apply_input_override_to_sio(uint16_t buttons);
bool hotkey_pad_binding_down(int32_t code);
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone,
                            uint8_t* out_x, uint8_t* out_y);
}

uint16_t controller_pad_buttons(const ControllerMap& map, HostGamepad* pad, bool skip_stick_axes,
                                int32_t threshold);
bool hybrid_stick_active(const PlayerInput& player, const PadSources& sources);
bool hybrid_dpad_active(int32_t device_kind, HostGamepad* pad, int32_t player_number,
                        const PadSources& sources);
void pad_sticks_for(const PlayerInput& player, int32_t player_number, uint8_t out[4],
                    bool dpad_moves_left_stick);
// Samples one player (0 or 1) for netplay; false for a player without a device.
bool capture_pad_slot_exclusive(int32_t player, PsxNetPad* out, int32_t port);
