// The savestate menu's keys and pad, and what the frontend does when a save or load reports.
#include "frontend/frame_pacing.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/savestate_menu_input.h"
#include "frontend/savestate_notify.h"
#include "frontend/vblank_events.h"
#include "state/menu_panels.h"
#include "state/savestate_slots.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class SavestateMenuKeys : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savestate_reset();
        savestate_menu_input_reset();
        psx_savestate_menu_reset();
        host_osd_reset();
        host_keymap_load(nullptr); // the built-in keys: F7 for the menu
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        savestate_configure(dir().c_str(), 1, 0x80010000u, "", 0);
        savestate_menu_toggle(SDLK_F7);
        ASSERT_TRUE(g_savestate_menu.open);
    }
    void TearDown() override {
        savestate_menu_input_reset();
        psx_savestate_menu_reset();
        savestate_reset();
        host_osd_reset();
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        TempDirTest::TearDown();
    }
    std::string status() {
        char json[160];
        savestate_status_json(json, sizeof json);
        return json;
    }
};

TEST_F(SavestateMenuKeys, NumberKeysAndArrowsSelectSlotsWrappingAtTheEnds) {
    const struct {
        SDL_Keycode key;
        int slot;
    } steps[] = {{SDLK_1, 0},      {SDLK_LEFT, 11},   {SDLK_RIGHT, 0}, {SDLK_9, 8},   {SDLK_0, 9},
                 {SDLK_MINUS, 10}, {SDLK_EQUALS, 11}, {SDLK_DOWN, 0},  {SDLK_UP, 11}, {SDLK_3, 2}};
    for (const auto& s : steps) {
        savestate_menu_key(s.key, 0);
        EXPECT_EQ(g_savestate_menu.slot, s.slot) << s.key;
        EXPECT_TRUE(g_savestate_menu.open);
    }
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    for (SDL_Keycode close : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_F7}) {
        savestate_menu_key(close, 0);
        EXPECT_FALSE(g_savestate_menu.open) << close;
        EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
        savestate_menu_toggle(SDLK_F7);
    }
}

TEST_F(SavestateMenuKeys, EnterLoadsOnlyAnExistingSlotAndShiftEnterSaves) {
    savestate_menu_key(SDLK_3, 0);
    savestate_menu_key(SDLK_RETURN, 0); // the third slot is empty: refused, the menu stays
    EXPECT_TRUE(g_savestate_menu.open);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    savestate_menu_key(SDLK_RETURN, KMOD_LSHIFT);
    EXPECT_FALSE(g_savestate_menu.open);
    EXPECT_EQ(status(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\","
                        "\"last_slot\":2");

    char path[600];
    ASSERT_TRUE(savestate_slot_path(2, path, sizeof path));
    std::ofstream(path) << "image";
    for (SDL_Keycode load : {SDLK_RETURN, SDLK_l, SDLK_SPACE}) {
        savestate_menu_toggle(SDLK_F7);
        savestate_menu_key(load, 0);
        EXPECT_FALSE(g_savestate_menu.open) << load;
        EXPECT_EQ(status(), "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"load\","
                            "\"last_slot\":2");
        EXPECT_GE(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);
    }
}

// Holding a direction steps at once, then every 160 ms; a new press steps at once again.
TEST_F(SavestateMenuKeys, AHeldPadDirectionRepeatsEvery160Ms) {
    const struct {
        int dir;
        uint32_t now;
        int slot;
    } steps[] = {{1, 1000, 1}, {1, 1100, 1}, {1, 1159, 1}, {1, 1160, 2}, {1, 1319, 2},
                 {1, 1320, 3}, {0, 1330, 3}, {1, 1340, 4}, {-1, 1350, 3}};
    for (const auto& s : steps) {
        savestate_menu_pad(s.dir, false, false, false, false, s.now);
        EXPECT_EQ(g_savestate_menu.slot, s.slot) << s.now;
    }
    // The chord that opened the menu does not close it until released and pressed again.
    savestate_menu_input_reset();
    savestate_menu_toggle(0);
    savestate_menu_pad(0, false, false, false, true, 2000);
    EXPECT_TRUE(g_savestate_menu.open);
    savestate_menu_pad(0, false, false, false, false, 2010);
    savestate_menu_pad(0, false, false, false, true, 2020);
    EXPECT_FALSE(g_savestate_menu.open);
}

// The opening key's release, read by the frame's event pass or by the menu's own loop, lets that
// key close the menu; another key's release does not.
TEST_F(SavestateMenuKeys, TheOpeningKeysReleaseIsSeenByEitherEventLoop) {
    const struct {
        SDL_Keycode released;
        bool frees;
    } cases[] = {{SDLK_F7, true}, {SDLK_3, false}};
    for (const auto& c : cases) {
        savestate_menu_input_reset();
        savestate_menu_toggle(SDLK_F7);
        ASSERT_EQ(g_savestate_menu.open_key, SDLK_F7);
        SDL_Event up{};
        up.type = SDL_KEYUP;
        up.key.keysym.sym = c.released;
        vblank_handle_event(up);
        EXPECT_EQ(g_savestate_menu.open_key == 0, c.frees) << c.released;
        EXPECT_TRUE(g_savestate_menu.open);
    }
}

TEST_F(SavestateMenuKeys, ALoadResetsTheFrameStateAndOnlyASuccessfulOneGuardsInput) {
    savestate_menu_input_reset();
    psx_frontend_on_savestate_notify(1, 11, 0);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    psx_frontend_on_savestate_notify(1, 0, 1);
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);
    EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610u);

    s_frame_pacer.deadline = 12345;
    g_audio_cycle_resync = false;
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_frame_pacer.deadline, 0u);
    EXPECT_TRUE(g_audio_cycle_resync);
}

} // namespace
