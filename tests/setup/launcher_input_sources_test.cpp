// Input sources and capture modes: source and pad-mode couplings, the capture state machine
// with its exclusive modes, the map-all walk over the pad and where captured codes land.
#include "launcher_test_support.h"
#include "setup/launcher_input_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The model is built with pad mode checks and the mouse offered; both flags must be set before
// init, which reads the configuration. Motion control and default settings are not set up here, so
// tests that need them write the model's fields directly.
class LauncherInputSources : public ::testing::Test {
  protected:
    void SetUp() override {
        config = psx_config();
        config.validate_pad_modes = 1;
        config.offer_mouse = 1;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
    }
    RecompLauncherCConfig config;
    ModelBox m;
};

TEST_F(LauncherInputSources, SourcesLabelsAndPadModeCoupling) {
    // Player index 9 is clamped to 7. Without a display name the model stores Gamepad, yet the
    // label shows the GUID; once a name is given, the label prefers it.
    launcher_model_set_source(m.get(), 9, 2, 42, nullptr, "030000005e040000");
    EXPECT_EQ(m->settings.player_source[7], 2);
    EXPECT_EQ(m->pad_instance_id[7], 42);
    EXPECT_STREQ(m->pad_display_name[7], "Gamepad");
    EXPECT_EQ(m->settings.pad_mode[7], 1); // a gamepad plays analog
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "030000005e040000");
    launcher_model_set_source(m.get(), 7, 2, 43, "Pad Pro", "g");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "Pad Pro");

    // Source -1 becomes 0, no device, and then the ID, name and GUID passed along are discarded,
    // so nothing of the old pad remains.
    launcher_model_set_source(m.get(), 7, -1, 5, "x", "y");
    EXPECT_EQ(m->settings.player_source[7], 0);
    EXPECT_EQ(m->pad_instance_id[7], 0);
    EXPECT_STREQ(m->pad_display_name[7], "");
    EXPECT_STREQ(m->settings.pad_guid[7], "");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "None");

    // A keyboard player stays digital unless digital is asked for.
    launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    launcher_model_set_pad_mode(m.get(), 0, 2);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    // A gamepad player (index 1 stands for every later player) takes analog and digital.
    launcher_model_set_source(m.get(), 1, 2, 1, "P", "g");
    // Pairs of requested and resulting mode: values are clamped to 1 for analog and 2 for digital,
    // so 0 gives 1 and 7 gives 2. Index 5 is used in the call and lands in entry 1.
    const int modes[][2] = {{0, 1}, {1, 1}, {2, 2}, {7, 2}};
    for (const auto& row : modes) {
        launcher_model_set_pad_mode(m.get(), 5, row[0]);
        EXPECT_EQ(m->settings.pad_mode[1], row[1]) << row[0];
    }

    // The cycle none -> keyboard -> gamepad -> none; the mouse makes player 1 a keyboard.
    m->settings.player_source[3] = 0;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        launcher_model_cycle_player_src(m.get(), 3);
        seen.push_back(m->settings.player_source[3]);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
    // Player 1 starts as a gamepad so that the switch is visible; the GUID has to go with it, as a
    // keyboard has none. Player 2 is not touched.
    launcher_model_set_source(m.get(), 0, 2, 3, "P", "g");
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "P");
}

TEST_F(LauncherInputSources, SmallSettingsClampAndTheSkipConfirmation) {
    launcher_model_set_mouse_sensitivity(m.get(), 3.0f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
    launcher_model_set_mouse_sensitivity(m.get(), 0.0f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.01f);
    m->settings.gyro_sensitivity = 1.0f;
    launcher_model_set_gyro_sensitivity(m.get(), 9.0f); // motion not offered
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 1.0f);
    m->offer_gyro = 1;
    launcher_model_set_gyro_sensitivity(m.get(), 9.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
    launcher_model_set_mouse_bind(m.get(), 2, -7);
    EXPECT_EQ(m->settings.mouse_bind[2], -1);
    // Bind 3 is past the last slot and is dropped; the marker 4 shows that it does not spill into
    // slot 0.
    m->settings.mouse_bind[0] = 4;
    launcher_model_set_mouse_bind(m.get(), 3, 5);
    EXPECT_EQ(m->settings.mouse_bind[0], 4);
    // 95 plus 10 is cut to 100. Adjusting allows values up to that, while launcher_model_init
    // limits player 1's stored value to 50.
    m->settings.deadzone_pct[2] = 95;
    launcher_model_deadzone_delta(m.get(), 2, 10);
    EXPECT_EQ(m->settings.deadzone_pct[2], 100);

    m->settings.skip_launcher = 0;
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->skip_confirm_open, 1);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_EQ(m->skip_confirm_open, 0);
    launcher_model_request_skip_toggle(m.get()); // on: off at once, no question
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_open, 0);
}

// The capture flags as one text, so a table can state the whole state.
std::string state(const LauncherModel* m) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "cap=%d idx=%d pad=%d slot=%d asst=%d hk=%d cam=%d map=%d",
                  m->capture_active, m->capture_index, m->capture_pad, m->capture_second_slot,
                  m->capture_assist, m->hotkey_capture_active, m->camera_capture_active,
                  m->map_all_active);
    return buf;
}

// The steps run on one model, so each expected text builds on the previous one and their order
// matters. Starting a key or pad capture ends a hotkey or camera capture, and the reverse. The
// latter two leave index and slot as they were, so idx and slot mean something only while cap is
// 1.
TEST_F(LauncherInputSources, CaptureModesExcludeEachOther) {
    // With two assist binds index 1 is the last valid one and 2 must be ignored.
    m->assist_bind_count = 2;
    struct Step {
        const char* name;
        void (*act)(LauncherModel*);
        const char* after;
    };
    // An index out of range leaves the state alone, with one exception: pad 99 keeps the index and
    // the assist flag but still sets pad, which turns the running assist capture from key to pad.
    // Cancel clears the flags and leaves the index at 1.
    const Step steps[] = {
        {"key 3", [](LauncherModel* x) { launcher_model_begin_capture(x, 3); },
         "cap=1 idx=3 pad=0 slot=0 asst=0 hk=0 cam=0 map=0"},
        {"button 24 ignored", [](LauncherModel* x) { launcher_model_begin_capture(x, 24); },
         "cap=1 idx=3 pad=0 slot=0 asst=0 hk=0 cam=0 map=0"},
        {"hotkey", [](LauncherModel* x) { launcher_model_begin_hk_capture(x, 15); },
         "cap=0 idx=3 pad=0 slot=0 asst=0 hk=1 cam=0 map=0"},
        {"hotkey 16 ignored", [](LauncherModel* x) { launcher_model_begin_hk_capture(x, 16); },
         "cap=0 idx=3 pad=0 slot=0 asst=0 hk=1 cam=0 map=0"},
        {"second key", [](LauncherModel* x) { launcher_model_begin_capture_slot(x, 5, 1); },
         "cap=1 idx=5 pad=0 slot=1 asst=0 hk=0 cam=0 map=0"},
        {"camera", [](LauncherModel* x) { launcher_model_begin_camera_capture(x, 11); },
         "cap=0 idx=5 pad=0 slot=1 asst=0 hk=0 cam=1 map=0"},
        {"pad 7", [](LauncherModel* x) { launcher_model_begin_pad_capture(x, 7); },
         "cap=1 idx=7 pad=1 slot=0 asst=0 hk=0 cam=0 map=0"},
        {"assist key", [](LauncherModel* x) { launcher_model_begin_assist_capture(x, 1, 0); },
         "cap=1 idx=1 pad=0 slot=0 asst=1 hk=0 cam=0 map=0"},
        {"invalid pad turns it", [](LauncherModel* x) { launcher_model_begin_pad_capture(x, 99); },
         "cap=1 idx=1 pad=1 slot=0 asst=1 hk=0 cam=0 map=0"},
        {"assist 2 ignored", [](LauncherModel* x) { launcher_model_begin_assist_capture(x, 2, 0); },
         "cap=1 idx=1 pad=1 slot=0 asst=1 hk=0 cam=0 map=0"},
        {"cancel", launcher_model_cancel_capture,
         "cap=0 idx=1 pad=0 slot=0 asst=0 hk=0 cam=0 map=0"},
    };
    for (const Step& step : steps) {
        step.act(m.get());
        EXPECT_EQ(state(m.get()), step.after) << step.name;
    }
}

TEST_F(LauncherInputSources, CapturedCodesLandInTheirTables) {
    m->selected_player = 1;
    m->assist_bind_count = 2;
    // The kind of the running capture decides which setter works, and selected_player picks the
    // row: with a pad capture the key 77 is dropped and 1003 lands in row 1, entry 4.
    launcher_model_begin_pad_capture(m.get(), 4);
    launcher_model_set_captured_key(m.get(), 77); // a pad capture stores no key
    EXPECT_NE(m->settings.key_bind[1][4], 77);
    launcher_model_set_captured_pad(m.get(), 1003);
    EXPECT_EQ(m->settings.pad_bind[1][4], 1003);
    EXPECT_EQ(m->capture_active, 1); // ending it is the caller's business

    launcher_model_begin_capture(m.get(), 23);
    launcher_model_set_captured_key(m.get(), 65);
    EXPECT_EQ(m->settings.key_bind[1][23], 65);
    // The last argument 1 asks for a pad instead of a key, and the assist flag sends the code to
    // assist_pad_bind, which has no row per player.
    launcher_model_begin_assist_capture(m.get(), 1, 1);
    launcher_model_set_captured_pad(m.get(), 9);
    EXPECT_EQ(m->settings.assist_pad_bind[1], 9);

    // Defaults come back per player and for the assist shortcuts.
    m->has_default_settings = 1;
    m->default_settings.key_bind[1][23] = 5;
    m->default_settings.assist_pad_bind[1] = 6;
    // This call restores both the key and the pad row of the player; the assist binds need the
    // separate call after it.
    launcher_model_reset_player_bindings(m.get(), 1);
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.key_bind[1][23], 5);
    EXPECT_EQ(m->settings.pad_bind[1][4], m->default_settings.pad_bind[1][4]);
    EXPECT_EQ(m->settings.assist_pad_bind[1], 6);
}

TEST_F(LauncherInputSources, MapAllWalksThePadInItsOrder) {
    m->selected_player = 0;
    // The source is a gamepad already, so the missing GUID alone stops the walk.
    launcher_model_set_source(m.get(), 0, 2, 1, "P", "");
    launcher_model_begin_map_all(m.get()); // no GUID: nothing
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);

    launcher_model_set_source(m.get(), 0, 2, 1, "P", "guid");
    launcher_model_begin_map_all(m.get());
    std::vector<std::string> asked;
    // The walk has 24 stops and ends itself by clearing capture_active; the limit of 30 keeps a
    // walk that does not end from hanging the test. No code is stored in between, so advancing
    // does not depend on a capture having succeeded.
    for (int i = 0; i < 30 && m->capture_active; ++i) {
        ASSERT_EQ(m->capture_pad, 1);
        asked.push_back(kPsxPadButtons[m->capture_index]);
        launcher_model_map_all_advance(m.get());
    }
    const std::vector<std::string> expected = {
        "Up",         "Down",         "Left",         "Right",
        "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right",
        "Cross",      "Circle",       "Square",       "Triangle",
        "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right",
        "L1",         "L2",           "R1",           "R2",
        "Start",      "Select",       "L3",           "R3"};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_wait_release, 0);
    EXPECT_EQ(m->map_all_step, 0);
}

} // namespace
