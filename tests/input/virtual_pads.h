#pragma once
// SDL's virtual gamepads: attached, driven and removed by the test, with no device needed. SDL
// starts once per process on the dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace virtual_pads {

inline void start_sdl() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
}

struct Pad {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;

    void button(int b, bool down) const { SDL_JoystickSetVirtualButton(joystick, b, down); }
    void axis(int a, int16_t v) const { SDL_JoystickSetVirtualAxis(joystick, a, v); }
    std::string guid() const {
        char text[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), text, sizeof text);
        return text;
    }
};

// A gamepad with every standard button and axis; pads with equal vendor and name are one model.
inline Pad attach(uint16_t vendor = 0x1234, const char* name = "Virtual Pad") {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = 0x0001;
    d.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    Pad p;
    p.joystick = SDL_JoystickOpen(index);
    p.id = SDL_JoystickInstanceID(p.joystick);
    // Triggers rest at the bottom of their travel.
    p.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    p.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_GameControllerUpdate();
    return p;
}

// Hands the latest virtual values to the gamepad layer.
inline void update() {
    SDL_GameControllerUpdate();
}

// Closes every handle still open on a virtual pad and removes the pads.
inline void detach_all() {
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
        if (!SDL_JoystickIsVirtual(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        while (SDL_GameController* c = SDL_GameControllerFromInstanceID(id))
            SDL_GameControllerClose(c);
        while (SDL_Joystick* j = SDL_JoystickFromInstanceID(id))
            SDL_JoystickClose(j);
        SDL_JoystickDetachVirtual(i);
    }
    SDL_GameControllerUpdate();
}

} // namespace virtual_pads
