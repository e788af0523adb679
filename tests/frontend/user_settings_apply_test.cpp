#include "config/game_options_store.h"
#include "frontend/command_line.h"
#include "frontend/mods_commit.h"
#include "frontend/project_config_apply.h"
#include "frontend/user_settings_apply.h"
#include "tests/frontend/startup_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kSettingsGame[] =
    "id = \"SLUS-00001\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010100\"\n"
    "text_size = \"0x1000\"\n";

class SettingsChain : public StartupTest {
  protected:
    // Runs the layers in start-up order: project file, settings.toml, the mod-owned resets, the
    // environment, then the command line's second pass. Returns standard output.
    std::string run(const std::string& project_tables, const std::string& settings,
                    const std::map<std::string, std::string>& env = {},
                    std::vector<const char*> args = {}) {
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        args.insert(args.begin(), "corvane");
        PsxNetplayConfig net;
        psx_netplay_config_defaults(&net);
        EXPECT_EQ(
            parse_command_line(static_cast<int>(args.size()), args.data(), options, net).status,
            CommandLineStatus::run);
        testing::internal::CaptureStdout();
        apply_project_config(write_project(kSettingsGame, project_tables), "corvane", project);
        write_file("exe/settings.toml", settings);
        const CorvaneV4::UserSettings u =
            read_user_settings_at_startup(dir() / "exe/settings.toml");
        session = session_from_project(project, options);
        apply_user_settings(u, project, options, session);
        apply_mod_owned_resets();
        apply_settings_env_overrides();
        reapply_command_line(options, dir() / "exe", session);
        return testing::internal::GetCapturedStdout();
    }
    StartupOptions options;
    ProjectValues project;
    SessionValues session;
};

// Each row sets one value in several layers; the last layer that names it wins, except where a
// mod owns the feature.
TEST_F(SettingsChain, PrecedenceOfTheLayers) {
    using Env = std::map<std::string, std::string>;
    const struct {
        const char* what;
        const char* project;  // game.toml tables
        const char* settings; // settings.toml
        Env env;
        std::vector<const char*> args;
        std::function<long()> value;
        long expected;
    } rows[] = {
        {"renderer: file",
         "[video]\nrenderer = \"software\"\n",
         "",
         {},
         {},
         [] { return g_video_renderer; },
         0},
        {"renderer: settings over file",
         "[video]\nrenderer = \"software\"\n",
         "[video]\nrenderer = \"opengl\"\n",
         {},
         {},
         [] { return g_video_renderer; },
         1},
        {"renderer: command line over settings",
         "",
         "[video]\nrenderer = \"opengl\"\n",
         {},
         {"--renderer", "software"},
         [] { return g_video_renderer; },
         0},
        {"renderer: vulkan not offered",
         "",
         "[video]\nrenderer = \"vulkan\"\n",
         {},
         {},
         [] { return g_video_renderer; },
         1},
        {"renderer: vulkan offered",
         "[video]\noffer_vulkan = true\n",
         "[video]\nrenderer = \"vulkan\"\n",
         {},
         {},
         [] { return g_video_renderer; },
         2},
        {"supersampling: settings over file",
         "[video]\nsupersampling = 2\n",
         "[video]\nsupersampling = 3\n",
         {},
         {},
         [] { return g_video_scale; },
         3},
        {"vsync: settings over file",
         "[video]\nvsync = \"on\"\n",
         "[video]\nvsync = \"off\"\n",
         {},
         {},
         [] { return g_video_vsync; },
         0},
        {"vsync: environment over settings",
         "",
         "[video]\nvsync = \"off\"\n",
         {{"PSX_VSYNC", "-1"}},
         {},
         [] { return g_video_vsync; },
         -1},
        {"low latency: environment over settings",
         "[video]\nlow_latency_input = false\n",
         "[video]\nlow_latency_input = true\n",
         {{"PSX_LOW_LATENCY_INPUT", "0"}},
         {},
         [] { return g_low_latency_input; },
         0},
        {"low latency: empty environment value keeps the setting (on by default)",
         "",
         "",
         {{"PSX_LOW_LATENCY_INPUT", ""}},
         {},
         [] { return g_low_latency_input; },
         1},
        {"smooth 60: environment only",
         "",
         "",
         {{"PSX_SMOOTH_60FPS", "2"}},
         {},
         [] { return g_smooth_60fps; },
         1},
        {"skip fmv: mod-owned",
         "[video]\nauto_skip_fmv = true\n",
         "",
         {},
         {},
         [] { return g_auto_skip_fmv; },
         0},
        {"skip fmv: mod-owned over settings",
         "",
         "[video]\nauto_skip_fmv = true\n",
         {},
         {},
         [] { return g_auto_skip_fmv; },
         0},
        {"interpolation: mod-owned",
         "",
         "[video]\nframe_interpolation = true\n",
         {},
         {},
         [] { return g_frame_interpolation; },
         0},
        {"interpolation: environment after the reset",
         "",
         "[video]\nframe_interpolation = true\n",
         {{"PSX_FRAME_INTERPOLATION", "1"}},
         {},
         [] { return g_frame_interpolation; },
         1},
        {"interpolation rate: mod-owned",
         "",
         "[video]\nframe_interpolation_fps = 120\n",
         {},
         {},
         [] { return g_frame_interpolation_fps; },
         0},
        {"interpolation rate: 60 from the environment is refused",
         "",
         "",
         {{"PSX_FRAME_INTERPOLATION_FPS", "60"}},
         {},
         [] { return g_frame_interpolation_fps; },
         0},
        {"interpolation rate: 120 from the environment",
         "",
         "",
         {{"PSX_FRAME_INTERPOLATION_FPS", "120"}},
         {},
         [] { return g_frame_interpolation_fps; },
         120},
        {"interpolation rate: negative refused",
         "",
         "",
         {{"PSX_FRAME_INTERPOLATION_FPS", "-5"}},
         {},
         [] { return g_frame_interpolation_fps; },
         0},
        {"aspect: settings clamped to 4:3",
         "",
         "[video]\naspect_ratio = \"16:9\"\n",
         {},
         {},
         [] { return g_video_aspect_num * 100 + g_video_aspect_den; },
         403},
        {"aspect: file clamped to 4:3",
         "[video]\naspect_ratio = \"21:9\"\n",
         "",
         {},
         {},
         [] { return g_video_aspect_num * 100 + g_video_aspect_den; },
         403},
        {"rewind pad: 50 refused",
         "",
         "[hotkeys]\nrewind_pad = 50\n",
         {},
         {},
         [] { return g_hotkey_pad_rewind; },
         1272},
        {"rewind pad: 0 unbound",
         "",
         "[hotkeys]\nrewind_pad = 0\n",
         {},
         {},
         [] { return g_hotkey_pad_rewind; },
         0},
        {"rewind pad: 105 stick",
         "",
         "[hotkeys]\nrewind_pad = 105\n",
         {},
         {},
         [] { return g_hotkey_pad_rewind; },
         105},
        {"rewind pad: 1000 refused",
         "",
         "[hotkeys]\nrewind_pad = 1000\n",
         {},
         {},
         [] { return g_hotkey_pad_rewind; },
         1272},
        {"rewind pad: 1001 chord",
         "",
         "[hotkeys]\nrewind_pad = 1001\n",
         {},
         {},
         [] { return g_hotkey_pad_rewind; },
         1001},
        {"menu pad: 27 refused",
         "",
         "[hotkeys]\nsave_state_menu_pad = 27\n",
         {},
         {},
         [] { return g_hotkey_pad_save_state_menu; },
         2040},
        {"menu pad: 26 button",
         "",
         "[hotkeys]\nsave_state_menu_pad = 26\n",
         {},
         {},
         [] { return g_hotkey_pad_save_state_menu; },
         26},
        {"window width: explicit",
         "",
         "[video]\nwindow_width = 1600\n",
         {},
         {},
         [] { return g_video_win_w + (g_video_win_w_explicit ? 1 : 0); },
         1601},
        {"pad mode: settings over file",
         "[controller]\np1_mode = \"digital\"\n",
         "[controller]\np1_mode = \"analog\"\n",
         {},
         {},
         [this] { return session.pad_mode[0]; },
         1},
        {"pad mode: a locked project wins",
         "[controller]\np1_mode = \"digital\"\nlock_mode = true\n",
         "[controller]\np1_mode = \"analog\"\n",
         {},
         {},
         [this] { return session.pad_mode[0]; },
         2},
        {"deadzone: project when the file names none",
         "[controller]\ndeadzone = 1000\n",
         "",
         {},
         {},
         [this] { return session.deadzone[1]; },
         1000},
        {"deadzone: settings over project",
         "[controller]\ndeadzone = 1000\n",
         "[controller]\np2_deadzone = 2000\n",
         {},
         {},
         [this] { return session.deadzone[1]; },
         2000},
        {"fast boot: settings over file",
         "[runtime]\nfast_boot = true\n",
         "[video]\nfast_boot = false\n",
         {},
         {},
         [this] { return long(session.fast_boot); },
         0},
        {"fast boot: file when settings are silent",
         "[runtime]\nfast_boot = true\n",
         "",
         {},
         {},
         [this] { return long(session.fast_boot); },
         1},
        {"memory card 1: enabled unless the file says no",
         "",
         "[memcard]\nenable1 = false\n",
         {},
         {},
         [this] { return session.card_enabled[0] * 10 + session.card_enabled[1]; },
         1},
        {"multitap analog: settings over file",
         "[controller]\nmultitap_analog = false\n",
         "[controller]\nmultitap_analog = true\n",
         {},
         {},
         [this] { return long(session.multitap_analog); },
         1},
        {"multitap analog: forced off by digital lock",
         "[controller]\np1_mode = \"digital\"\np2_mode = \"digital\"\nlock_mode = true\n",
         "[controller]\nmultitap_analog = true\n",
         {},
         {},
         [this] { return long(session.multitap_analog); },
         0},
        {"skip launcher: only when true",
         "",
         "[launcher]\nskip_launcher = false\n",
         {},
         {},
         [this] { return long(session.skip_launcher); },
         0},
        {"skip launcher: true",
         "",
         "[launcher]\nskip_launcher = true\n",
         {},
         {},
         [this] { return long(session.skip_launcher); },
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        reset();
        options = StartupOptions();
        project = ProjectValues();
        run(row.project, row.settings, row.env, row.args);
        EXPECT_EQ(row.value(), row.expected);
    }
}

TEST_F(SettingsChain, PathsAndTextsFollowTheSameOrder) {
    run("[runtime]\nwindow_title = \"Project Title\"\nmemcard_dir = \"cards\"\n",
        "[bios]\npath = \"settings.bin\"\n[disc]\npath = \"settings.cue\"\n"
        "[memcard]\ndir = \"/elsewhere\"\ncard1 = \"/x/one.mcd\"\n[localization]\nlanguage = "
        "\"fr\"\n",
        {}, {"--bios", "cli.bin", "--window-title", "CLI Title", "--memcard-dir", "cli-cards"});
    EXPECT_EQ(session.bios_path, "cli.bin"); // the command line's BIOS beats the file's
    EXPECT_TRUE(session.bios_selected);
    ASSERT_TRUE(session.disc_path);
    EXPECT_EQ(*session.disc_path, std::filesystem::absolute("settings.cue")); // launch form
    EXPECT_EQ(session.window_title, "CLI Title");
    ASSERT_TRUE(session.memcard_dir);
    EXPECT_EQ(*session.memcard_dir, dir() / "exe/cli-cards");
    EXPECT_TRUE(session.card[0].empty()); // looked for in the new folder
    EXPECT_EQ(session.language, "fr");

    reset();
    options = StartupOptions();
    project = ProjectValues();
    run("[runtime]\nwindow_title = \"Project Title\"\n",
        "[bios]\npath = \"settings.bin\"\n[memcard]\ndir = \"/elsewhere\"\n", {},
        {"--disc", "cli.cue"});
    EXPECT_EQ(session.bios_path, "settings.bin");
    EXPECT_TRUE(session.bios_selected);
    EXPECT_EQ(*session.disc_path, "cli.cue");
    EXPECT_EQ(session.window_title, "Project Title");
    EXPECT_EQ(*session.memcard_dir, "/elsewhere");
}

TEST_F(SettingsChain, ResetsAndFallbacksSayWhatTheyDid) {
    const std::string out =
        run("[video]\nauto_skip_fmv = true\nframe_interpolation = true\n",
            "[video]\naspect_ratio = \"16:9\"\nrenderer = \"vulkan\"\nturbo_loads = true\n");
    EXPECT_NE(out.find("corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings "
                       "value\n"),
              std::string::npos);
    EXPECT_NE(out.find("corvane: Frame interpolation is mod-owned for this title; ignoring the "
                       "legacy Settings value\n"),
              std::string::npos);
    EXPECT_NE(out.find("corvane: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> "
                       "4:3\n"),
              std::string::npos);
    EXPECT_NE(out.find("corvane: settings requested Vulkan, but this game does not offer Vulkan "
                       "in the launcher; using OpenGL.\n"),
              std::string::npos);
    EXPECT_NE(out.find("corvane: settings.toml [video] turbo_loads = true is DEPRECATED"),
              std::string::npos);
    EXPECT_EQ(out.find("Turbo loads is mod-owned"), std::string::npos);
}

class SettingsFile : public StartupTest {};

TEST_F(SettingsFile, ABrokenFileIsQuarantinedAndNothingOfItApplies) {
    write_file("settings.toml.bad", "older broken file");
    write_file("settings.toml", "[video]\nrenderer = \"software\"\nsupersampling = \n");
    g_headless = true;
    testing::internal::CaptureStderr();
    const CorvaneV4::UserSettings u = read_user_settings_at_startup(dir() / "settings.toml");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(u.parse_failed);
    EXPECT_FALSE(u.has_renderer);
    EXPECT_FALSE(fs::exists(dir() / "settings.toml"));
    EXPECT_EQ(read_file_bytes(dir() / "settings.toml.bad"),
              "[video]\nrenderer = \"software\"\nsupersampling = \n");
    EXPECT_EQ(read_file_bytes(dir() / "settings.toml.bad.1"), "older broken file")
        << "the file set aside before is kept";
    EXPECT_EQ(err, "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings "
                   "in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n"
                   "The broken file was preserved as:\n" +
                       (dir() / "settings.toml.bad").string() +
                       "\n\nFix the syntax error and restore the file, or set your options again "
                       "from the launcher (a fresh settings.toml will be written).\n\nThe reader "
                       "said: [error] toml::parse_key_value_pair: missing value after key-value "
                       "separator '='\n");
}

// Every broken file is kept, newest first, up to five; the oldest beyond that goes.
TEST_F(SettingsFile, BrokenFilesAreKeptNumberedUpToABound) {
    g_headless = true;
    for (int n = 1; n <= 7; ++n) {
        write_file("settings.toml", "[video\nbroken = " + std::to_string(n) + "\n");
        testing::internal::CaptureStderr();
        EXPECT_TRUE(read_user_settings_at_startup(dir() / "settings.toml").parse_failed);
        testing::internal::GetCapturedStderr();
    }
    const struct {
        const char* name;
        int holds; // which broken file, 0: none
    } kept[] = {{"settings.toml.bad", 7},   {"settings.toml.bad.1", 6}, {"settings.toml.bad.2", 5},
                {"settings.toml.bad.3", 4}, {"settings.toml.bad.4", 3}, {"settings.toml.bad.5", 0}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.name);
        if (k.holds == 0) {
            EXPECT_FALSE(fs::exists(dir() / k.name));
        } else {
            EXPECT_EQ(read_file_bytes(dir() / k.name),
                      "[video\nbroken = " + std::to_string(k.holds) + "\n");
        }
    }
    EXPECT_FALSE(fs::exists(dir() / "settings.toml"));
}

TEST_F(SettingsFile, AMissingFileIsNoError) {
    testing::internal::CaptureStderr();
    const CorvaneV4::UserSettings u = read_user_settings_at_startup(dir() / "settings.toml");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(u.parse_failed);
    EXPECT_FALSE(fs::exists(dir() / "settings.toml.bad"));
}

TEST_F(SettingsFile, MemcardDirOptionResolvesBelowTheExecutable) {
    const fs::path exe = dir() / "exe";
    const struct {
        const char* value;
        fs::path expected;
    } cases[] = {
        {"cards", exe / "cards"},
        {"./a/../cards", exe / "cards"},
        {"/abs/cards", "/abs/cards"},
        {"//server/share", "//server/share"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memcard_dir_from_option(c.value, exe), c.expected) << c.value;

    SessionValues s;
    s.card[0] = "/x/1.mcd";
    s.card[1] = "/x/2.mcd";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(apply_memcard_dir_option("deep/cards", exe, s, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: CLI writable-state directory = " + (exe / "deep/cards").string() + "\n");
    EXPECT_TRUE(fs::is_directory(exe / "deep/cards"));
    EXPECT_TRUE(s.card[0].empty() && s.card[1].empty());

    write_file("exe/blocker", "a file where the folder should go");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_memcard_dir_option("blocker/cards", exe, s, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corvane: cannot create --memcard-dir " +
                                                          (exe / "blocker/cards").string() + ": "),
              std::string::npos);
}

TEST_F(SettingsFile, GameOptionsArmTheOptionsFileOfTheGameId) {
    write_file("proj/game_options.toml",
               "[[option]]\nname = \"difficulty\"\naddr = \"0x800A0000\"\nsize = 1\nmax = 3\n");
    for (const auto& [id, file] :
         {std::pair{"SLUS-00001", "SLUS-00001.options"}, std::pair{"", "game.options"}}) {
        testing::internal::CaptureStdout();
        arm_game_options(dir() / "proj/game.toml", dir() / "state", id);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "corvane: game options persistence armed (1 field(s)) -> " +
                      (dir() / "state" / file).string() + "\n");
    }
    write_file("proj/game_options.toml", "[[option]\n");
    testing::internal::CaptureStderr();
    arm_game_options(dir() / "proj/game.toml", dir() / "state", "X");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corvane: game_options.toml ignored: "),
              std::string::npos);
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

} // namespace
