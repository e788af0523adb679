// The launcher's gamepad slots against SDL's virtual game controllers (no device or display
// needed): listing, the max cut, unplugging, rest and button state.
#include "setup/launcher_input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class LauncherInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        launcher_input_shutdown();
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    int attach() {
        const int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        attached.push_back(index);
        return index;
    }
    std::vector<int> attached;
};

TEST_F(LauncherInput, SlotsFollowTheConnectedPads) {
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    LauncherPadInfo pads[8];
    EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(attach(), 0) << SDL_GetError();
    SDL_GameControllerUpdate();
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 4);
    const int first = static_cast<int>(pads[0].instance_id);
    EXPECT_NE(pads[0].name[0], '\0');
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    EXPECT_EQ(pads[0].has_gyro, 0);

    // With max 3 only three are listed and the fourth pad's slot is closed.
    const int fourth = static_cast<int>(pads[3].instance_id);
    EXPECT_EQ(launcher_input_poll(pads, 3, 0), 3);
    EXPECT_EQ(launcher_input_gamepad_button_mask(fourth), 0u);

    // Buttons and axes of an open pad; an unknown id is at rest with no buttons.
    SDL_Joystick* joy = SDL_JoystickFromInstanceID(first);
    ASSERT_NE(joy, nullptr);
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(first), 1u << SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 0);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 7999);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 1);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 8000);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 0);
    EXPECT_EQ(launcher_input_gamepad_at_rest(123456), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(123456), 0u);

    // An unplugged pad leaves the list and its slot at the next poll.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == first) SDL_JoystickDetachVirtual(i);
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_poll(pads, 8, 0), 3);
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 1); // no slot any more
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(static_cast<int>(pads[i].instance_id), first);
}

} // namespace
