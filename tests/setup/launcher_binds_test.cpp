// The launcher's binding facade: config.ini edits against files written by hand, and what a load
// puts into the launcher model from the PSX stores and the hotkey section.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input/keybinds.h"
#include "setup/launcher_binds.h"
#include "setup/launcher_psx_pad_binds.h"
#include "setup/launcher_input.h"
#include "setup/launcher_model.h"
#include "tests/support/temp_dir.h"

namespace {

// The folder holds config.ini for the hotkeys, keybinds.ini for the keys and input.ini for the
// pads. The fixture loads a model from them; the tests change bindings through the launcher_binds
// functions, then compare both the labels in the model and the bytes in the files.
class LauncherBinds : public TempDirTest {
  protected:
    // A PSX model loaded from files in the temporary folder.
    std::unique_ptr<LauncherModel> psx_model() {
        auto m = std::make_unique<LauncherModel>();
        // The profile has to be set before the load, because the console decides which stores are
        // read.
        m->profile = launcher_profile_by_system("psx");
        launcher_binds_load(m.get(), (dir() / "config.ini").c_str(),
                            (dir() / "keybinds.ini").c_str());
        return m;
    }
    // The index p counts from 0, while functions such as launcher_binds_set_button count players
    // from 1. Source 2 means that the player uses the gamepad named by the guid.
    static void use_pad(LauncherModel* m, int p, const char* guid) {
        m->settings.player_source[p] = 2;
        std::snprintf(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], "%s", guid);
    }
    std::string ini(const char* name) const { return read_file_bytes(dir() / name); }
    // The key bindings live outside the model and are shared by the process, so a key changed by
    // one test would otherwise show up in the next.
    void TearDown() override {
        psx_keybinds_reset_all();
        TempDirTest::TearDown();
    }
};

TEST_F(LauncherBinds, ConfigIniEditsMatchHandWrittenFiles) {
    const struct {
        const char* name;
        // A "#" line with the key is made live in place; a ";" line is left alone. A missing
        // section is added at the end after a blank line, and a missing key goes below the last
        // non-blank line of its section.
        const char* before;
        // Section and key are matched without regard to case, and the line is rewritten with the
        // spelling given here. Just the first match changes: REWIND=F1 becomes Rewind = F9, while
        // the second [KeyMap] keeps F2.
        const char* key;
        // Control characters are dropped from the value. "F9\n[Video]\r\nx=1" ends up as
        // F9[Video]x=1 on one line, so a value cannot start a section or add a key.
        const char* value;
        // The whole file is compared byte for byte, so lines that are not edited count too. CRLF
        // line ends come out as LF.
        const char* after;
    } cases[] = {
        {"commented_line_becomes_live", "[KeyMap]\n# Rewind = F8\nTurbo = Tab\n", "Rewind", "F9",
         "[KeyMap]\nRewind = F9\nTurbo = Tab\n"},
        {"section_appended", "[Video]\nscale = 2", "Rewind", "F9",
         "[Video]\nscale = 2\n\n[KeyMap]\nRewind = F9\n"},
        {"missing_section_in_empty_file", "", "Rewind", "F9", "[KeyMap]\nRewind = F9\n"},
        {"crlf_becomes_lf_and_blank_lines_stay_below",
         "[keymap]\r\nFullscreen = Alt+Return\r\n\r\n[Other]\r\nx = 1\r\n", "Turbo", "Tab",
         "[keymap]\nFullscreen = Alt+Return\nTurbo = Tab\n\n[Other]\nx = 1\n"},
        {"empty_value", "[KeyMap]\nFullscreen = Alt+Return\n", "Fullscreen", "",
         "[KeyMap]\nFullscreen = \n"},
        {"semicolon_comment_never_matches", "[KeyMap]\n; Rewind = F8\n", "Rewind", "F9",
         "[KeyMap]\n; Rewind = F8\nRewind = F9\n"},
        {"key_and_section_ignore_case", "  [KEYMAP]\nREWIND=F1\n[KeyMap]\nRewind = F2\n", "Rewind",
         "F9", "  [KEYMAP]\nRewind = F9\n[KeyMap]\nRewind = F2\n"},
        {"same_key_in_other_section_untouched", "[Video]\nRewind = 1\n[KeyMap]\n", "Rewind", "F9",
         "[Video]\nRewind = 1\n[KeyMap]\nRewind = F9\n"},
        {"control_characters_cannot_add_lines", "[KeyMap]\n", "Rewind", "F9\n[Video]\r\nx=1",
         "[KeyMap]\nRewind = F9[Video]x=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("config.ini", c.before);
        const std::string path = (dir() / "config.ini").string();
        EXPECT_TRUE(launcher_ini_kv_write(path, "KeyMap", c.key, c.value));
        EXPECT_EQ(read_file_bytes(path), c.after);
    }
    // The writer does not create a missing folder; it reports failure.
    EXPECT_FALSE(launcher_ini_kv_write((dir() / "no/config.ini").string(), "KeyMap", "A", "B"));
}

TEST_F(LauncherBinds, LoadFillsThePsxLabelsPadNamesAndHotkeys) {
    const std::string guid = "030000005e0400008e02000010010000";
    // The key file goes into a folder of its own, apart from config.ini, to show that input.ini is
    // looked for beside keybinds.ini.
    std::filesystem::create_directories(dir() / "bin");
    write_file("bin/keybinds.ini", "[player1]\ncross = X, Mouse1\ntriangle = None\n");
    write_file("bin/input.ini", "[gamepads]\n" + guid + " = Stick Pro\n[mapping." + guid +
                                    "]\ncross = b\nls_up = none\n");
    // The load has to cut off the comment after F9 and match "turbo" in lower case.
    write_file("config.ini", "[KeyMap]\nRewind = F9 # mine\nturbo = Space\nPause =\n");
    auto m = std::make_unique<LauncherModel>();
    m->profile = launcher_profile_by_system("psx");
    ASSERT_NE(m->profile, nullptr);
    // Player 2 gets the pad that input.ini names. Player 3 gets a guid with no entry and the plain
    // name "Gamepad", which the load replaces with a name made from the guid.
    m->settings.player_source[1] = 2;
    std::snprintf(m->settings.pad_guid[1], sizeof m->settings.pad_guid[1], "%s", guid.c_str());
    m->settings.player_source[2] = 2;
    std::snprintf(m->settings.pad_guid[2], sizeof m->settings.pad_guid[2], "abc");
    std::snprintf(m->pad_display_name[2], sizeof m->pad_display_name[2], "Gamepad");

    launcher_binds_load(m.get(), (dir() / "config.ini").c_str(),
                        (dir() / "bin/keybinds.ini").c_str());
    constexpr int kUp = 0, kTriangle = 4, kCross = 6;
    EXPECT_STREQ(m->key_label[0][kCross], "X");
    EXPECT_STREQ(m->key2_label[0][kCross], "Mouse1");
    EXPECT_STREQ(m->key_label[0][kTriangle], "(unbound)");
    // The file has no section for player 2, so the default keys show.
    EXPECT_STREQ(m->key_label[1][kUp], "Up");
    EXPECT_STREQ(m->key_label[5][kUp], "(unbound)") << "players 6..8 have no keys";
    EXPECT_STREQ(m->pad_label[1][kCross], "b");
    EXPECT_STREQ(m->pad_label[1][16], "lefty-") << "unbound in the profile shows the default";
    // Player 1 has no pad, so the default "a" shows and not the "b" from the other player's
    // profile.
    EXPECT_STREQ(m->pad_label[0][kCross], "a");
    EXPECT_STREQ(m->pad_display_name[1], "Stick Pro");
    EXPECT_STREQ(m->pad_display_name[2], "Controller abc");
    EXPECT_STREQ(m->hotkey_label[14], "F9");
    EXPECT_STREQ(m->hotkey_label[4], "Space");
    EXPECT_STREQ(m->hotkey_label[2], "");
    // Fullscreen and hotkey 15 are not set in the file and show their defaults.
    EXPECT_STREQ(m->hotkey_label[0], "Alt+Return");
    EXPECT_STREQ(m->hotkey_label[15], "F7");
    // input.ini is beside keybinds.ini and was kept (it has stick lines); nothing in the folder
    // the program runs from.
    EXPECT_NE(read_file_bytes(dir() / "bin/input.ini").find("Stick Pro"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir() / "input.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "keybinds.ini"));
}

TEST_F(LauncherBinds, ConsolesWithoutAStoreOfTheirOwnUseTheGenericKeyboardFile) {
    auto m = std::make_unique<LauncherModel>();
    m->profile = launcher_profile_by_system("snes");
    ASSERT_NE(m->profile, nullptr);
    std::filesystem::create_directories(dir() / "bin");
    // The load itself writes keybinds.ini with the default keys when there is none. The null
    // config path is allowed and leaves the hotkeys at their defaults.
    launcher_binds_load(m.get(), nullptr, (dir() / "bin/keybinds.ini").c_str());
    EXPECT_NE(read_file_bytes(dir() / "bin/keybinds.ini").find("[player1]\na       = X\n"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir() / "input.ini"));
    EXPECT_STREQ(m->hotkey_label[4], "Tab");
}

TEST_F(LauncherBinds, KeyAndHotkeyChangesReachTheirFilesAndLabels) {
    write_file("config.ini", "[KeyMap]\n# Rewind = F8\n");
    auto m = psx_model();
    constexpr int kCross = 6;
    // The arguments are the player from 1, the button, the slot from 0 and the key code; 514 comes
    // out as Mouse2. The first slot must keep its X, as the line in the file shows.
    launcher_binds_set_button_slot(m.get(), 1, kCross, 1, 514);
    EXPECT_STREQ(m->key2_label[0][kCross], "Mouse2");
    EXPECT_NE(ini("keybinds.ini").find("cross     = X, Mouse2\n"), std::string::npos);
    // Code 0 removes the binding.
    launcher_binds_set_button(m.get(), 2, kCross, 0);
    EXPECT_STREQ(m->key_label[1][kCross], "(unbound)");
    const std::string keys = ini("keybinds.ini");
    // Player 9 and button 24 are out of range. The file is compared with the copy taken just
    // before, so even a harmless rewrite with other content would be noticed.
    launcher_binds_set_button(m.get(), 9, kCross, 4);
    launcher_binds_set_button(m.get(), 1, 24, 4);
    EXPECT_EQ(ini("keybinds.ini"), keys);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->key2_label[0][kCross], "(unbound)");

    launcher_binds_set_hotkey(m.get(), 14, 'r', 0x0040 | 0x0001); // left Ctrl, left Shift
    // Key 0 clears the hotkey. The file gets an empty value and not a missing line, because a
    // missing line would bring the default back at the next load. The label says (unbound).
    launcher_binds_set_hotkey(m.get(), 0, 0, 0);
    EXPECT_EQ(ini("config.ini"), "[KeyMap]\nRewind = Ctrl+Shift+R\nFullscreen = \n");
    EXPECT_STREQ(m->hotkey_label[14], "Ctrl+Shift+R");
    EXPECT_STREQ(m->hotkey_label[0], "(unbound)");
}

TEST_F(LauncherBinds, PadProfilesFollowThePlayersPads) {
    const char* guid = "030000005e0400008e02000010010000";
    auto m = psx_model();
    constexpr int kCross = 6;
    launcher_binds_set_pad_button(m.get(), 1, kCross, 1, 1, 0); // no pad: nothing
    EXPECT_STREQ(m->pad_label[0][kCross], "a");
    // Three players share one guid. A profile belongs to the pad and not to the player, so changes
    // made through player 2 must reach the others.
    for (int p = 0; p < 3; ++p)
        use_pad(m.get(), p, guid);
    std::snprintf(m->pad_display_name[1], sizeof m->pad_display_name[1], "Gamepad");
    // 140 percent is out of range and is stored as 100.
    m->settings.deadzone_pct[1] = 140;
    launcher_binds_save_psx_gamepad(m.get(), 2);
    // The plain name "Gamepad" gives way to one built from the last eight characters of the guid.
    // The literal is split because the digits after \xA6 would otherwise be read as part of the
    // escape.
    EXPECT_STREQ(m->pad_display_name[1], "Controller \xE2\x80\xA6"
                                         "10010000");
    EXPECT_EQ(lmk_psx_pad_binds_deadzone((dir() / "input.ini").c_str(), guid), 100);
    // Here an axis is bound: axis 0 in the negative direction, shown as leftx-.
    launcher_binds_set_pad_button(m.get(), 2, kCross, 2, 0, -1);
    EXPECT_STREQ(m->pad_label[1][kCross], "leftx-");
    // The line break is removed from the name, since it would split the entry in input.ini.
    launcher_binds_rename_psx_gamepad(m.get(), 2, "Arcade\nStick");
    EXPECT_NE(ini("input.ini").find(std::string(guid) + " = ArcadeStick\n"), std::string::npos);
    EXPECT_TRUE(lmk_psx_pad_binds_name_is_custom((dir() / "input.ini").c_str(), guid));
    std::snprintf(m->pad_display_name[0], sizeof m->pad_display_name[0], "Other");
    // This function counts players from 0, unlike the save and rename calls above. Player 1 takes
    // over the name, dead zone and bindings that were stored through player 2.
    launcher_binds_apply_psx_pad_profile(m.get(), 0);
    EXPECT_STREQ(m->pad_display_name[0], "ArcadeStick");
    EXPECT_EQ(m->settings.deadzone_pct[0], 100);
    EXPECT_STREQ(m->pad_label[0][kCross], "leftx-");
    char g[48], n[80];
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    ASSERT_TRUE(launcher_binds_psx_known_at(0, g, sizeof g, n, sizeof n));
    EXPECT_STREQ(g, guid);
    EXPECT_STREQ(n, "ArcadeStick");
    EXPECT_TRUE(launcher_binds_psx_name_is_custom(guid));
    EXPECT_FALSE(launcher_binds_psx_name_is_custom(""));
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_STREQ(m->pad_label[1][kCross], "a");
    // Deleting the profile releases the pad from each player who holds it, not just from player 2.
    // Their source goes to 1 and their guid is emptied, so none of them refers to a profile that
    // is gone.
    launcher_binds_delete_psx_gamepad(m.get(), 2);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(m->settings.player_source[p], 1) << p;
        EXPECT_STREQ(m->settings.pad_guid[p], "");
    }
    EXPECT_EQ(ini("input.ini").find(guid), std::string::npos);
}

// Fields not set here are zero, and a name or guid that is too long is cut to fit.
LauncherPadInfo pad(uint32_t id, const char* name, const char* guid) {
    LauncherPadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

TEST_F(LauncherBinds, ConnectedPadsAreSharedOutAmongThePlayers) {
    const char* a = "030000005e0400008e02000010010000";
    const char* b = "03000000de280000ff11000001000000";
    // In the second case both pads report the same guid, so the guid cannot tell them apart; each
    // player must still receive one.
    const struct {
        const char* name;
        const char* guid1;
        const char* guid2;
        const char* player1;
        const char* player2;
    } cases[] = {{"different_pads", a, b, a, b}, {"identical_pads", a, a, a, a}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = psx_model();
        m->max_players = 2;
        // Both players ask for a pad but have no guid yet, so the sync hands the pads out in the
        // order of the array. Instance 7 therefore goes to player 1.
        m->settings.player_source[0] = m->settings.player_source[1] = 2;
        const LauncherPadInfo pads[] = {pad(7, "Left", c.guid1), pad(9, "Right", c.guid2)};
        launcher_binds_sync_psx_pad_sources(m.get(), pads, 2);
        EXPECT_STREQ(m->settings.pad_guid[0], c.player1);
        EXPECT_STREQ(m->settings.pad_guid[1], c.player2);
        EXPECT_EQ(m->pad_instance_id[0], 7);
    }
}

TEST_F(LauncherBinds, PadsUnpluggedKeepTheirStoredNamesAndLaunchSavesEveryProfile) {
    const char* a = "030000005e0400008e02000010010000";
    // The stick line matters: the load keeps an input.ini that has one, and the test needs the
    // stored name to survive.
    write_file("input.ini", "[gamepads]\n" + std::string(a) +
                                " = Known Pad\n[mapping]\nls_up = "
                                "lefty-\n");
    auto m = psx_model();
    m->max_players = 2;
    m->settings.player_source[0] = m->settings.player_source[1] = 2;
    // Nothing connected: the first player takes the known pad, the second finds none left.
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[0], a);
    EXPECT_STREQ(m->pad_display_name[0], "Known Pad");
    EXPECT_STREQ(m->settings.pad_guid[1], "");
    // The launch gives no pad to the player without one and saves the other's profile.
    m->settings.deadzone_pct[0] = 25;
    // Preparing a launch repeats the sharing out and then writes each player's settings to the
    // pad's profile, which is how the 25 gets into the file.
    launcher_binds_prepare_psx_launch(m.get(), nullptr, 0);
    EXPECT_STREQ(m->settings.pad_guid[1], "");
    EXPECT_EQ(lmk_psx_pad_binds_deadzone((dir() / "input.ini").c_str(), a), 25);
    // Connected again under the pad's own name, which the next launch records.
    const LauncherPadInfo pads[] = {pad(3, "Pad Pro", a)};
    // One pad for two players: player 1 already holds it, so player 2 is given the same one. With
    // nothing connected, as above, player 2 stays without.
    launcher_binds_prepare_psx_launch(m.get(), pads, 1);
    EXPECT_STREQ(m->settings.pad_guid[1], a) << "every pad held: the first one";
    // A connected pad's own name replaces the stored "Known Pad", both in the model and in
    // input.ini.
    EXPECT_STREQ(m->pad_display_name[0], "Pad Pro");
    EXPECT_EQ(m->pad_instance_id[0], 3);
    EXPECT_NE(ini("input.ini").find(std::string(a) + " = Pad Pro\n"), std::string::npos);
}

} // namespace
