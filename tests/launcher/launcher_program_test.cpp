// The real corvane program with its launcher, started as a user would from a private copy in a
// fresh folder: on a private virtual display (Xvfb, Mesa) a scripted session takes a picture
// of the launcher and closes it, or presses PLAY, after which the same process boots the disc
// and keeps the choices; without a display the launcher is skipped and nothing is written.
#include "tests/launcher/launcher_program_fixture.h"
#include "tests/support/single_bin_dump.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace launcher_program;

TEST_F(LauncherProgram, ScriptedSessionTakesAShotAndClosingExitsWithStatusZero) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path shot = dir() / "launcher.png";
    // A disc keeps the setup wizard shut, so the screen itself is seen. A click
    // on empty space changes nothing; the script's end closes the window.
    const ProgramRun r = run({"--launcher", "--disc", make_foreign_disc().string()}, server.name(),
                             "wait:3;click:600,600;wait:1;shot:" + shot.string() + ";quit");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: launcher closed; exiting.\n")) << r.out;
    EXPECT_FALSE(contains(r.err, "start-up done")) << r.err;

    int w = 0, h = 0, channels = 0;
    unsigned char* px = stbi_load(shot.string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(px, nullptr) << r.err;
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    // Most of the window is the background, a vertical gradient from bg at the top to bg_alt
    // at 42% of the height and back to bg at the bottom; the screen's texts and buttons are the
    // rest. Rows under the accent band at the top are compared.
    const double share = psx_launcher_background_share(px, w, h);
    stbi_image_free(px);
    EXPECT_GT(share, 0.8);
    EXPECT_LT(share, 1.0);
    // Closing writes no choice back.
    EXPECT_FALSE(fs::exists(dir() / "bin/settings.toml"));
    EXPECT_FALSE(fs::exists(dir() / "bin/disc.cfg"));
}

TEST_F(LauncherProgram, ASmokeRunDrawsItsFramesAndEndsAsClosed) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const ProgramRun r = run({"--launcher"}, server.name(), "",
                             {"ZOR_SMOKE_FRAMES=3", "PSX_LAUNCHER_BOOT_TIMING=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: launcher closed; exiting.\n")) << r.out;
    for (const char* mark : {" lmk:backend_run:begin\n", " lmk:textures_loaded\n",
                             " lmk:fonts_built\n", " lmk:first_swap\n", " host:after_run_window\n"})
        EXPECT_TRUE(contains(r.err, mark)) << mark << r.err;
    EXPECT_FALSE(fs::exists(dir() / "bin/settings.toml"));
}

// A disc the launcher's check refuses (a readable image, but not the project's game) says why,
// under its verdict in the verdict's red and on standard error in the same words.
TEST_F(LauncherProgram, ARefusedDiscSaysWhyUnderItsVerdict) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    write_file("bin/game.toml", "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = "
                                "\"boot.exe\"\nload_address = \"0x80010000\"\nentry_pc = "
                                "\"0x80010000\"\ntext_size = \"0x88000\"\n[recompiler]\nseeds = "
                                "\"s.toml\"\n");
    const fs::path disc = make_foreign_disc(), shot = dir() / "refused.png";
    const ProgramRun r = run({"--launcher", "--disc", disc.string()}, server.name(),
                             "wait:3;shot:" + shot.string() + ";quit");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: disc verification failed: The disc's serial is missing, "
                                "not this game's SLUS-00002. (" +
                                    disc.string() + ")\n"))
        << r.err;
    // The line under the checklist (the game card's left column, below the ISO header row).
    int w = 0, h = 0, channels = 0;
    unsigned char* px = stbi_load(shot.string().c_str(), &w, &h, &channels, 3);
    ASSERT_NE(px, nullptr);
    int red = 0;
    for (int y = 540; y < 600 && y < h; ++y)
        for (int x = 40; x < 410 && x < w; ++x) {
            const unsigned char* p = px + (size_t(y) * w + x) * 3;
            red += p[0] > 180 && p[1] < 130 && p[2] < 130;
        }
    stbi_image_free(px);
    EXPECT_GT(red, 100) << shot;
}

// Player 1's connection mark is green ("connected") for the keyboard, and not for a gamepad
// source while no pad is there ("no gamepad").
TEST_F(LauncherProgram, AGamepadSourceWithoutItsPadIsNotShownConnected) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path disc = make_disc(), keyboard = dir() / "keyboard.png",
                   gamepad = dir() / "gamepad.png";
    const ProgramRun r = run({"--launcher", "--disc", disc.string()}, server.name(),
                             "source:0,1;wait:3;shot:" + keyboard.string() +
                                 ";source:0,2;wait:3;shot:" + gamepad.string() + ";quit");
    EXPECT_EQ(r.status, 0) << r.err;
    // The mark's dot and word, right of Configure on player 1's card.
    const auto green = [](const fs::path& png) {
        int w = 0, h = 0, channels = 0;
        unsigned char* px = stbi_load(png.string().c_str(), &w, &h, &channels, 3);
        if (px == nullptr) return -1;
        int n = 0;
        for (int y = 385; y < 415 && y < h; ++y)
            for (int x = 780; x < 1060 && x < w; ++x) {
                const unsigned char* p = px + (size_t(y) * w + x) * 3;
                n += p[1] > 150 && p[0] < 120 && p[2] < 160;
            }
        stbi_image_free(px);
        return n;
    };
    EXPECT_GT(green(keyboard), 30) << keyboard;
    EXPECT_EQ(green(gamepad), 0) << gamepad;
}

// Under a window manager whose title bar sits above the window (openbox), on a display lower than
// the launcher's 880 rows, the window and its frame fit the screen: its bottom rows stay on it.
TEST_F(LauncherProgram, TheWindowAndItsTitleBarFitTheScreen) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x800x24")) << why;
    const std::string on = "DISPLAY=" + server.name() + " ";
    const pid_t wm = fork();
    if (wm == 0) {
        setenv("DISPLAY", server.name().c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(wm, 0);
    const auto query = [&](const std::string& what) {
        std::string out;
        if (FILE* p = popen((on + what + " 2>/dev/null").c_str(), "r")) {
            char buf[512];
            while (size_t got = fread(buf, 1, sizeof buf, p))
                out.append(buf, got);
            pclose(p);
        }
        return out;
    };
    const fs::path framed = dir() / "framed", geometry = dir() / "geometry.txt";
    const pid_t pid =
        start({"--launcher", "--disc", make_disc().string()}, server.name(),
              "waitfile:" + framed.string() + ";wait:5;geometry:" + geometry.string() + ";quit");
    // Once the manager has framed the launcher (its client list names a window with frame
    // extents), the script goes on.
    bool seen = false;
    for (int i = 0; i < 1200 && !seen; ++i) {
        const std::string clients = query("xprop -root _NET_CLIENT_LIST");
        const size_t at = clients.find("0x");
        seen = at != std::string::npos &&
               contains(query("xprop -id " +
                              clients.substr(at, clients.find_first_of(",\n", at) - at) +
                              " _NET_FRAME_EXTENTS"),
                        "=");
        if (!seen) usleep(50000);
    }
    EXPECT_TRUE(seen) << "the window was never framed";
    write_file("framed", "");
    const ProgramRun r = finish(pid);
    kill(wm, SIGKILL);
    waitpid(wm, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    int x = 0, y = 0, w = 0, h = 0, ax = 0, ay = 0, aw = 0, ah = 0;
    ASSERT_EQ(std::sscanf(read_file_bytes(geometry).c_str(), "%d %d %d %d %d %d %d %d", &x, &y, &w,
                          &h, &ax, &ay, &aw, &ah),
              8);
    EXPECT_GT(y, ay) << "the title bar is above the window";
    EXPECT_LE(y + h, ay + ah) << "the window's bottom rows are on the screen";
}

// A stop signal while the launcher's window is open (on its dashboard, or on the first-run
// setup a start without a disc opens) closes it as its close button does: status 0, nothing saved.
TEST_F(LauncherProgram, AStopSignalClosesTheOpenLauncher) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const std::string foreign = make_foreign_disc().string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        int signo;
    } cases[] = {
        {"dashboard", {"--launcher", "--disc", foreign}, SIGTERM},
        {"first-run setup", {"--launcher"}, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir() / "stderr.txt"); // the last run's marks must not count for this one
        const pid_t pid = start(c.args, server.name(), "", {"PSX_LAUNCHER_BOOT_TIMING=1"});
        // The first picture is on screen: the launcher waits in its window for the player.
        for (int i = 0;
             i < 6000 && !contains(read_file_bytes(dir() / "stderr.txt"), " lmk:first_swap\n"); ++i)
            usleep(20000);
        EXPECT_TRUE(contains(read_file_bytes(dir() / "stderr.txt"), " lmk:first_swap\n"));
        kill(pid, c.signo);
        const ProgramRun r = finish(pid);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "corvane: launcher closed; exiting.\n")) << r.out;
        EXPECT_FALSE(contains(r.err, "start-up done")) << r.err;
        EXPECT_FALSE(fs::exists(dir() / "bin/settings.toml"));
        EXPECT_FALSE(fs::exists(dir() / "bin/disc.cfg"));
        // The report of the run names the signal that ended it.
        write_file("check.py", "import json, sys\nd = json.load(open(sys.argv[1]))\n"
                               "print(d['reason'], d['exit_origin'])\n");
        const fs::path report = dir() / "bin/diagnostics/psx_last_run_report.json";
        const std::string cmd = std::string(CORVANE_PYTHON) + " " + (dir() / "check.py").string() +
                                " " + report.string() + " > " + (dir() / "python.txt").string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(read_file_bytes(dir() / "python.txt"),
                  std::string("atexit ") + (c.signo == SIGINT ? "sigint" : "sigterm") + "\n");
        fs::remove(report);
    }
}

TEST_F(LauncherProgram, PlayBootsTheDiscInTheSameProcessAndKeepsTheChoices) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path iso = make_disc();
    write_file("bin/settings.toml", "[video]\nwindow_width = 960\n[audio]\nfrequency = 48000\n");
    // PLAY sits at the footer's right end: 210 x 46 at (1100 - 24 - 210, 880 - 24 - 46 - ...).
    const ProgramRun r = run({"--launcher", "--renderer", "software", "--disc", iso.string()},
                             server.name(), "wait:3;click:970,818;wait:200");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "launcher closed")) << r.out;
    EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n")) << r.out;

    // The saved file is valid TOML with the session's values and the chosen disc.
    EXPECT_EQ(python_toml("d['video']['window_width'], d['audio']['frequency']"), "960 48000\n");
    EXPECT_EQ(python_toml("d['disc']['path'].endswith('disc.iso')"), "True\n");
    EXPECT_TRUE(contains(read_file_bytes(dir() / "bin/disc.cfg"), "disc.iso"));
    EXPECT_TRUE(fs::exists(dir() / "bin/bios.cfg"));
}

// A cue sheet with its single .bin beside it: PLAY boots it, and the files keep the cue sheet
// the player named, not its data file.
TEST_F(LauncherProgram, PlayKeepsTheCueSheetThePlayerChose) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path cue = dir() / "game.cue";
    ASSERT_TRUE(write_single_bin_dump(make_disc(), cue));
    const ProgramRun r = run({"--launcher", "--renderer", "software", "--disc", cue.string()},
                             server.name(), "wait:3;click:970,818;wait:200");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n")) << r.out;
    EXPECT_EQ(python_toml("d['disc']['path']"), cue.string() + "\n");
    EXPECT_EQ(read_file_bytes(dir() / "bin/disc.cfg"), cue.string() + "\n");
}

// PLAY with a project that refuses the built-in BIOS runs the BIOS --bios named; neither it nor
// the one-off --memcard-dir is written into the player's files.
TEST_F(LauncherProgram, PlayWithAProjectRunsTheCommandLinesBiosAndSavesNoneOfTheCommandLine) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    // The project's own disc: its boot file carries the project's serial, and its program runs
    // above the project's game text, where RAM code is interpreted.
    fs::create_directories(dir() / "game");
    write_file("game/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.02;1\r\n");
    write_file("game/SLUS_000.02",
               read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "disc_reader_high.exe"));
    write_file("game/DATA.BIN", std::string(2048, 'd'));
    const fs::path iso = dir() / "game.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -o " + iso.string() + " -V GAME " +
                           (dir() / "game").string())
                              .c_str()),
              0);
    write_file("mine.bin", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "testbios.bin"));
    write_file("bin/game.toml",
               "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"nowhere.exe\"\n"
               "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
               "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n"
               "[runtime]\nopenbios = false\n");
    write_file("bin/settings.toml", "[video]\nwindow_width = 960\n");
    const fs::path cards = dir() / "one-off-cards";
    const ProgramRun r =
        run({"--launcher", "--renderer", "software", "--game", (dir() / "bin/game.toml").string(),
             "--bios", (dir() / "mine.bin").string(), "--disc", iso.string(), "--memcard-dir",
             cards.string()},
            server.name(), "wait:3;click:970,818;wait:200");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n")) << r.out;
    EXPECT_EQ(python_toml("d['video']['window_width'], 'dir' in d.get('memcard', {}), "
                          "'bios' in d"),
              "960 False False\n");
    EXPECT_FALSE(contains(read_file_bytes(dir() / "bin/bios.cfg"), "mine.bin"));
}

// PLAY is drawn faded while there is no disc (the setup wizard then opens over the screen) and
// in the accent colour once a playable disc is chosen.
TEST_F(LauncherProgram, PlayIsDrawnFadedUntilADiscIsChosen) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path iso = make_disc();
    const fs::path with = dir() / "with.png", without = dir() / "without.png";
    const ProgramRun a = run({"--launcher", "--disc", iso.string()}, server.name(),
                             "wait:3;shot:" + with.string() + ";quit");
    const ProgramRun b =
        run({"--launcher"}, server.name(), "wait:3;shot:" + without.string() + ";quit");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    int w = 0, h = 0, ch = 0, w2 = 0, h2 = 0;
    unsigned char* on = stbi_load(with.string().c_str(), &w, &h, &ch, 3);
    unsigned char* off = stbi_load(without.string().c_str(), &w2, &h2, &ch, 3);
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    const auto distance = [&](int x, int y) {
        int d = 0;
        for (int c = 0; c < 3; ++c)
            d += std::abs(on[(y * w + x) * 3 + c] - off[(y * w + x) * 3 + c]);
        return d;
    };
    // Inside PLAY's body, left of its label (the same spot the Play test clicks near).
    EXPECT_GT(distance(880, 818), 40);
    EXPECT_GT(distance(1060, 818), 40);
    // With the disc, PLAY's body is the psx accent (0.18, 0.49, 1.0) shading into its dark
    // variant (0.102, 0.353, 0.839) from top to bottom.
    const unsigned char* p = on + (818 * w + 880) * 3;
    EXPECT_GT(p[2], 200);
    EXPECT_GT(p[2], p[0] + 120);
    stbi_image_free(on);
    stbi_image_free(off);
}

TEST_F(LauncherProgram, WithoutADisplayTheLauncherIsSkippedAndNothingIsWritten) {
    // --launcher wins over --headless, so only the missing display keeps the launcher away.
    const ProgramRun r = run({"--launcher", "--headless", "--renderer", "software"}, "", "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "launcher closed")) << r.out;
    EXPECT_TRUE(contains(r.err, "start-up done")) << r.err;
    for (const char* name : {"settings.toml", "bios.cfg", "disc.cfg"})
        EXPECT_FALSE(fs::exists(dir() / "bin" / name)) << name;
}

// A virtual gamepad made by the script: player 1 takes it as the input source, a capture of
// Cross is started and the pad's button 3 (Y) pressed; the mapping lands in input.ini.
TEST_F(LauncherProgram, APadCaptureWritesTheButtonIntoInputIni) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path iso = make_foreign_disc();
    const ProgramRun r =
        run({"--launcher", "--disc", iso.string()}, server.name(),
            "wait:3;vpad;wait:3;source:0,2;wait:3;view:controller;wait:2;cappad:6;wait:2;"
            "vpadbtn:3;wait:6;quit");
    ASSERT_EQ(r.status, 0) << r.err;
    // SDL's virtual joystick GUID starts with its bus and ends in the virtual driver's mark.
    const std::string section =
        python_ini("input.ini", "[s for s in c.sections() if s.startswith('mapping.')]");
    EXPECT_NE(section.find("mapping."), std::string::npos) << section << r.err;
    EXPECT_EQ(python_ini("input.ini", "[c[s]['cross'] for s in c.sections() if "
                                      "s.startswith('mapping.')]"),
              "['y']\n")
        << r.err;
    // The other buttons keep their defaults.
    EXPECT_EQ(python_ini("input.ini", "[c[s]['circle'] for s in c.sections() if "
                                      "s.startswith('mapping.')]"),
              "['b']\n");
}

TEST_F(LauncherProgram, EscapeCancelsAPadCaptureAndTheNextPressIsNotTaken) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const ProgramRun r = run({"--launcher", "--disc", make_foreign_disc().string()}, server.name(),
                             "wait:3;vpad;wait:3;source:0,2;wait:3;view:controller;wait:2;"
                             "cappad:6;wait:2;key:escape;wait:2;vpadbtn:3;wait:6;quit");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cross = python_ini(
        "input.ini", "[c[s]['cross'] for s in c.sections() if s.startswith('mapping.')]");
    EXPECT_EQ(cross.find("'y'"), std::string::npos) << cross;
}

// A key capture of player 1's Cross followed by the K key writes keybinds.ini; Escape during a
// second capture leaves the binding as it was.
TEST_F(LauncherProgram, AKeyCaptureWritesKeybindsIniAndEscapeCancels) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const ProgramRun r = run({"--launcher", "--disc", make_foreign_disc().string()}, server.name(),
                             "wait:3;view:controller;capbtn:6;wait:2;key:k;wait:2;capbtn:6;"
                             "wait:2;key:escape;wait:2;key:j;wait:2;quit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(python_ini("keybinds.ini", "c['player1']['cross']"), "K\n") << r.err;
    EXPECT_EQ(python_ini("keybinds.ini", "c['player1']['circle']"), "S\n");
}

TEST_F(LauncherProgram, TheSettingsAndControllerViewsAreDrawnAtTheWindowsSize) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path settings = dir() / "settings.png", controller = dir() / "controller.png";
    const ProgramRun r = run({"--launcher", "--disc", make_foreign_disc().string()}, server.name(),
                             "wait:3;view:settings;wait:4;shot:" + settings.string() +
                                 ";view:controller;wait:4;shot:" + controller.string() + ";quit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(picture_size(settings), std::make_pair(1100, 880)) << r.err;
    EXPECT_EQ(picture_size(controller), std::make_pair(1100, 880)) << r.err;
    EXPECT_NE(read_file_bytes(settings), read_file_bytes(controller));
}

// The Mods view in the real program over its own package store beside the executable: the
// installed package's feature is listed, a click on its switch and then PLAY boot the disc
// with the feature on, and the store's state file, read by Python's tomllib, says so.
TEST_F(LauncherProgram, AFeatureSwitchedOnInTheModsViewIsCommittedWhenPlayIsPressed) {
    VirtualDisplay server;
    std::string why;
    ASSERT_TRUE(server.start(&why, "1280x1024x24")) << why;
    const fs::path iso = make_disc();
    write_file("bin/mods/packages/t.speed/1.2.0/manifest.toml",
               "format_version = 5\nid = \"t.speed\"\nversion = \"1.2.0\"\nname = \"Speed "
               "Pack\"\n\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"run\"\nname = "
               "\"Run Faster\"\n");
    // The feature's switch is the first row of the list, under the "General" header; PLAY
    // sits at the footer's right end.
    const ProgramRun r =
        run({"--launcher", "--renderer", "software", "--disc", iso.string()}, server.name(),
            "wait:3;view:mods;wait:3;click:64,311;wait:3;click:970,818;wait:200");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n")) << r.out;
    write_file("state.py", "import tomllib, sys\nd = tomllib.load(open(sys.argv[1], 'rb'))\n"
                           "print([(f['package_id'], f['id'], f['enabled']) for f in "
                           "d['feature']])\n");
    const std::string cmd = std::string(CORVANE_PYTHON) + " " + (dir() / "state.py").string() +
                            " " + (dir() / "bin/mods/state.toml").string() + " > " +
                            (dir() / "state.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file_bytes(dir() / "bin/mods/state.toml");
    EXPECT_EQ(read_file_bytes(dir() / "state.txt"), "[('t.speed', 'run', True)]\n");
}

} // namespace
