// The host layer's names for gamepad buttons, axes and keys: the binding files store the numbers
// and show the names, so both directions must agree with the published tables (the
// game-controller mapping names; the USB HID keyboard usage numbers).
#include "platform/host_gamepad.h"
#include "platform/host_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The game-controller mapping's element names, in the numbering the binding files use.
// clang-format off
const std::vector<std::string> kButtonNames = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder",
    "rightshoulder", "dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2",
    "paddle3", "paddle4", "touchpad"};
// clang-format on
const std::vector<std::string> kAxisNames = {"leftx",  "lefty",       "rightx",
                                             "righty", "lefttrigger", "righttrigger"};

struct ElementKind {
    const char* what;
    const std::vector<std::string>& names;
    int count;
    const char* (*name_of)(int);
    int (*from_name)(const char*);
    int (*other_from_name)(const char*); // the other kind never takes these names
};

TEST(HostGamepadNames, EveryButtonAndAxisNameRoundTrips) {
    const ElementKind kinds[] = {
        {"button", kButtonNames, kHostPadButtonCount, host_gamepad_button_name,
         host_gamepad_button_from_name, host_gamepad_axis_from_name},
        {"axis", kAxisNames, kHostPadAxisCount, host_gamepad_axis_name, host_gamepad_axis_from_name,
         host_gamepad_button_from_name},
    };
    for (const ElementKind& k : kinds) {
        ASSERT_EQ(int(k.names.size()), k.count) << k.what;
        for (int i = 0; i < k.count; ++i) {
            const std::string& name = k.names[size_t(i)];
            SCOPED_TRACE(std::string(k.what) + " " + name);
            ASSERT_NE(k.name_of(i), nullptr);
            EXPECT_EQ(k.name_of(i), name);
            EXPECT_EQ(k.from_name(name.c_str()), i);
            EXPECT_EQ(k.other_from_name(name.c_str()), -1);
        }
    }
}

TEST(HostGamepadNames, NumbersAndNamesOutsideTheTablesAreRefused) {
    for (const int n : {-1, int(kHostPadButtonCount), 1000})
        EXPECT_EQ(host_gamepad_button_name(n), nullptr) << n;
    for (const int n : {-1, int(kHostPadAxisCount), 1000})
        EXPECT_EQ(host_gamepad_axis_name(n), nullptr) << n;
    for (const char* name : {"", "none", "cross", "leftx+", "A "}) {
        EXPECT_EQ(host_gamepad_button_from_name(name), -1) << name;
        EXPECT_EQ(host_gamepad_axis_from_name(name), -1) << name;
    }
}

struct KeyCase {
    int32_t scancode; // USB HID keyboard usage
    const char* name;
};

TEST(HostKeyNames, UsbUsageNumbersAndTheirNamesRoundTrip) {
    const KeyCase cases[] = {
        {4, "A"},
        {29, "Z"},
        {30, "1"},
        {39, "0"},
        {40, "Return"},
        {41, "Escape"},
        {42, "Backspace"},
        {43, "Tab"},
        {44, "Space"},
        {58, "F1"},
        {69, "F12"},
        {79, "Right"},
        {80, "Left"},
        {81, "Down"},
        {82, "Up"},
        {224, "Left Ctrl"},
        {225, "Left Shift"},
        {226, "Left Alt"},
        {229, "Right Shift"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(host_scancode_name(c.scancode), c.name);
        EXPECT_EQ(host_scancode_from_name(c.name), c.scancode);
    }
}

TEST(HostKeyNames, UnknownCodesHaveNoNameAndUnknownNamesNoCode) {
    for (const int32_t code : {0, -1, int32_t(kHostScancodeCount), 100000})
        EXPECT_STREQ(host_scancode_name(code), "") << code;
    for (const char* name : {"", "NotAKey", "Mouse1"})
        EXPECT_EQ(host_scancode_from_name(name), 0) << name;
    EXPECT_STREQ(host_keycode_name(0), "");
    // Keycodes are what the key prints: a letter's keycode is its lower-case character.
    EXPECT_STREQ(host_keycode_name('q'), "Q");
    EXPECT_STREQ(host_keycode_name('\r'), "Return");
}

TEST(HostKeys, TheStateArrayCoversEveryScancodeBeforeAWindowExists) {
    const uint8_t* keys = host_keyboard_state();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys[kHostScancodeCount - 1], 0);
}

} // namespace
