#include "frontend/launcher_flow.h"
#include "frontend/mods_commit.h"
#include "frontend/overlay_worker_thread.h"
#include "frontend/project_config_apply.h"
#include "input/sio.h"
#include "tests/frontend/sine_measure.h"
#include "tests/frontend/startup_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

namespace fs = std::filesystem;

// The tables and keys of a TOML file as Python's own parser reads them, "table.key" sorted,
// one a line.
std::string toml_keys_by_python(const fs::path& file) {
    const std::string command =
        std::string(CORVANE_PYTHON) +
        " -c 'import sys, tomllib\n"
        "d = tomllib.load(open(sys.argv[1], \"rb\"))\n"
        "print(\"\\n\".join(sorted(t + \".\" + k for t in d for k in d[t])))' " +
        file.string();
    return command_output(command);
}

class LauncherResults : public StartupTest {
  protected:
    void SetUp() override {
        StartupTest::SetUp();
        fs::create_directories(dir() / "exe");
        context.argv0 = "corvane";
        context.config_dir = dir() / "exe";
        context.netplay = &netplay;
        psx_netplay_config_defaults(&netplay);
        session.device[0] = "keyboard";
        session.device[1] = "none";
        project.languages = {{"en", "English"}, {"ja", "Japanese"}};
    }
    // What the launcher's record holds after a PLAY that changed nothing the host reads back.
    static void launcher_defaults(RecompLauncherCSettings& r) {
        std::memset(&r, 0, sizeof r);
        r.fmv_filter = 1;
        r.player_source[0] = 1;
        r.pad_mode[0] = r.pad_mode[1] = 1;
        r.deadzone_pct[0] = r.deadzone_pct[1] = 10;
        r.window_width = 1280;
        r.renderer = r.supersampling = 1;
        r.frequency = 44100;
        r.rewind_depth = 50;
        r.rewind_interval = 15;
        r.assist_pad_bind[0] = 1272;
        r.assist_pad_bind[1] = 2040;
        r.volume = 100;
        r.memcard_enabled[0] = r.memcard_enabled[1] = 1;
        r.multitap = r.multitap_analog = 1;
    }
    template <size_t N> static void put(char (&field)[N], const std::string& text) {
        std::snprintf(field, N, "%s", text.c_str());
    }
    LauncherOutcome act(LauncherResult result) {
        LauncherRun run;
        run.result = result;
        if (result == kLauncherPlay || result == kLauncherRelaunch)
            run.chosen = std::make_unique<RecompLauncherCSettings>(answer);
        run.disc = disc;
        testing::internal::CaptureStdout();
        const LauncherOutcome o = act_on_launcher_result(run, project, context, session, worker);
        out = testing::internal::GetCapturedStdout();
        return o;
    }
    std::string saved() const { return read_file_bytes(dir() / "exe/settings.toml"); }

    // Large: the fixture is on the heap, the record with it.
    RecompLauncherCSettings answer = [] {
        RecompLauncherCSettings r;
        launcher_defaults(r);
        return r;
    }();
    std::string disc;
    ProjectValues project;
    SessionValues session;
    LauncherCopyBackContext context;
    PsxNetplayConfig netplay{};
    OverlayWorkerThread worker;
    std::string out;
};

TEST_F(LauncherResults, EachResultLeavesGoesOnOrTakesTheAnswer) {
    const struct {
        int result; // as the launcher returned it
        bool go_on;
        int exit_code;
        const char* line; // printed on standard output; null: nothing
        bool saves;
    } cases[] = {
        {kLauncherClosed, false, 0, "corvane: launcher closed; exiting.\n", false},
        {kLauncherRelaunch, false, 1, "corvane: relaunch after generate/rebuild\n", false},
        {kLauncherNoWindow, true, 0, nullptr, false},
        {7, true, 0, nullptr, false},
        {-1, true, 0, nullptr, false},
        {kLauncherPlay, true, 0, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        fs::remove(dir() / "exe/settings.toml");
        const LauncherOutcome o = act(launcher_result_from_code(c.result));
        EXPECT_EQ(o.go_on, c.go_on);
        if (!o.go_on) {
            EXPECT_EQ(o.exit_code, c.exit_code);
        }
        EXPECT_EQ(out, c.line ? c.line : "");
        EXPECT_EQ(fs::exists(dir() / "exe/settings.toml"), c.saves);
    }
}

TEST_F(LauncherResults, PlayCopiesTheChoicesBackAndSavesThem) {
    answer.aspect = 2;
    answer.deadzone_pct[0] = 10;
    answer.deadzone_pct[1] = 100;
    answer.fmv_filter = 4;
    answer.texture_filtering = 5;
    answer.rewind_depth = 0;
    answer.rewind_interval = -3;
    answer.assist_pad_bind[0] = 50;
    answer.assist_pad_bind[1] = 1001;
    answer.renderer = 0;
    answer.volume = 140;
    answer.language = 1;
    answer.auto_skip_fmv = answer.turbo_loads = 1;
    put(answer.memcard_path[1], "/cards/two.mcd");
    disc = "/discs/game.cue";
    act(kLauncherPlay);

    EXPECT_EQ(g_video_aspect_num, 21);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_EQ(session.deadzone[0], 3276); // 10 percent of the axis, truncated
    EXPECT_EQ(session.deadzone[1], 32767);
    EXPECT_EQ(session.controller_deadzone, 3276);
    EXPECT_EQ(g_video_fmv_filter, 3);
    EXPECT_EQ(g_video_texfilter, 1);
    EXPECT_EQ(g_rewind_depth, 50);
    EXPECT_EQ(g_rewind_interval, 15);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 1001);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_EQ(session.language, "ja");
    EXPECT_EQ(g_auto_skip_fmv, 0);
    EXPECT_EQ(g_turbo_loads_enabled, 0);
    EXPECT_EQ(session.card[1], "/cards/two.mcd");
    ASSERT_TRUE(session.disc_path);
    EXPECT_EQ(*session.disc_path, "/discs/game.cue");
    EXPECT_EQ(read_file_bytes(dir() / "exe/disc.cfg"), "/discs/game.cue\n");
    // No BIOS chosen: the shipped one, remembered as none.
    EXPECT_EQ(session.bios_path, "bios/corvane_bios.bin");
    EXPECT_FALSE(session.bios_selected);
    EXPECT_EQ(read_file_bytes(dir() / "exe/bios.cfg"), "\n");

    const CorvaneV4::UserSettings back = CorvaneV4::load_user_settings(dir() / "exe/settings.toml");
    EXPECT_TRUE(back.has_aspect_ratio);
    EXPECT_EQ(back.aspect_w * 100 + back.aspect_h, 2109);
    EXPECT_EQ(back.pad_deadzone[0], 3276);
    EXPECT_EQ(back.language, "ja");
    // Exactly the keys the session owns and the launcher answered; nothing a mod owns now.
    EXPECT_EQ(toml_keys_by_python(dir() / "exe/settings.toml"),
              "audio.frequency\naudio.spu_hq\n"
              "controller.deadzone\ncontroller.multitap\ncontroller.multitap_analog\n"
              "controller.p1_deadzone\ncontroller.p1_device\ncontroller.p1_mode\n"
              "controller.p2_deadzone\ncontroller.p2_device\ncontroller.p2_mode\n"
              "disc.path\n"
              "hotkeys.rewind_pad\nhotkeys.save_state_menu_pad\n"
              "launcher.skip_launcher\n"
              "localization.language\n"
              "memcard.card2\nmemcard.enable1\nmemcard.enable2\n"
              "video.antialiasing\nvideo.aspect_ratio\nvideo.bios_hle\nvideo.crt_filter\n"
              "video.fast_boot\nvideo.fmv_filter\nvideo.frame_interpolation\n"
              "video.frame_interpolation_fps\nvideo.fullscreen\nvideo.geometry_correction\n"
              "video.perspective_texturing\nvideo.renderer\nvideo.rewind_depth\n"
              "video.rewind_interval\nvideo.supersampling\nvideo.texture_filtering\n"
              "video.window_width\n");
    const std::string text = saved();
    EXPECT_NE(text.find("21:9"), std::string::npos);
    for (const char* gone : {"vsync", "low_latency_input", "auto_skip_fmv", "turbo_loads"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
}

// The launcher has no page for switches: its save keeps the player's [switches] table, the
// keys the store refuses included, and rewrites everything else.
TEST_F(LauncherResults, PlayKeepsTheSwitchesTableOfTheSettingsFile) {
    write_file("exe/settings.toml", "[video]\nrenderer = \"vulkan\"\n[switches]\n"
                                    "PSX_LANG = \"fr\"\nPSX_HEADLESS = \"yes\"\n"
                                    "PSX_REWIND_INTERVAL = 8\n");
    answer.renderer = 0;
    act(kLauncherPlay);
    const std::string keys = toml_keys_by_python(dir() / "exe/settings.toml");
    EXPECT_NE(keys.find("switches.PSX_HEADLESS\nswitches.PSX_LANG\nswitches.PSX_REWIND_INTERVAL\n"),
              std::string::npos)
        << keys;
    const CorvaneV4::UserSettings back = CorvaneV4::load_user_settings(dir() / "exe/settings.toml");
    EXPECT_EQ(back.renderer, 0);
    const std::vector<std::pair<std::string, std::string>> table = {
        {"PSX_HEADLESS", "\"yes\""}, {"PSX_LANG", "\"fr\""}, {"PSX_REWIND_INTERVAL", "8"}};
    EXPECT_EQ(back.switches, table);
}

TEST_F(LauncherResults, PlayerDevicesFromTheLaunchersKinds) {
    const struct {
        int kind;
        const char* guid;
        const char* before;
        const char* device;
        int mode;
    } cases[] = {
        {0, "", "keyboard", "none", 1},
        {1, "", "pad-a", "keyboard", 2}, // a keyboard has no sticks
        {2, "03000000de280000", "keyboard", "03000000de280000", 1},
        {2, "", "pad-a", "pad-a", 1},
        {2, "", " Keyboard ", "gamepad", 1},
        {2, "", "", "gamepad", 1},
        {2, "", "NONE", "gamepad", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.before);
        session.device[1] = c.before;
        answer.player_source[1] = c.kind;
        put(answer.pad_guid[1], c.guid);
        answer.pad_mode[1] = 1;
        act(kLauncherPlay);
        EXPECT_EQ(session.device[1], c.device);
        EXPECT_EQ(session.pad_mode[1], c.mode);
    }
}

TEST_F(LauncherResults, BiosChoiceIsRememberedInCanonicalForm) {
    write_file("bios/SCPH1001.BIN", std::string(512 * 1024, '\0'));
    put(answer.bios_path, (dir() / "bios/../bios/SCPH1001.BIN").string());
    act(kLauncherPlay);
    EXPECT_EQ(session.bios_path, (dir() / "bios/SCPH1001.BIN").string());
    EXPECT_TRUE(session.bios_selected);
    EXPECT_EQ(read_file_bytes(dir() / "exe/bios.cfg"),
              (dir() / "bios/SCPH1001.BIN").string() + "\n");

    put(answer.bios_path, "/no/such/bios.bin");
    act(kLauncherPlay);
    EXPECT_EQ(session.bios_path, "/no/such/bios.bin");
    EXPECT_TRUE(session.bios_selected);
}

// Values of the command line serve the session PLAY starts and never reach the player's files:
// the BIOS --bios named (left as the launcher showed it, or none the player could choose) and
// the --memcard-dir folder. A BIOS the player picked in the launcher is theirs and is kept.
TEST_F(LauncherResults, PlaySavesOnlyWhatThePlayerChoseNotTheCommandLine) {
    write_file("bios/mine.bin", std::string(512 * 1024, '\0'));
    write_file("bios/other.bin", std::string(512 * 1024, '\1'));
    write_file("exe/settings.toml", "[memcard]\ndir = \"/kept/cards\"\n");
    const std::string given = (dir() / "bios/mine.bin").string();
    const struct {
        const char* name;
        std::string answered; // the launcher's BIOS
        std::string session_bios;
        bool saved; // the BIOS reaches bios.cfg and settings.toml
    } cases[] = {
        {"shown as given", given, given, false},
        {"none to choose", "", given, false},
        {"another picked", (dir() / "bios/other.bin").string(), (dir() / "bios/other.bin").string(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir() / "exe/bios.cfg");
        session.bios_path = given;
        session.bios_selected = true;
        session.memcard_dir = dir() / "one-off-cards";
        context.command_line_bios = &given;
        put(answer.bios_path, c.answered);
        act(kLauncherPlay);
        EXPECT_EQ(session.bios_path, c.session_bios);
        EXPECT_TRUE(session.bios_selected);
        EXPECT_EQ(fs::exists(dir() / "exe/bios.cfg"), c.saved);
        const CorvaneV4::UserSettings back =
            CorvaneV4::load_user_settings(dir() / "exe/settings.toml");
        EXPECT_EQ(back.has_bios_path, c.saved);
        EXPECT_TRUE(back.has_memcard_dir);
        EXPECT_EQ(back.memcard_dir, "/kept/cards");
    }
}

TEST_F(LauncherResults, MultitapAnalogStaysOffUnderADigitalLock) {
    answer.multitap_analog = 1;
    session.multitap_analog_locked = true;
    act(kLauncherPlay);
    EXPECT_FALSE(session.multitap_analog);
    EXPECT_FALSE(sio_get_multitap_analog()); // the pad port was told too
    session.multitap_analog_locked = false;
    act(kLauncherPlay);
    EXPECT_TRUE(session.multitap_analog);
    EXPECT_TRUE(sio_get_multitap_analog());
}

// Play stores the multitap choice in the project file by changing that one line.
TEST_F(LauncherResults, PlayStoresTheMultitapChoiceInTheProjectFile) {
    const fs::path toml = dir() / "game.toml";
    write_file("game.toml", "# my game\r\n[game]\r\nname = \"x\"\r\n\r\n[controller]\r\n"
                            "multitap_analog=true # old\r\nplayers = 2\r\n");
    const std::string project_file = toml.string();
    context.project_file = project_file.c_str();
    answer.multitap_analog = 0;
    act(kLauncherPlay);
    EXPECT_EQ(read_file_bytes(toml), "# my game\n[game]\nname = \"x\"\n\n[controller]\n"
                                     "multitap_analog = false\nplayers = 2\n");
    EXPECT_EQ(toml_keys_by_python(toml),
              "controller.multitap_analog\ncontroller.players\ngame.name\n");
}

TEST_F(LauncherResults, ANetplayRequestEnablesNetplay) {
    RecompLauncherCNetplayRequest& q = answer.netplay_request;
    q.active = 1;
    q.slot = 1;
    q.mask = 0x3;
    std::memset(q.bind, 'b', sizeof q.bind); // no NUL: read to the field's end
    put(q.peer, "10.0.0.2:7777");
    q.session = 42;
    // The unnamed words: input player; delay and prediction; two transport flags; then the
    // rollback flag.
    q.reserved0 = 2;
    q.reserved1[0] = 3;
    q.reserved1[1] = 5;
    q.reserved2[0] = 7;
    q.reserved2[1] = 1;
    q.flag = 9;
    act(kLauncherPlay);
    EXPECT_EQ(netplay.enabled, 1);
    EXPECT_EQ(netplay.local_slot, 1);
    EXPECT_EQ(netplay.input_player, 2);
    EXPECT_EQ(netplay.input_delay, 3);
    EXPECT_EQ(netplay.prediction, 5);
    EXPECT_EQ(netplay.force_turn, 1);
    EXPECT_EQ(netplay.transport, 2);
    EXPECT_EQ(netplay.mode, 1);
    EXPECT_EQ(netplay.session_id, 42u);
    EXPECT_EQ(netplay.input_mask, 0x3u);
    EXPECT_EQ(std::string(netplay.bind), std::string(63, 'b'));
    EXPECT_EQ(g_netplay_from_lobby, 1);
    EXPECT_EQ(out, "corvane: launcher netplay slot=1 slots=2 mask=0x3 bind=" +
                       std::string(63, 'b') + " peer=10.0.0.2:7777 session=42\n");

    q.active = 0;
    act(kLauncherPlay);
    EXPECT_EQ(g_netplay_from_lobby, 0);
}

TEST_F(LauncherResults, ModLoadAccelerationAndItsAudioSink) {
    const struct {
        int multiplier;
        int release;
        int enabled, sink;
        const char* line;
    } cases[] = {
        {-1, 9, 0, 0, ""},
        {0, 8, 1, 0, "corvane: mod selected uncapped load acceleration (8 release frames)\n"},
        {1, 4, 1, 0, "corvane: mod selected 1x load acceleration (4 release frames)\n"},
        {2, 6, 1, 1, "corvane: mod selected 2x load acceleration (6 release frames)\n"},
    };
    for (const auto& c : cases) {
        frontend_state_reset();
        g_mod_load_wall_multiplier = c.multiplier;
        g_mod_load_release_frames = c.release;
        testing::internal::CaptureStdout();
        apply_mod_load_acceleration();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(g_turbo_loads_enabled, c.enabled) << c.multiplier;
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink) << c.multiplier;
    }
}

TEST_F(LauncherResults, CommitPutsBackWhatModsMaySet) {
    g_mod_load_wall_multiplier = 3;
    g_mod_controller_mode_override[1] = 2;
    g_turbo_loads_enabled = 1;
    g_turbo_audio_sink_config_enabled = 1;
    for (int enabled : {0, 1}) {
        netplay.enabled = enabled;
        EXPECT_TRUE(commit_mods_for_launch(netplay, session));
        EXPECT_EQ(g_mod_load_wall_multiplier, -1);
        EXPECT_EQ(g_mod_controller_mode_override[1], -1);
        EXPECT_EQ(g_turbo_loads_enabled, 0);
        EXPECT_EQ(g_turbo_audio_sink_enabled, 1);
        EXPECT_EQ(g_turbo_load_release_frames, 6);
        EXPECT_EQ(session.pad_mode[1], 1);
    }
}

// Texts of the launcher's record are read to the end of their field when no NUL ends them, and
// the host's two shortcuts are the record's first two assist bindings.
TEST_F(LauncherResults, PlayReadsTheLaunchersRecordAsItLeftIt) {
    answer.player_source[0] = 2;
    std::memset(answer.pad_guid[0], 'g', sizeof answer.pad_guid[0]);
    std::memset(answer.player_name, 'n', sizeof answer.player_name);
    answer.assist_pad_bind[0] = 105;
    answer.assist_pad_bind[1] = 1001;
    answer.memcard_enabled[1] = 0;
    act(kLauncherPlay);
    EXPECT_EQ(session.device[0], std::string(40, 'g'));
    EXPECT_EQ(g_hotkey_pad_rewind, 105);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 1001);
    EXPECT_TRUE(session.card_enabled[0]);
    EXPECT_FALSE(session.card_enabled[1]);
    const CorvaneV4::UserSettings back = CorvaneV4::load_user_settings(dir() / "exe/settings.toml");
    EXPECT_EQ(back.player_name, std::string(64, 'n'));
    EXPECT_EQ(back.pad_device[0], std::string(40, 'g'));
}

} // namespace
