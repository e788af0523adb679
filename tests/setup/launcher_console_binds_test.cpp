// The binding stores of consoles other than the PSX: each file format written by its store reads
// back the same (a fresh load of the written file), the edge cases of each reader, and the
// facade routing the profiles' changes into them and their labels into the model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "setup/launcher_binds.h"
#include "setup/launcher_console_binds.h"
#include "setup/launcher_model.h"
#include "tests/support/temp_dir.h"

namespace {

class ConsoleBinds : public TempDirTest {
  protected:
    std::string path(const char* name) const { return (dir() / name).string(); }
    std::string text(const char* name) const { return read_file_bytes(dir() / name); }
    bool has(const char* name, const std::string& line) const {
        return ("\n" + text(name)).find("\n" + line + "\n") != std::string::npos;
    }
    std::unique_ptr<LauncherModel> model(const char* system) {
        auto m = std::make_unique<LauncherModel>();
        m->profile = launcher_profile_by_system(system);
        launcher_binds_load(m.get(), path("config.ini").c_str(), path("binds.ini").c_str());
        return m;
    }
};

TEST_F(ConsoleBinds, NesFileIsCreatedWholeChangedKeyByKeyAndReadBack) {
    const std::string p = path("keybinds.ini");
    lmk_nes_binds_init(p.c_str());
    for (const char* line :
         {"[player1]", "a = Z", "select = \\", "[player2]", "right = D", "[zapper]", "mouse = true",
          "crosshair = true", "[camera]", "look_up = Keypad 8", "toggle = Keypad 0", "[gamepad2]"})
        EXPECT_TRUE(has("keybinds.ini", line)) << line;
    lmk_nes_binds_set(p.c_str(), 1, 4, 44); // player 2's a: Space
    lmk_nes_zapper_set(p.c_str(), 0, 1);
    lmk_nes_camera_bind_set(p.c_str(), 11, 0);
    EXPECT_TRUE(has("keybinds.ini", "a = Space"));
    EXPECT_TRUE(has("keybinds.ini", "toggle = None"));
    // A fresh load of the written file sees every change and keeps the defaults it names.
    lmk_nes_binds_init(p.c_str());
    EXPECT_EQ(lmk_nes_binds_get(p.c_str(), 1, 4), 44u);
    EXPECT_EQ(lmk_nes_binds_get(p.c_str(), 0, 7), 49u);
    EXPECT_EQ(lmk_nes_camera_bind_get(p.c_str(), 11), 0u);
    EXPECT_EQ(lmk_nes_camera_bind_get(p.c_str(), 6), 87u);
    int mouse = -1, crosshair = -1;
    lmk_nes_zapper_get(p.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(crosshair, 1);
}

TEST_F(ConsoleBinds, NesFileWithoutCameraGainsItAndReadsZapperWords) {
    write_file("old.ini", "[player1]\nA = esc\n\n[zapper]\nmouse = Yes\ncrosshair = on\n");
    const std::string p = path("old.ini");
    lmk_nes_binds_init(p.c_str());
    EXPECT_EQ(lmk_nes_binds_get(p.c_str(), 0, 4), 41u); // the alias, key name in any case
    int mouse = -1, crosshair = -1;
    lmk_nes_zapper_get(p.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    for (const char* line : {"[camera]", "look_up = Keypad 8", "reset = Keypad 5"})
        EXPECT_TRUE(has("old.ini", line)) << text("old.ini");
    EXPECT_TRUE(has("old.ini", "A = esc")); // nothing else rewritten
}

TEST_F(ConsoleBinds, N64SlotsRoundTripAndAFirstSlotLineClearsTheSecond) {
    write_file("input.cfg", "# c\nkb.Z.0=key:29\npad.START.1=joybtn:3\nkb.B.2=key:1\n"
                            "kb.Q.0=key:5\nkb.A.0=bogus:1\n");
    const std::string p = path("input.cfg");
    lmk_n64_binds_init(p.c_str());
    int kind = -1, value = -1;
    lmk_n64_binds_get(p.c_str(), 0, 2, 1, &kind, &value); // Z's second slot, Space by default
    EXPECT_EQ(kind, 0);
    lmk_n64_binds_get(p.c_str(), 0, 2, 0, &kind, &value);
    EXPECT_EQ(value, 29);
    lmk_n64_binds_get(p.c_str(), 0, 0, 0, &kind, &value); // unparsable: the default stays
    EXPECT_EQ(value, 27);
    lmk_n64_binds_set(p.c_str(), 1, 17, 1, 7, 4);
    EXPECT_TRUE(has("input.cfg", "pad.STICK_RIGHT.1=joyaxis-:4"));
    EXPECT_TRUE(has("input.cfg", "pad.START.1=joybtn:3"));
    EXPECT_TRUE(has("input.cfg", "kb.START.1=key:88"));
    lmk_n64_binds_init(p.c_str());
    lmk_n64_binds_get(p.c_str(), 1, 17, 1, &kind, &value);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(value, 4);
    lmk_n64_binds_get(p.c_str(), 9, 0, 0, &kind, &value);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(value, -1);
    char label[32];
    lmk_n64_binds_label(4, 1, label, sizeof label);
    EXPECT_STREQ(label, "L-Stick Up");
    lmk_n64_binds_label(2, 20, label, sizeof label);
    EXPECT_STREQ(label, "Button");
    lmk_n64_binds_label(1, 999, label, sizeof label);
    EXPECT_STREQ(label, "Key 999");
}

TEST_F(ConsoleBinds, GenesisPlayersRoundTripInTheirSectionsKeepingTheRest) {
    write_file("settings.ini", "[video]\nscale = 3\n[input.p1]\npad.Up = axis:1:-\nkey.A = 4\n");
    const std::string p = path("settings.ini");
    lmk_genesis_binds_init(p.c_str());
    int kind = 0, index = 0, dir = 0;
    lmk_genesis_binds_get_pad(p.c_str(), 0, 0, &kind, &index, &dir);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(dir, -1);
    EXPECT_EQ(lmk_genesis_binds_get_key(p.c_str(), 0, 4), 4u);
    lmk_genesis_binds_set_pad(p.c_str(), 1, 11, 1, 7, 1);
    lmk_genesis_binds_set_key(p.c_str(), 0, 11, 0);
    EXPECT_TRUE(has("settings.ini", "scale = 3"));
    EXPECT_TRUE(has("settings.ini", "pad.Up = axis:1:-"));
    EXPECT_TRUE(has("settings.ini", "key.Mode = 0"));
    EXPECT_TRUE(has("settings.ini", "pad.Mode = button:7"));
    lmk_genesis_binds_init(p.c_str());
    lmk_genesis_binds_get_pad(p.c_str(), 1, 11, &kind, &index, &dir);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(lmk_genesis_binds_get_key(p.c_str(), 0, 11), 0u);
    EXPECT_EQ(lmk_genesis_binds_get_key(p.c_str(), 1, 6), 54u); // player 2's C: Comma
}

TEST_F(ConsoleBinds, GameBoyKeysRoundTripAndOtherPreferencesStay) {
    write_file("prefs.ini", "video.scale=2\nkeyboard.a.0=key:4\nkeyboard.b.0=none\n");
    const std::string p = path("prefs.ini");
    lmk_gb_binds_init(p.c_str());
    EXPECT_EQ(lmk_gb_binds_get(p.c_str(), 4), 4u);
    EXPECT_EQ(lmk_gb_binds_get(p.c_str(), 5), 0u);
    EXPECT_EQ(lmk_gb_binds_get(p.c_str(), 7), 42u);
    lmk_gb_binds_set(p.c_str(), 7, 0);
    EXPECT_EQ(text("prefs.ini"), "video.scale=2\nkeyboard.a.0=key:4\nkeyboard.b.0=none\n"
                                 "keyboard.up.0=key:82\nkeyboard.down.0=key:81\n"
                                 "keyboard.left.0=key:80\nkeyboard.right.0=key:79\n"
                                 "keyboard.start.0=key:40\nkeyboard.select.0=none\n");
    lmk_gb_binds_init(p.c_str());
    EXPECT_EQ(lmk_gb_binds_get(p.c_str(), 7), 0u);
    EXPECT_EQ(lmk_gb_binds_get(p.c_str(), 4), 4u);
}

TEST_F(ConsoleBinds, SnesPadMapTakesPartialListsAndWritesTwelveTokens) {
    write_file("config.ini", "[gamepadmap]\ncontrols = Y, X , B,A # mine\n");
    const std::string p = path("config.ini");
    char tokens[12][48];
    snes_gamepad_read_config_order(p.c_str(), 0, tokens);
    EXPECT_STREQ(tokens[0], "Y");
    EXPECT_STREQ(tokens[3], "A");
    EXPECT_STREQ(tokens[4], "Back"); // the rest keep the defaults
    snes_gamepad_read_controls(p.c_str(), 0, tokens);
    EXPECT_STREQ(tokens[10], "Start"); // the launcher's start is the map's position 5
    char label[32];
    snes_gamepad_label("rb", label, sizeof label);
    EXPECT_STREQ(label, "R1");
    snes_gamepad_label("", label, sizeof label);
    EXPECT_STREQ(label, "(unbound)");

    auto m = model("snes");
    launcher_binds_set_pad_button(m.get(), 2, 4, 2, 5, 1); // player 2's a: the right trigger
    EXPECT_TRUE(has("config.ini", "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, "
                                  "Start, R2, A, Y, X, Lb, Rb"))
        << text("config.ini");
    EXPECT_STREQ(m->pad_label[1][4], "R2");
    launcher_binds_set_pad_button(m.get(), 1, 0, 2, 1, 1); // not a trigger: ignored
    EXPECT_STREQ(m->pad_label[0][0], "Y");
}

TEST_F(ConsoleBinds, TheFacadeRoutesEachProfileToItsStore) {
    // NES: the zapper flags reach the model at load and the file from the setter.
    write_file("binds.ini", "[zapper]\nmouse = false\n");
    auto nes = model("nes");
    EXPECT_EQ(nes->zapper_mouse, 0);
    EXPECT_EQ(nes->zapper_crosshair, 1);
    launcher_binds_set_zapper(1, 0);
    EXPECT_TRUE(has("binds.ini", "mouse = true"));
    EXPECT_TRUE(has("binds.ini", "crosshair = false"));
    launcher_binds_set_camera(nes.get(), 0, 4);
    EXPECT_STREQ(nes->camera_label[0], "A");
    launcher_binds_reset_camera(nes.get());
    EXPECT_STREQ(nes->camera_label[0], "Keypad 8");
    launcher_binds_set_button(nes.get(), 2, 6, 44);
    EXPECT_STREQ(nes->key_label[1][6], "Space");
    launcher_binds_set_button(nes.get(), 3, 0, 44); // no third NES keyboard player
    EXPECT_STREQ(nes->key_label[2][0], "(unbound)");

    // Another console loaded after it: the light gun has nowhere to go.
    auto n64 = model("n64");
    const std::string before = text("binds.ini");
    launcher_binds_set_zapper(0, 0);
    EXPECT_EQ(text("binds.ini"), before);
    // N64 on the pad: captures take pad inputs and land in the pad device.
    EXPECT_EQ(launcher_binds_wants_pad_capture(n64.get(), 1), 0);
    n64->settings.player_source[0] = 2;
    EXPECT_EQ(launcher_binds_wants_pad_capture(n64.get(), 1), 1);
    launcher_binds_set_field(n64.get(), 1, 0, 1, 2, 3);
    EXPECT_STREQ(n64->key2_label[0][0], "Y");
    launcher_binds_reset_player(n64.get(), 1);
    EXPECT_STREQ(n64->key2_label[0][0], "\xE2\x80\x94");

    // The PSX profile takes none of these.
    auto psx = model("psx");
    EXPECT_EQ(launcher_binds_wants_pad_capture(psx.get(), 1), 0);
    launcher_binds_set_camera(psx.get(), 0, 4);
    EXPECT_STREQ(psx->camera_label[0], "");
}

} // namespace
