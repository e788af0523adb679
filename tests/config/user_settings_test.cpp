/*
 * Checks how user settings are read from TOML, how they are written, and what survives a failed or
 * killed save. The reading tests put a small text into settings.toml, load it and look at single
 * members or at describe(), which flattens a whole record into text. The writing tests save a
 * record, then compare the file's bytes or load it back. everything_set() supplies the full record
 * for the round trip and for the two interrupted saves. File names are relative to the test's
 * temporary directory.
 */
#include "config/user_settings.h"
#include "tests/config/crash_before_rename.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_limit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using CorvaneV4::load_user_settings;
using CorvaneV4::save_user_settings;
using CorvaneV4::UserSettings;

namespace {

class UserSettingsTest : public TempDirTest {
  protected:
    // Each call replaces the same settings.toml, so a test can load several texts in turn without
    // the earlier ones showing through.
    UserSettings load_text(const std::string& text) {
        write_file("settings.toml", text);
        return load_user_settings("settings.toml");
    }
};

// Flag and value of every setting, so one comparison shows every difference.
std::string describe(const UserSettings& s) {
    // A setting missing from this list is invisible to the comparisons below, so a new member of
    // UserSettings needs a line here.
    std::string out;
    // The sign shows the flag and the value is printed either way: "vsync=1" was set, while
    // "vsync~1" is unset and merely holds its default. A value changed without its flag therefore
    // still shows up as a difference.
    auto add = [&](const char* name, bool flag, const std::string& value) {
        out += std::string(name) + (flag ? "=" : "~") + value + "\n";
    };
    // Also takes bools, which to_string prints as 0 or 1.
    auto num = [](auto v) { return std::to_string(v); };
    out += "parse_failed=" + num(s.parse_failed) + "\n";
    add("renderer", s.has_renderer, num(s.renderer));
    add("supersampling", s.has_supersampling, num(s.supersampling));
    add("window_width", s.has_window_width, num(s.window_width));
    add("antialiasing", s.has_antialiasing, num(s.antialiasing));
    add("texture_filtering", s.has_texture_filtering, num(s.texture_filtering));
    add("fmv_filter", s.has_fmv_filter, num(s.fmv_filter));
    add("geometry_correction", s.has_geometry_correction, num(s.geometry_correction));
    add("perspective_texturing", s.has_perspective_texturing, num(s.perspective_texturing));
    add("crt_filter", s.has_crt_filter, num(s.crt_filter));
    add("auto_skip_fmv", s.has_auto_skip_fmv, num(s.auto_skip_fmv));
    add("turbo_loads", s.has_turbo_loads, num(s.turbo_loads));
    add("fast_boot", s.has_fast_boot, num(s.fast_boot));
    add("bios_hle", s.has_bios_hle, num(s.bios_hle));
    add("fullscreen", s.has_fullscreen, num(s.fullscreen));
    add("low_latency_input", s.has_low_latency_input, num(s.low_latency_input));
    add("vsync", s.has_vsync, num(s.vsync));
    add("frame_interpolation", s.has_frame_interpolation, num(s.frame_interpolation));
    add("frame_interpolation_fps", s.has_frame_interpolation_fps, num(s.frame_interpolation_fps));
    add("skip_launcher", s.has_skip_launcher, num(s.skip_launcher));
    add("player_name", s.has_player_name, s.player_name);
    add("lobby_url", s.has_lobby_url, s.lobby_url);
    add("aspect", s.has_aspect_ratio, num(s.aspect_w) + ":" + num(s.aspect_h));
    add("adaptive_view", s.has_adaptive_view, num(s.adaptive_view));
    add("rewind_depth", s.has_rewind_depth, num(s.rewind_depth));
    add("rewind_interval", s.has_rewind_interval, num(s.rewind_interval));
    add("rewind_pad", s.has_rewind_pad, num(s.rewind_pad));
    add("save_state_menu_pad", s.has_save_state_menu_pad, num(s.save_state_menu_pad));
    add("spu_hq", s.has_spu_hq, num(s.spu_hq));
    add("frequency", s.has_frequency, num(s.frequency));
    add("bios_path", s.has_bios_path, s.bios_path.string());
    add("disc_path", s.has_disc_path, s.disc_path.string());
    add("memcard_dir", s.has_memcard_dir, s.memcard_dir.string());
    add("card1", s.has_card1, s.card1.string());
    add("card2", s.has_card2, s.card2.string());
    add("enable1", s.has_enable1, num(s.enable1));
    add("enable2", s.has_enable2, num(s.enable2));
    for (int i = 0; i < CorvaneV4::kSettingsPlayers; ++i) {
        const std::string p = "p" + num(i + 1);
        add((p + "_device").c_str(), s.has_pad_device[i], s.pad_device[i]);
        add((p + "_mode").c_str(), s.has_pad_mode[i], num(s.pad_mode[i]));
        add((p + "_deadzone").c_str(), s.has_pad_deadzone[i], num(s.pad_deadzone[i]));
    }
    add("deadzone", s.has_deadzone, num(s.deadzone));
    add("multitap", s.has_multitap, num(s.multitap));
    add("multitap_analog", s.has_multitap_analog, num(s.multitap_analog));
    add("language", s.has_language, s.language);
    add("timing_mode", s.has_timing_mode, s.timing_mode);
    add("extra_early", s.has_extra_early, num(s.extra_early));
    add("extra_late", s.has_extra_late, num(s.extra_late));
    return out;
}

// Every setting flagged with a value other than its default.
UserSettings everything_set() {
    // The values must be ones the reader accepts unchanged, or the round trip would fail although
    // the writer is right.
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_supersampling = true, s.supersampling = 3;
    s.has_window_width = true, s.window_width = 1920;
    s.has_antialiasing = true, s.antialiasing = false;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_fmv_filter = true, s.fmv_filter = 2;
    s.has_geometry_correction = true, s.geometry_correction = true;
    s.has_perspective_texturing = true, s.perspective_texturing = true;
    s.has_crt_filter = true, s.crt_filter = 3;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    // turbo_loads would belong before this line but stays unflagged: the writer leaves it out, so
    // it could not come back in the round trip.
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = true;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_skip_launcher = true, s.skip_launcher = true;
    // The quotes, the backslash and the tab have to be escaped in TOML, so the round trip covers
    // escaping as well.
    s.has_player_name = true, s.player_name = "Ren \"the\" Back\\slash\tTab";
    s.has_lobby_url = true, s.lobby_url = "wss://lobby.example/ws";
    s.has_aspect_ratio = true, s.aspect_w = 21, s.aspect_h = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    // The reader moves other depths and intervals to a nearby step, such as 125 to 100 or 10 to 8.
    // 150 and 8 are steps themselves and come back as they are.
    s.has_rewind_depth = true, s.rewind_depth = 150;
    s.has_rewind_interval = true, s.rewind_interval = 8;
    // This is the highest value the reader takes; one more is refused.
    s.has_rewind_pad = true, s.rewind_pad = 2098151;
    s.has_save_state_menu_pad = true, s.save_state_menu_pad = 0;
    s.has_spu_hq = true, s.spu_hq = true;
    s.has_frequency = true, s.frequency = 32040;
    s.has_bios_path = true, s.bios_path = "/bios/scph 1001.bin";
    s.has_disc_path = true, s.disc_path = "/games/disc \"one\".cue";
    s.has_memcard_dir = true, s.memcard_dir = "cards";
    s.has_card1 = true, s.card1 = "cards/a.mcd";
    s.has_card2 = true, s.card2 = "cards/b.mcd";
    s.has_enable1 = true, s.enable1 = false;
    s.has_enable2 = true, s.enable2 = false;
    for (int i = 0; i < CorvaneV4::kSettingsPlayers; ++i) {
        s.has_pad_device[i] = true, s.pad_device[i] = "pad" + std::to_string(i);
        // Players alternate between 1 and 2. Mode 0 is avoided because it is written as analog and
        // would come back as 1.
        s.has_pad_mode[i] = true, s.pad_mode[i] = i % 2 ? 2 : 1;
        // Gives each player a different value, starting at 7, 1007 and 2007, so mixed-up players
        // would be noticed. The shared deadzone below has to equal player 1's 1000 * 0 + 7.
        s.has_pad_deadzone[i] = true, s.pad_deadzone[i] = 1000 * i + 7;
    }
    s.has_deadzone = true, s.deadzone = 7; // player 1's value, as the writer's one line says
    s.has_multitap = true, s.multitap = false;
    s.has_multitap_analog = true, s.multitap_analog = false;
    s.has_language = true, s.language = "ja";
    s.has_timing_mode = true, s.timing_mode = "permissive";
    s.has_extra_early = true, s.extra_early = 60;
    s.has_extra_late = true, s.extra_late = 1;
    return s;
}

// describe() includes parse_failed, so this also requires that an absent file is not reported as a
// failed parse.
TEST_F(UserSettingsTest, MissingEmptyOrUnnamedFileGivesTheDefaults) {
    const std::string defaults = describe(UserSettings{});
    EXPECT_EQ(describe(load_user_settings("absent.toml")), defaults);
    EXPECT_EQ(describe(load_user_settings("")), defaults);
    EXPECT_EQ(describe(load_text("")), defaults);
}

TEST_F(UserSettingsTest, SyntaxErrorDropsEverythingAndSaysSo) {
    // supersampling is valid and stands before the error, so the test would catch a reader that
    // keeps what it had read up to that point.
    UserSettings s = load_text("[video]\nsupersampling = 2\nwindow_width = = 3\n");
    EXPECT_TRUE(s.parse_failed);
    // The flag has just been checked and is the one permitted difference; clearing it lets the
    // rest be compared with the defaults.
    s.parse_failed = false;
    EXPECT_EQ(describe(s), describe(UserSettings{}));
}

TEST_F(UserSettingsTest, UnreadableFileSetsTheFlag) {
    // A directory under the file's name exists but cannot be read as a file. This works without
    // changing permissions, which would not stop a test run as root.
    std::filesystem::create_directories("settings.toml");
    EXPECT_TRUE(load_user_settings("settings.toml").parse_failed);
}

TEST_F(UserSettingsTest, BadKeyIsDroppedAndItsNeighboursRead) {
    // 8 is the right type but out of range, and "44100" is a number given as a string. Both must
    // be dropped alone, with supersampling left at its default of 1.
    UserSettings s = load_text("[video]\nrenderer = \"software\"\nsupersampling = 8\n"
                               "window_width = 800\n[audio]\nfrequency = \"44100\"\n"
                               "spu_hq = true\n");
    EXPECT_FALSE(s.parse_failed);
    EXPECT_TRUE(s.has_renderer);
    EXPECT_EQ(s.renderer, 0);
    EXPECT_FALSE(s.has_supersampling);
    EXPECT_EQ(s.supersampling, 1);
    EXPECT_TRUE(s.has_window_width);
    EXPECT_EQ(s.window_width, 800);
    EXPECT_FALSE(s.has_frequency);
    EXPECT_TRUE(s.has_spu_hq);

    // 2 would be valid as a number, so this shows that quoted numbers are not converted.
    s = load_text("[video]\nsupersampling = \"2\"\nwindow_width = 641\n");
    EXPECT_FALSE(s.has_supersampling);
    EXPECT_EQ(s.window_width, 641);
}

TEST_F(UserSettingsTest, TableNameHoldingAValueIsSkipped) {
    // The file is valid TOML although video is no table, so reading must go on to [audio] without
    // reporting a parse failure.
    UserSettings s = load_text("video = 3\n[audio]\nspu_hq = true\n");
    EXPECT_FALSE(s.parse_failed);
    EXPECT_TRUE(s.has_spu_hq);
    EXPECT_FALSE(s.has_renderer);
}

TEST_F(UserSettingsTest, VideoValuesAreCheckedAndNormalised) {
    struct Case {
        const char* line;
        const char* setting; // the line describe() must show
    };
    // An expected "~" means the value was refused and the default remains; "=" means it was taken,
    // perhaps after adjustment. A depth halfway between steps goes down, as 75 to 50, and an
    // interval of 6 goes to 4, while 14 is closer to 15. Depths outside the steps end at 50 or
    // 200. Names are case-sensitive here, so "ON" and "OpenGL" are refused.
    const Case cases[] = {{"fullscreen = true", "fullscreen=1"},
                          {"fullscreen = false", "fullscreen=0"},
                          {"fullscreen = 7", "fullscreen=0"},
                          {"fullscreen = 2", "fullscreen=2"},
                          {"fullscreen = \"1\"", "fullscreen~0"},
                          {"rewind_depth = 75", "rewind_depth=50"},
                          {"rewind_depth = 125", "rewind_depth=100"},
                          {"rewind_depth = 1000", "rewind_depth=200"},
                          {"rewind_depth = -9", "rewind_depth=50"},
                          {"rewind_interval = 0", "rewind_interval=1"},
                          {"rewind_interval = 10", "rewind_interval=8"},
                          {"rewind_interval = 6", "rewind_interval=4"},
                          {"rewind_interval = 14", "rewind_interval=15"},
                          {"vsync = \"ON\"", "vsync~1"},
                          {"vsync = \"off\"", "vsync=0"},
                          {"vsync = \"vsync\"", "vsync=1"},
                          {"vsync = \"adaptive\"", "vsync=-1"},
                          {"renderer = \"OpenGL\"", "renderer~1"},
                          {"renderer = \"vulkan\"", "renderer=2"},
                          {"texture_filtering = \"bilinear\"", "texture_filtering=1"},
                          {"fmv_filter = \"bicubic\"", "fmv_filter=3"},
                          {"crt_filter = \"composite\"", "crt_filter=2"},
                          {"crt_filter = \"scanlines\"", "crt_filter~0"},
                          {"frame_interpolation_fps = 89", "frame_interpolation_fps~0"},
                          {"frame_interpolation_fps = 90", "frame_interpolation_fps=90"},
                          {"frame_interpolation_fps = 0", "frame_interpolation_fps=0"},
                          {"aspect_ratio = \"16:9\"", "aspect=16:9"},
                          {"aspect_ratio = \"5:4\"", "aspect~4:3"},
                          {"supersampling = 4", "supersampling=4"},
                          {"supersampling = 0", "supersampling~1"},
                          {"window_width = 3841", "window_width~1280"},
                          {"turbo_loads = true", "turbo_loads=1"}};
    for (const Case& c : cases) {
        const std::string all = describe(load_text(std::string("[video]\n") + c.line + "\n"));
        // The added newline makes the value match to its end, so an expected "supersampling=4"
        // would not be satisfied by 40.
        EXPECT_NE(all.find(std::string(c.setting) + "\n"), std::string::npos) << c.line;
    }
}

TEST_F(UserSettingsTest, OtherTablesKeepTheirRanges) {
    // 2098152 and 61 are each one above their limit, and 60 is the limit itself. Empty strings for
    // the name, language and path count as not set. Unlike the video names, the timing mode
    // ignores case and is stored in lower case.
    UserSettings s = load_text("[audio]\nfrequency = 22050\n[hotkeys]\nrewind_pad = 2098152\n"
                               "save_state_menu_pad = 0\n[netplay]\nplayer_name = \"\"\n"
                               "lobby_url = \"ws://x\"\n[vostrel_timing]\nmode = \"Easy\"\n"
                               "extra_early = 61\nextra_late = 60\n[localization]\n"
                               "language = \"\"\n[bios]\npath = \"\"\n[disc]\npath = \"d.cue\"\n");
    EXPECT_FALSE(s.has_frequency);
    EXPECT_FALSE(s.has_rewind_pad);
    EXPECT_TRUE(s.has_save_state_menu_pad);
    EXPECT_EQ(s.save_state_menu_pad, 0);
    EXPECT_FALSE(s.has_player_name);
    EXPECT_EQ(s.lobby_url, "ws://x");
    EXPECT_TRUE(s.has_timing_mode);
    EXPECT_EQ(s.timing_mode, "easy");
    EXPECT_FALSE(s.has_extra_early);
    EXPECT_EQ(s.extra_late, 60);
    EXPECT_FALSE(s.has_language);
    EXPECT_FALSE(s.has_bios_path);
    EXPECT_EQ(s.disc_path, "d.cue");

    // An unusual but accepted rate, in contrast to 22050 above. The large number in the next check
    // is 4294967296 + 44100, so dropping the upper bits leaves exactly 44100.
    EXPECT_EQ(load_text("[audio]\nfrequency = 32040\n").frequency, 32040);
    // Only the low 32 bits of the number count.
    EXPECT_EQ(load_text("[audio]\nfrequency = 4295011396\n").frequency, 44100);
    EXPECT_FALSE(load_text("[vostrel_timing]\nmode = \"fast\"\n").has_timing_mode);
}

TEST_F(UserSettingsTest, ControllerModesAndDeadzones) {
    // Player 2 has both keys, and p2_mode wins over p2_analog. Player 4 has only the older-style
    // boolean, where false means digital (2). "hybrid" is read as analog (1), and mode names
    // ignore case.
    UserSettings s = load_text("[controller]\np2_analog = false\np2_mode = \"analog\"\n"
                               "p3_mode = \"hybrid\"\np4_analog = false\np5_mode = \"DIGITAL\"\n"
                               "p1_device = \"\"\np2_device = \"gamepad0\"\np2_deadzone = 100\n"
                               "deadzone = 5000\np3_deadzone = 40000\n");
    EXPECT_EQ(s.pad_mode[1], 1);
    EXPECT_EQ(s.pad_mode[2], 1);
    EXPECT_EQ(s.pad_mode[3], 2);
    EXPECT_EQ(s.pad_mode[4], 2);
    // Player 1 has no mode key and an empty device, so neither is flagged and the device keeps its
    // default.
    EXPECT_FALSE(s.has_pad_mode[0]);
    EXPECT_FALSE(s.has_pad_device[0]);
    EXPECT_EQ(s.pad_device[0], "keyboard");
    EXPECT_EQ(s.pad_device[1], "gamepad0");
    EXPECT_TRUE(s.has_deadzone);
    // The shared 5000 fills in for each player without a usable value of their own. Player 2 keeps
    // 100, while player 3's 40000 is out of range and falls back to 5000.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(s.has_pad_deadzone[i]) << i;
        EXPECT_EQ(s.pad_deadzone[i], i == 1 ? 100 : 5000) << i;
    }
}

TEST_F(UserSettingsTest, NothingFlaggedWritesOnlyTheSkeleton) {
    // The comparison is byte for byte, so any change to the header text or the blank lines has to
    // be repeated here.
    ASSERT_TRUE(save_user_settings("settings.toml", UserSettings{}));
    EXPECT_EQ(read_file_bytes("settings.toml"),
              "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n"
              "\n[video]\n\n[audio]\n");
}

TEST_F(UserSettingsTest, RoundTripKeepsEveryWrittenSetting) {
    const UserSettings original = everything_set();
    // The directories do not exist yet, so saving has to create them.
    ASSERT_TRUE(save_user_settings("nested/dir/settings.toml", original));
    EXPECT_EQ(describe(load_user_settings("nested/dir/settings.toml")), describe(original));
    EXPECT_EQ(interrupted_temporary("nested/dir/settings.toml"), "") << "no temporary is left";
}

TEST_F(UserSettingsTest, WriterNormalisesWhatTheReaderWouldNot) {
    UserSettings s;
    // The writer folds several states into fewer, so this record cannot come back unchanged. The
    // text is checked first and the reloaded record second.
    s.has_pad_mode[0] = true, s.pad_mode[0] = 0; // hybrid goes out as analog
    s.has_deadzone = true, s.deadzone = 900;     // shared value fills every player on reading
    s.has_player_name = true;                    // flagged but empty: no [netplay] at all
    s.has_turbo_loads = true, s.turbo_loads = true;
    s.has_vsync = true, s.vsync = 0;
    s.has_bios_path = true, s.bios_path = "C:\\bios\\scph1001.bin";
    ASSERT_TRUE(save_user_settings("settings.toml", s));
    const std::string text = read_file_bytes("settings.toml");
    // The runs of spaces are the writer's column alignment and part of the match.
    EXPECT_NE(text.find("p1_mode   = \"analog\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("vsync             = \"immediate\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[bios]\npath = \"C:/bios/scph1001.bin\"\n"), std::string::npos);
    // Searching for the bare word rules out the table header as well as its keys.
    EXPECT_EQ(text.find("netplay"), std::string::npos);
    EXPECT_EQ(text.find("turbo"), std::string::npos);

    UserSettings back = load_user_settings("settings.toml");
    EXPECT_EQ(back.pad_mode[0], 1);
    EXPECT_FALSE(back.has_player_name);
    EXPECT_FALSE(back.has_turbo_loads);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(back.pad_deadzone[i], 900) << i;
}

// The old content must survive a save that fails partway, which requires the new text to go to a
// temporary file and replace the old one only when complete.
TEST_F(UserSettingsTest, UnopenableDestinationFailsAndKeepsTheOldFile) {
    write_file("settings.toml", "old");
    {
        // The guard lives only inside this block, so it is gone before the checks read the files.
        // Eight bytes do not even hold the writer's first comment line, so the write cannot
        // finish.
        const FileWriteLimit full(8); // the disk fills up during the write
        EXPECT_FALSE(save_user_settings("settings.toml", everything_set()));
    }
    EXPECT_EQ(read_file_bytes("settings.toml"), "old");
    EXPECT_EQ(interrupted_temporary("settings.toml"), "") << "no temporary is left";
}

TEST_F(UserSettingsTest, CrashBetweenWriteAndRenameKeepsThePreviousFile) {
    // The earlier file is the bare skeleton without a [controller] table, so finding that table
    // later proves the text came from the interrupted save.
    ASSERT_TRUE(save_user_settings("settings.toml", UserSettings{}));
    const std::string before = read_file_bytes("settings.toml");
    // EXPECT_EXIT runs the block in a child process, so the kill does not end the test run.
    // SIGKILL cannot be caught, so no cleanup code gets a chance to remove the temporary file. If
    // the save returned without reaching a rename, _Exit(0) would end the child normally and the
    // expected signal would be missing, failing the test.
    EXPECT_EXIT(
        {
            die_at_next_rename();
            save_user_settings("settings.toml", everything_set());
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // The child shares the temporary directory, so the parent sees exactly what the killed save
    // left on disk.
    EXPECT_EQ(read_file_bytes("settings.toml"), before);
    // The interrupted write had got as far as its temporary file.
    EXPECT_NE(interrupted_temporary("settings.toml").find("[controller]"), std::string::npos);
    // The leftover temporary file must not disturb later loading of the real one.
    EXPECT_FALSE(load_user_settings("settings.toml").parse_failed);
}

} // namespace
