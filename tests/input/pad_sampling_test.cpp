// Host pad sampling with SDL's virtual gamepads: the maps and GUID overrides reach the pad word
// and sticks, the stick conversion (against tests/input/stick_model.py), the hybrid latch, the
// savestate input guard, the gamepad hotkeys, the scripted override and the netplay sample.
#include <array>
#include <cstdio>
#include <fstream>

#include "config/env_switch.h"
#include "frontend/frontend_state.h"
#include "input/keybinds.h"
#include "input/pad_sampling.h"
#include "tests/input/fake_host_reads.h"
#include "tests/input/sio_fixture.h"
#include "tests/input/virtual_pads.h"

namespace {

using virtual_pads::Pad;
using Sticks = std::array<uint8_t, 4>;

enum : int { kA = 0, kB = 1, kX = 2, kY = 3, kBack = 4, kStartBtn = 6, kLB = 9, kRB = 10 };
enum : int { kUp = 11, kDown = 12, kLeft = 13, kRight = 14 };
enum : int { kLX = 0, kLY = 1, kRX = 2, kRY = 3, kLT = 4 };

class PadSamplingTest : public SioTest {
  protected:
    void SetUp() override {
        SioTest::SetUp();
        virtual_pads::start_sdl();
        virtual_pads::detach_all();
        unsetenv("PSX_DEV_INPUT");
        psx_env_reset_cache();
        frontend_state_reset();
        player_input_reset();
        psx_keybinds_reset_all();
        controller_map = default_controller_map();
        controller_maps_by_guid.clear();
        fake_host::install();
    }
    void TearDown() override {
        player_input_reset();
        virtual_pads::detach_all();
        fake_host::uninstall();
        controller_map = blank_controller_map();
        controller_maps_by_guid.clear();
        unsetenv("PSX_DEV_INPUT");
        psx_env_reset_cache();
        SioTest::TearDown();
    }

    static void player(int i, int32_t kind, int32_t mode, const char* guid = "") {
        g_players[i].device_kind = kind;
        g_players[i].mode = mode;
        std::snprintf(g_players[i].device_guid, sizeof g_players[i].device_guid, "%s", guid);
    }
    static void sample() {
        virtual_pads::update();
        sample_pad_into_sio(0);
    }
    static uint16_t word(int slot = 0) { return sio_get_pad_buttons_slot(uint32_t(slot)); }
    static Sticks sticks(int slot = 0) {
        Sticks s;
        sio_get_pad_sticks(uint32_t(slot), s.data());
        return s;
    }
    // The pad's identity byte as the guest reads it at the next poll.
    uint8_t identity(int port) {
        select(port);
        const uint8_t id = answers({0x01, 0x42})[1];
        answers({0x00, 0x00, 0x00});
        if (id == 0x73) answers({0x00, 0x00, 0x00, 0x00});
        deselect();
        return id;
    }
};

constexpr uint16_t bits(std::initializer_list<uint16_t> pressed) {
    uint16_t w = 0xFFFF;
    for (uint16_t b : pressed)
        w &= uint16_t(~b);
    return w;
}
constexpr uint16_t kCrossBit = 0x4000, kCircleBit = 0x2000, kSquareBit = 0x8000, kL2Bit = 0x0100,
                   kStartBit = 0x0008, kSelectBit = 0x0001, kUpBit = 0x0010, kLeftBit = 0x0080,
                   kRightBit = 0x0020, kDownBit = 0x0040;

TEST_F(PadSamplingTest, DigitalGamepadDrivesTheWordThroughTheMap) {
    const Pad pad = virtual_pads::attach();
    player(0, kDeviceKindGamepad, kPadModeDigital);
    refresh_player_devices();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    EXPECT_EQ(std::string(g_players[0].device_guid), pad.guid());
    EXPECT_TRUE(sio_get_pad_connected(0));
    EXPECT_FALSE(sio_get_pad_connected(1));

    const struct {
        const char* what;
        std::vector<int> buttons;
        std::vector<std::pair<int, int16_t>> axes;
        std::vector<int> keys;
        uint16_t want;
    } cases[] = {
        {"nothing", {}, {}, {}, 0xFFFF},
        {"south", {kA}, {}, {}, bits({kCrossBit})},
        {"back and start", {kBack, kStartBtn}, {}, {}, bits({kSelectBit, kStartBit})},
        {"d-pad up", {kUp}, {}, {}, bits({kUpBit})},
        {"left trigger", {}, {{kLT, 32767}}, {}, bits({kL2Bit})},
        {"trigger within the deadzone", {}, {{kLT, -32768 + 2 * 3000}}, {}, 0xFFFF},
        {"stick left presses the d-pad", {}, {{kLX, -20000}}, {}, bits({kLeftBit})},
        {"stick down-right", {}, {{kLX, 9000}, {kLY, 9000}}, {}, bits({kRightBit, kDownBit})},
        {"stick inside the deadzone", {}, {{kLX, 3277}}, {}, 0xFFFF},
        {"right stick presses nothing", {}, {{kRX, 32767}}, {}, 0xFFFF},
        {"keyboard adds to the pad", {kA}, {}, {22}, bits({kCrossBit, kCircleBit})},
    };
    for (const auto& c : cases) {
        for (int b : c.buttons)
            pad.button(b, true);
        for (auto [a, v] : c.axes)
            pad.axis(a, v);
        for (int k : c.keys)
            fake_host::keys[k] = 1;
        sample();
        EXPECT_EQ(word(), c.want) << c.what;
        EXPECT_EQ(sticks(), (Sticks{0x80, 0x80, 0x80, 0x80})) << c.what;
        for (int b : c.buttons)
            pad.button(b, false);
        for (auto [a, v] : c.axes)
            pad.axis(a, a >= kLT ? -32768 : 0);
        for (int k : c.keys)
            fake_host::keys[k] = 0;
    }
    EXPECT_EQ(identity(0), 0x41);
    EXPECT_EQ(word(1), 0xFFFF); // player 2 has no device: its pad is never written
}

TEST_F(PadSamplingTest, AnalogPlayerGetsSticksAndTheDpadMovesTheLeftStick) {
    const Pad pad = virtual_pads::attach();
    player(0, kDeviceKindGamepad, kPadModeAnalog);
    refresh_player_devices();
    pad.axis(kLX, 16384);
    sample();
    EXPECT_EQ(sticks(), (Sticks{0xB8, 0x80, 0x80, 0x80}));
    EXPECT_EQ(word(), 0xFFFF); // sticks no longer press the d-pad
    pad.axis(kLX, 0);
    pad.axis(kRY, -32768);
    pad.button(kLeft, true);
    sample();
    EXPECT_EQ(sticks(), (Sticks{0x00, 0x80, 0x80, 0x00}));
    EXPECT_EQ(word(), bits({kLeftBit}));
    EXPECT_EQ(identity(0), 0x73);

    // Held stick keys win over the pad's stick.
    fake_host::keys[79] = 1; // Right: ls_right by default
    sample();
    EXPECT_EQ(sticks()[0], 0xFF);
    fake_host::keys[79] = 0;
    pad.button(kLeft, false);

    // A player deadzone of 32767 keeps the sticks centred.
    g_players[0].deadzone = 32767;
    pad.axis(kLX, 32767);
    sample();
    EXPECT_EQ(sticks(), (Sticks{0x80, 0x80, 0x80, 0x80}));
}

TEST_F(PadSamplingTest, RemappedStickDirectionsBuildTheStickDigitally) {
    const Pad pad = virtual_pads::attach();
    apply_sources_to_map(controller_map, "ls_left", "x");
    apply_sources_to_map(controller_map, "rs_down", "righty+, y");
    player(0, kDeviceKindGamepad, kPadModeAnalog);
    refresh_player_devices();
    pad.button(kX, true);
    pad.button(kY, true);
    pad.axis(kLY, -20000);
    sample();
    // Left X from the square button, left Y from the axis entry; right Y from the y button.
    EXPECT_EQ(sticks(), (Sticks{0x00, 0x00, 0x80, 0xFF}));
    EXPECT_EQ(word(), bits({kSquareBit, 0x1000}));
}

TEST_F(PadSamplingTest, StickConversionMatchesTheModel) {
    std::string input;
    std::vector<std::array<int32_t, 4>> cases;
    for (int32_t dz : {0, 3277, 16000, 32766, 32767, 40000, -5})
        for (int32_t ad : {0, 4000, 32767, 50000, -1})
            for (std::pair<int32_t, int32_t> xy : {std::pair{0, 0},
                                                   {16384, 0},
                                                   {-32768, 0},
                                                   {32767, 32767},
                                                   {-32768, -32768},
                                                   {3277, 0},
                                                   {3278, 0},
                                                   {2000, 2500},
                                                   {-12345, 23456},
                                                   {100, -30000},
                                                   {70000, -70000},
                                                   {65535, 1},
                                                   {-1, 32767},
                                                   {23170, 23170}}) {
                cases.push_back({xy.first, xy.second, dz, ad});
                input += std::to_string(xy.first) + " " + std::to_string(xy.second) + " " +
                         std::to_string(dz) + " " + std::to_string(ad) + "\n";
            }
    const std::string in = (dir() / "sticks.txt").string();
    write_file("sticks.txt", input);
    const std::string cmd =
        CORVANE_PYTHON " '" CORVANE_SOURCE_DIR "/tests/input/stick_model.py' < '" + in + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (const auto& c : cases) {
        int wx = -1, wy = -1;
        ASSERT_EQ(std::fscanf(p, "%d %d", &wx, &wy), 2);
        uint8_t x = 0, y = 0;
        psx_stick_to_dualshock(c[0], c[1], c[2], c[3], &x, &y);
        EXPECT_EQ(x, wx) << c[0] << "," << c[1] << " dz " << c[2] << " ad " << c[3];
        EXPECT_EQ(y, wy) << c[0] << "," << c[1] << " dz " << c[2] << " ad " << c[3];
    }
    EXPECT_EQ(pclose(p), 0);
    uint8_t x = 0, y = 0;
    psx_stick_to_dualshock(16384, 0, 3277, 0, &x, &y);
    EXPECT_EQ(x, 0xB8); // round(32767 * 13107 / 29490) = 14563; 14563 >> 8 = 56; + 128
    EXPECT_EQ(y, 0x80);
}

TEST_F(PadSamplingTest, HybridPadLatchesAnalogUntilTheDpadIsUsed) {
    const Pad pad = virtual_pads::attach();
    player(0, kDeviceKindGamepad, kPadModeHybrid);
    refresh_player_devices();
    const struct {
        const char* what;
        int16_t lx;
        bool dpad;
        bool dpad_key;
        bool analog;
        uint8_t id;
    } steps[] = {
        {"starts analog", 0, false, false, true, 0x73},
        {"d-pad: digital", 0, true, false, false, 0x41},
        {"released: stays digital", 0, false, false, false, 0x41},
        {"stick inside the deadzone", 3000, false, false, false, 0x41},
        {"stick beyond the deadzone: analog", 8000, false, false, true, 0x73},
        {"stick back at centre: stays analog", 0, false, false, true, 0x73},
        {"stick and d-pad: the stick wins", 8000, true, false, true, 0x73},
        {"a d-pad key: digital", 0, false, true, false, 0x41},
    };
    for (const auto& s : steps) {
        pad.axis(kLX, s.lx);
        pad.button(kUp, s.dpad);
        fake_host::keys[82] = s.dpad_key;
        sample();
        EXPECT_EQ(g_players[0].hybrid_latch != 0, s.analog) << s.what;
        EXPECT_EQ(identity(0), s.id) << s.what;
        if (!s.analog) {
            EXPECT_EQ(sticks(), (Sticks{0x80, 0x80, 0x80, 0x80})) << s.what;
        }
    }
}

TEST_F(PadSamplingTest, DeviceGuidsPickPadsAndTheirOwnMaps) {
    const Pad a = virtual_pads::attach(0x1111, "Pad A");
    const Pad b = virtual_pads::attach(0x2222, "Pad B");
    ASSERT_NE(a.guid(), b.guid());
    std::string upper = b.guid();
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    write_file("input.ini", "[mapping." + upper + "]\ncross = b\ncircle = a\n");
    load_input_config_in(dir());
    // Player 1 names pad B, player 2 takes the first free one.
    player(0, kDeviceKindGamepad, kPadModeDigital, upper.c_str());
    player(1, kDeviceKindGamepad, kPadModeDigital);
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, b.id);
    EXPECT_EQ(g_players[1].instance_id, a.id);
    EXPECT_EQ(std::string(g_players[0].device_guid), b.guid());
    a.button(kB, true);
    b.button(kB, true);
    sample();
    EXPECT_EQ(word(0), bits({kCrossBit}));  // pad B's own map
    EXPECT_EQ(word(1), bits({kCircleBit})); // the default map
}

TEST_F(PadSamplingTest, TwoPadsOfOneModelGoToOnePlayerEach) {
    const Pad first = virtual_pads::attach();
    const Pad second = virtual_pads::attach();
    ASSERT_EQ(first.guid(), second.guid());
    player(0, kDeviceKindGamepad, kPadModeDigital);
    player(1, kDeviceKindGamepad, kPadModeDigital);
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, first.id);
    EXPECT_EQ(g_players[1].instance_id, second.id);
    second.button(kA, true);
    sample();
    EXPECT_EQ(word(0), 0xFFFF);
    EXPECT_EQ(word(1), bits({kCrossBit}));

    // A player switched to the keyboard lets its pad go and becomes a digital pad.
    g_players[1].device_kind = kDeviceKindKeyboard;
    g_players[1].mode = kPadModeAnalog;
    refresh_player_devices();
    EXPECT_EQ(g_players[1].gamepad, nullptr);
    EXPECT_EQ(g_players[1].instance_id, -1);
    EXPECT_EQ(identity(1), 0x41);
    close_controller();
    EXPECT_EQ(g_players[0].gamepad, nullptr);
}

TEST_F(PadSamplingTest, SavestateGuardHoldsInputsBackAfterALoad) {
    const Pad pad = virtual_pads::attach();
    player(0, kDeviceKindGamepad, kPadModeAnalog);
    refresh_player_devices();
    // The stick is pushed throughout: it shows whether the sample went through, but is no
    // held input for the guard.
    pad.axis(kLX, 32767);
    const struct {
        const char* what;
        uint32_t now;
        int key;       // held scancode, 0 none
        int button;    // held pad button, -1 none
        bool released; // the pad reads as released and centred
        bool cleared;  // the guard ends
    } cases[] = {
        {"before the minimum", 10050, 0, -1, true, false},
        {"before the minimum, nothing held", 10089, 0, -1, true, false},
        {"between, Return held", 10200, 40, -1, true, false},
        {"between, keypad Enter held", 10200, 88, -1, true, false},
        {"between, Space held", 10200, 44, -1, true, false},
        {"between, L held", 10200, 15, -1, true, false},
        {"between, a player key held", 10200, 4, -1, true, false},
        {"between, a pad button held", 10200, 0, kRB, true, false},
        {"between, nothing held", 10090, 0, -1, false, true},
        {"at the maximum, keys held", 10700, 40, kRB, false, true},
    };
    for (const auto& c : cases) {
        g_savestate_input_guard_min_until = 10000 + 90;
        g_savestate_input_guard_max_until = 10000 + 700;
        fake_host::now_ms = c.now;
        if (c.key) fake_host::keys[c.key] = 1;
        if (c.button >= 0) pad.button(c.button, true);
        sio_set_pad_sticks(0, 1, 2, 3, 4);
        sample();
        if (c.released) {
            EXPECT_EQ(word(), 0xFFFF) << c.what;
            EXPECT_EQ(sticks(), (Sticks{0x80, 0x80, 0x80, 0x80})) << c.what;
        } else {
            EXPECT_EQ(sticks(), (Sticks{0xFF, 0x80, 0x80, 0x80})) << c.what;
        }
        EXPECT_EQ(g_savestate_input_guard_max_until == 0, c.cleared) << c.what;
        EXPECT_EQ(g_savestate_input_guard_min_until == 0, c.cleared) << c.what;
        if (c.key) fake_host::keys[c.key] = 0;
        if (c.button >= 0) pad.button(c.button, false);
    }
    // The last sample: R1 from the held right shoulder, Start from Return.
    EXPECT_EQ(word(), bits({0x0800, kStartBit}));
}

TEST_F(PadSamplingTest, GamepadHotkeyCodes) {
    EXPECT_FALSE(hotkey_pad_binding_down(1007)); // no pad for player 1
    const Pad pad = virtual_pads::attach();
    player(0, kDeviceKindGamepad, kPadModeDigital);
    refresh_player_devices();
    const struct {
        int32_t code;
        std::vector<int> buttons;
        std::vector<std::pair<int, int16_t>> axes;
        bool want;
    } cases[] = {
        {0, {kBack, kA}, {}, false},
        {1, {kA}, {}, false}, // Back not held
        {1, {kBack, kA}, {}, true},
        {11, {kBack, kRB}, {}, true},
        {26, {kBack}, {}, false}, // a button this pad does not have
        {27, {kBack, kA}, {}, false},
        {100, {kBack}, {{kLX, -16001}}, true},
        {100, {kBack}, {{kLX, -16000}}, false},
        {101, {kBack}, {{kLX, 16001}}, true},
        {101, {}, {{kLX, 32767}}, false}, // Back not held
        {103, {kBack}, {{kLY, 20000}}, true},
        {109, {kBack}, {{kLT, 32767}}, true},
        {111, {kBack}, {{5, 32767}}, true},
        {112, {kBack}, {{5, 32767}}, false},
        {1000, {kA}, {}, false},
        {1007, {kA, kB, kX}, {}, true},
        {1007, {kA, kB}, {}, false},
        {2040, {kBack, kRB}, {}, true}, // 1040 = Back + right shoulder
        {2040, {kRB}, {}, false},
        {1000 + (1 << 26), {}, {}, false}, // only buttons 0..25 count
    };
    for (const auto& c : cases) {
        for (int b : c.buttons)
            pad.button(b, true);
        for (auto [a, v] : c.axes)
            pad.axis(a, v);
        virtual_pads::update();
        EXPECT_EQ(hotkey_pad_binding_down(c.code), c.want) << c.code;
        for (int b : c.buttons)
            pad.button(b, false);
        for (auto [a, v] : c.axes)
            pad.axis(a, a >= kLT ? -32768 : 0);
    }
}

TEST_F(PadSamplingTest, ScriptedOverrideOnPadZero) {
    const struct {
        int32_t kind, mode;
        uint8_t latch;
        bool dev_any;
        uint16_t buttons;
        Sticks want_sticks;
        bool analog;
        uint8_t latch_after;
    } cases[] = {
        {kDeviceKindGamepad,
         kPadModeAnalog,
         1,
         false,
         bits({kRightBit, kDownBit}),
         {0xFF, 0xFF, 0x80, 0x80},
         true,
         1},
        {kDeviceKindGamepad,
         kPadModeAnalog,
         1,
         false,
         bits({kLeftBit, kUpBit}),
         {0x00, 0x00, 0x80, 0x80},
         true,
         1},
        {kDeviceKindNone,
         kPadModeDigital,
         1,
         true,
         bits({kLeftBit}),
         {0x00, 0x80, 0x80, 0x80},
         true,
         1},
        {kDeviceKindNone,
         kPadModeDigital,
         1,
         false,
         bits({kLeftBit}),
         {0x80, 0x80, 0x80, 0x80},
         false,
         1},
        {kDeviceKindKeyboard,
         kPadModeAnalog,
         1,
         false,
         bits({kLeftBit}),
         {0x80, 0x80, 0x80, 0x80},
         false,
         1},
        {kDeviceKindGamepad,
         kPadModeHybrid,
         1,
         false,
         bits({kCrossBit}),
         {0x80, 0x80, 0x80, 0x80},
         true,
         1},
        {kDeviceKindGamepad,
         kPadModeHybrid,
         1,
         false,
         bits({kUpBit}),
         {0x80, 0x80, 0x80, 0x80},
         false,
         0},
        {kDeviceKindGamepad, kPadModeHybrid, 0, false, 0xFFFF, {0x80, 0x80, 0x80, 0x80}, false, 0},
    };
    for (const auto& c : cases) {
        if (c.dev_any)
            setenv("PSX_DEV_INPUT", " On ", 1);
        else
            unsetenv("PSX_DEV_INPUT");
        psx_env_reset_cache();
        player(0, c.kind, c.mode);
        g_players[0].hybrid_latch = c.latch;
        sio_set_pad_connected(0, true);
        sio_set_pad_analog(0, !c.analog, 0x80, 0x80, 0x80, 0x80);
        apply_input_override_to_sio(c.buttons);
        EXPECT_EQ(word(), c.buttons);
        EXPECT_EQ(sticks(), c.want_sticks) << c.kind << " " << c.mode;
        EXPECT_EQ(identity(0), c.analog ? 0x73 : 0x41) << c.kind << " " << c.mode;
        EXPECT_EQ(g_players[0].hybrid_latch, c.latch_after) << c.kind << " " << c.mode;
    }
}

TEST_F(PadSamplingTest, AnyDeviceSwitchLetsEveryPadDrivePlayerOne) {
    setenv("PSX_DEV_INPUT", "yes", 1);
    psx_env_reset_cache();
    const Pad a = virtual_pads::attach(0x1111, "Pad A");
    const Pad b = virtual_pads::attach(0x2222, "Pad B");
    player(0, kDeviceKindNone, kPadModeAnalog);
    refresh_player_devices();
    EXPECT_TRUE(sio_get_pad_connected(0));
    a.button(kA, true);
    b.button(kB, true);
    b.axis(kRX, -32768);
    sample();
    EXPECT_EQ(word(), bits({kCrossBit, kCircleBit}));
    EXPECT_EQ(sticks(), (Sticks{0x80, 0x80, 0x00, 0x80}));
}

TEST_F(PadSamplingTest, NetplaySampleOfOnePlayer) {
    const Pad pad = virtual_pads::attach();
    PsxNetPad out{};
    EXPECT_FALSE(capture_pad_slot_exclusive(0, nullptr, 0));
    EXPECT_FALSE(capture_pad_slot_exclusive(0, &out, 0)); // no device
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.taken, 0);
    EXPECT_FALSE(capture_pad_slot_exclusive(5, &out, 0));

    player(0, kDeviceKindGamepad, kPadModeAnalog);
    player(1, kDeviceKindKeyboard, kPadModeAnalog);
    refresh_player_devices();
    pad.button(kRight, true);
    pad.axis(kLY, 32767);
    fake_host::keys[27] = 1; // X: cross on every keyboard slot
    virtual_pads::update();
    ASSERT_TRUE(capture_pad_slot_exclusive(0, &out, 0));
    EXPECT_EQ(out.buttons, bits({kRightBit})); // keyboard bindings are not added
    EXPECT_EQ(Sticks(std::to_array(out.sticks)), (Sticks{0xFF, 0xFF, 0x80, 0x80}));
    EXPECT_EQ(out.analog, 1);
    EXPECT_EQ(out.taken, 1);
    ASSERT_TRUE(capture_pad_slot_exclusive(1, &out, 1));
    EXPECT_EQ(out.buttons, bits({kCrossBit}));
    EXPECT_EQ(Sticks(std::to_array(out.sticks)), (Sticks{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(out.analog, 0);
}

TEST_F(PadSamplingTest, KeyboardPlayersAndThePadCount) {
    player(0, kDeviceKindKeyboard, kPadModeAnalog);
    player(1, kDeviceKindKeyboard, kPadModeHybrid);
    refresh_player_devices();
    psx_keybinds_set_button(2, 4, 16); // player 2's cross on M
    fake_host::keys[27] = fake_host::keys[16] = 1;
    fake_host::mouse = 1u << 2;
    psx_keybinds_set_button_alt(1, 5, 515); // player 1's circle also on the right mouse button
    g_offline_pad_count = 1;
    sample();
    EXPECT_EQ(word(0), bits({kCrossBit, kCircleBit}));
    EXPECT_EQ(word(1), 0xFFFF); // one pad sampled
    g_offline_pad_count = 7;    // clamped to two
    sample();
    EXPECT_EQ(word(1), bits({kCrossBit}));
    EXPECT_EQ(identity(0), 0x41);
    EXPECT_EQ(identity(1), 0x41);
}

} // namespace
