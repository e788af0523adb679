// Gamepads for the launcher over SDL's game controllers: up to eight open slots kept in step
// with the connected pads, gyroscopes switched on only while motion input is wanted.
#include "setup/launcher_input.h"

#include "setup/launcher_text.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
LauncherPadInfo g_pads[8];
}

namespace {

struct Slot {
    int id;
    SDL_GameController* pad; // null = free
    int gyro_on;
};
Slot s_open[8];

Slot* slot_of(int id) {
    for (Slot& s : s_open)
        if (s.pad != nullptr && s.id == id) return &s;
    return nullptr;
}

void close_slot(Slot& s) {
    if (s.pad == nullptr) return;
    if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    s = Slot{};
}

bool enable_gyro(Slot& s) {
    if (!s.gyro_on && SDL_GameControllerHasSensor(s.pad, SDL_SENSOR_GYRO) &&
        SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        s.gyro_on = 1;
    return s.gyro_on != 0;
}

} // namespace

extern "C" {

int launcher_input_poll(LauncherPadInfo* pads, int max, int want_gyro) {
    if (pads == nullptr || max <= 0) return 0;
    const int n = std::min(max, 8);
    std::memset(pads, 0, sizeof(LauncherPadInfo) * static_cast<size_t>(n));
    int filled = 0;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count && filled < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        LauncherPadInfo& info = pads[filled++];
        const int id = SDL_JoystickGetDeviceInstanceID(i);
        info.instance_id = static_cast<uint32_t>(id);
        const char* name = SDL_GameControllerNameForIndex(i);
        lm_copy_text(info.name, sizeof info.name, name != nullptr ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);
        Slot* slot = slot_of(id);
        if (slot != nullptr) {
            if (!want_gyro && slot->gyro_on) {
                SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_FALSE);
                slot->gyro_on = 0;
            }
        } else {
            for (Slot& s : s_open) {
                if (s.pad != nullptr) continue;
                s.pad = SDL_GameControllerOpen(i);
                if (s.pad != nullptr) {
                    s.id = id;
                    slot = &s;
                }
                break;
            }
        }
        if (want_gyro && slot != nullptr && enable_gyro(*slot)) {
            float data[3] = {0, 0, 0};
            if (SDL_GameControllerGetSensorData(slot->pad, SDL_SENSOR_GYRO, data, 3) == 0) {
                info.has_gyro = 1;
                info.gyro = data[2];
            }
        }
    }
    // Pads no longer listed are closed and their slots freed.
    for (Slot& s : s_open) {
        if (s.pad == nullptr) continue;
        bool listed = false;
        for (int k = 0; k < filled; ++k)
            if (static_cast<int>(pads[k].instance_id) == s.id) listed = true;
        if (!listed) close_slot(s);
    }
    return filled;
}

int launcher_input_gamepad_at_rest(int instance_id) {
    Slot* s = slot_of(instance_id);
    if (s == nullptr) return 1;
    if (launcher_input_gamepad_button_mask(instance_id) != 0) return 0;
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX && axis < 6; ++axis) {
        const int v = SDL_GameControllerGetAxis(s->pad, static_cast<SDL_GameControllerAxis>(axis));
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
    Slot* s = slot_of(instance_id);
    if (s == nullptr) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 26; ++b)
        if (SDL_GameControllerGetButton(s->pad, static_cast<SDL_GameControllerButton>(b)))
            mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown(void) {
    for (Slot& s : s_open)
        close_slot(s);
}

} // extern "C"
