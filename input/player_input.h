#pragma once
// The two local players: which host device drives each pad, the gamepad opened for it, and the
// start-up entry points that read the binding files and open the gamepads.
#include <cstdint>
#include <filesystem>

#include "input/controller_map.h"
#include "platform/host_gamepad.h"

enum PlayerDeviceKind : int32_t {
    kDeviceKindNone = 0,
    kDeviceKindKeyboard = 1,
    kDeviceKindGamepad = 2,
};

enum PlayerPadMode : int32_t {
    kPadModeHybrid = 0, // analog while the left stick is used, digital while the d-pad is
    kPadModeAnalog = 1, // always analog; the d-pad also moves the left stick
    kPadModeDigital = 2,
};

struct PlayerInput {
    int32_t device_kind = kDeviceKindNone;
    char device_guid[40] = {}; // empty: any gamepad; then the GUID of the pad actually opened
    int32_t mode = kPadModeHybrid;
    uint8_t hybrid_latch = 1; // 1 while a hybrid pad presents itself as analog
    int32_t deadzone = 0;     // 0 or less: controller_deadzone
    HostGamepad* gamepad = nullptr;
    int32_t instance_id = -1;
    uint8_t last_small_motor = 0, last_large_motor = 0;
    uint8_t rumble_sent = 0;
    uint8_t rumble_refused_reported = 0;
};

extern "C" {
extern PlayerInput g_players[2];
}

// Builds the default gamepad map, reads or creates input.ini beside the executable, then loads
// keybinds.ini from the same folder.
void load_input_config(const char* argv0);
// The same with the folder given (tests; the executable's folder otherwise).
void load_input_config_in(const std::filesystem::path& dir);
const ControllerMap& controller_map_for(const PlayerInput& player);
// PSX_DEV_INPUT: player 1 also takes input from every connected gamepad.
bool dev_any_input_enabled();
// Opens or closes the players' gamepads to match their device kinds; tells the pads.
void refresh_player_devices();
// Stops rumble and closes both players' gamepads.
void close_controller();
// Players back to no device and no gamepad, latch set (tests and a fresh start).
void player_input_reset();
// The GUID text the host prints for a gamepad (lowercase), empty for null.
std::string gamepad_guid_text(HostGamepad* pad);
