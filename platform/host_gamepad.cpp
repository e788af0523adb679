// The gamepads over SDL's game-controller layer: a HostGamepad is SDL's controller itself.
#include "platform/host_gamepad.h"

#include <SDL.h>

#include <cstdio>

static_assert(int(kHostPadButtonCount) == int(SDL_CONTROLLER_BUTTON_MAX));
static_assert(int(kHostPadAxisCount) == int(SDL_CONTROLLER_AXIS_MAX));

namespace {

SDL_GameController* sdl(HostGamepad* pad) {
    return reinterpret_cast<SDL_GameController*>(pad);
}

HostGamepad* host(SDL_GameController* pad) {
    return reinterpret_cast<HostGamepad*>(pad);
}

void print_guid(SDL_JoystickGUID guid, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    char text[64] = {};
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    std::snprintf(out, size, "%s", text);
}

} // namespace

extern "C" {

int host_gamepad_device_count(void) {
    return SDL_NumJoysticks();
}

int host_gamepad_device_is_gamepad(int index) {
    return SDL_IsGameController(index) ? 1 : 0;
}

int32_t host_gamepad_device_instance(int index) {
    return SDL_JoystickGetDeviceInstanceID(index);
}

const char* host_gamepad_device_name(int index) {
    return SDL_GameControllerNameForIndex(index);
}

void host_gamepad_device_guid(int index, char* out, size_t size) {
    print_guid(SDL_JoystickGetDeviceGUID(index), out, size);
}

HostGamepad* host_gamepad_open(int index) {
    return host(SDL_GameControllerOpen(index));
}

HostGamepad* host_gamepad_from_instance(int32_t instance_id) {
    return host(SDL_GameControllerFromInstanceID(instance_id));
}

void host_gamepad_close(HostGamepad* pad) {
    if (pad != nullptr) SDL_GameControllerClose(sdl(pad));
}

int32_t host_gamepad_instance(HostGamepad* pad) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(sdl(pad)));
}

const char* host_gamepad_name(HostGamepad* pad) {
    return SDL_GameControllerName(sdl(pad));
}

void host_gamepad_guid(HostGamepad* pad, char* out, size_t size) {
    print_guid(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(sdl(pad))), out, size);
}

int host_gamepad_button(HostGamepad* pad, int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return 0;
    return SDL_GameControllerGetButton(sdl(pad), SDL_GameControllerButton(button)) != 0;
}

int32_t host_gamepad_axis(HostGamepad* pad, int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(sdl(pad), SDL_GameControllerAxis(axis));
}

int host_gamepad_rumble(HostGamepad* pad, uint16_t low, uint16_t high, uint32_t duration_ms) {
    return SDL_GameControllerRumble(sdl(pad), low, high, duration_ms);
}

int host_gamepad_has_gyro(HostGamepad* pad) {
    return SDL_GameControllerHasSensor(sdl(pad), SDL_SENSOR_GYRO) ? 1 : 0;
}

int host_gamepad_set_gyro(HostGamepad* pad, int on) {
    return SDL_GameControllerSetSensorEnabled(sdl(pad), SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE);
}

int host_gamepad_read_gyro(HostGamepad* pad, float out[3]) {
    return SDL_GameControllerGetSensorData(sdl(pad), SDL_SENSOR_GYRO, out, 3);
}

int host_gamepad_button_from_name(const char* name) {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int(b);
}

int host_gamepad_axis_from_name(const char* name) {
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : int(a);
}

const char* host_gamepad_button_name(int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
}

const char* host_gamepad_axis_name(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
}

const char* host_last_error(void) {
    return SDL_GetError();
}

} // extern "C"
