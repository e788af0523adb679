// The corvane program in a window on a private virtual display (Xvfb, Mesa): with each renderer
// the bundled demo opens its window and presents; the window is widened while the demo runs, so
// the 4:3 picture must be pillarboxed in it. When the demo ends the program halts with its debug
// server up, the picture stays on screen and ImageMagick's import takes it, as a user would.
#include "tests/frontend/child_output.h"
#include "tests/frontend/program_window.h"
#include "tests/frontend/widescreen_mod.h"
#include "tests/frontend/window_shot.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "corvane window test";
// The window is made 640 x 480 (the width the settings ask for, at 4:3), then widened to this.
constexpr int kWidth = 800, kHeight = 480;
constexpr int kBar = (kWidth - kHeight * 4 / 3) / 2; // 80 black columns on either side

class WindowedProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string why;
        ASSERT_TRUE(display_.start(&why, "1024x768x24")) << why;
        exe_ = private_program_copy(dir());
        write_file("bin/settings.toml", "[video]\nwindow_width = 640\n");
        fs::create_directories(dir() / "work");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        TempDirTest::TearDown();
    }

    // Starts the program on the virtual display with the renderer given.
    void start(const std::string& renderer) {
        const std::string port = "PSX_DEBUG_PORT=" + std::to_string(free_loopback_port());
        // The end of the demo halts; the window stays.
        std::vector<std::string> args{"--no-launcher", "--renderer", renderer, "--window-title",
                                      kWindowTitle};
        args.insert(args.end(), extra_args_.begin(), extra_args_.end());
        launch(args, {"PSX_EXIT_HALT=1", port});
    }

    // Starts the program in the folder "work" on the virtual display, with the environment's
    // start-up switches replaced by `env`.
    void launch(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        // The window named is this run's, never an earlier one's.
        fs::remove(dir() / "bin/diagnostics/psx_freeze_heartbeat.json");
        fs::remove(dir() / "work/cards/diagnostics/psx_freeze_heartbeat.json");
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name :
                 {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "PSX_EXIT_HALT"})
                unsetenv(name);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            const std::string exe = exe_.string();
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    bool exited() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    // The program's window as its heartbeat names it (it keeps its files beside itself, or in
    // "work/cards" with that --memcard-dir); 0 while it has none.
    fs::path heartbeat() const {
        const fs::path beside = dir() / "bin/diagnostics/psx_freeze_heartbeat.json";
        return fs::exists(beside) ? beside
                                  : dir() / "work/cards/diagnostics/psx_freeze_heartbeat.json";
    }
    unsigned long window() const { return program_window(heartbeat()); }

    // Runs the demo to its end in a window widened to kWidth x kHeight; returns the window's
    // picture then.
    WindowShot run_demo(const std::string& renderer) {
        start(renderer);
        EXPECT_TRUE(wait_for([&] { return window() != 0 || exited(); }, 60))
            << read_file_bytes(dir() / "stderr.txt");
        if (window() == 0) {
            ADD_FAILURE() << "the program named no window\n"
                          << read_file_bytes(dir() / "stderr.txt");
            return {};
        }
        unsigned long widened = 0;
        const bool halted = wait_for(
            [&] {
                widen_newest(&widened);
                return read_file_bytes(dir() / "stderr.txt").find("emulation halted") !=
                           std::string::npos ||
                       exited();
            },
            120);
        EXPECT_TRUE(halted && pid_ > 0) << read_file_bytes(dir() / "stderr.txt");
        // A window named anew after the last widening is widened before the shot.
        EXPECT_TRUE(wait_for([&] { return widen_newest(&widened) && window() == widened; }, 30))
            << "the window shown was not widened";
        out_ = read_file_bytes(dir() / "stdout.txt");
        // A shot cut off by its time limit is taken once more.
        WindowShot shot = shoot_window(widened, dir() / (renderer + ".png"));
        if (shot.rgb.empty()) shot = shoot_window(widened, dir() / (renderer + ".png"));
        return shot;
    }

    // SDL replaces a window made without GL by a new one when a GL renderer needs it, and the
    // program then names the new one: the window it names is widened, and widened again
    // whenever it names another. True once the window it names is widened.
    bool widen_newest(unsigned long* widened) {
        const unsigned long now = window();
        if (now == 0) return false;
        if (now == *widened) return true;
        const std::string resize = "xdotool windowsize " + std::to_string(now) + " " +
                                   std::to_string(kWidth) + " " + std::to_string(kHeight) +
                                   " 2>/dev/null";
        if (!desktop_tool(resize)) return false;
        *widened = now;
        return true;
    }

    // Starts the program and shoots its window, widened to kWidth x kHeight, until a shot
    // satisfies `done` (for at most two minutes); the last shot.
    WindowShot shoot_until(const std::string& renderer,
                           const std::function<bool(const WindowShot&)>& done) {
        start(renderer);
        unsigned long widened = 0;
        WindowShot shot;
        wait_for(
            [&] {
                if (!widen_newest(&widened)) return exited();
                shot = shoot_window(widened, dir() / (renderer + ".png"));
                return done(shot) || exited();
            },
            120);
        out_ = read_file_bytes(dir() / "stdout.txt");
        return shot;
    }

    ScopedEnv display_env_{"DISPLAY", nullptr}; // restored after the server has gone
    VirtualDisplay display_;
    fs::path exe_;
    pid_t pid_ = -1;
    std::string out_;
    std::vector<std::string> extra_args_; // given to the program after those of start()
};

fs::path golden_dir() {
    return fs::path(CORVANE_SOURCE_DIR) / "tests/frontend/golden";
}

// The picture is the demo's: its background colour (the GPU's own read-out of the last frame
// in the demo's golden image) fills the 4:3 box, whose sides are black bars.
void expect_demo_in_pillarbox(const WindowShot& s) {
    ASSERT_EQ(s.w, kWidth);
    ASSERT_EQ(s.h, kHeight);
    EXPECT_EQ(non_black_in(s, 0, 0, kBar, kHeight), 0u);
    EXPECT_EQ(non_black_in(s, kWidth - kBar, 0, kBar, kHeight), 0u);
    std::vector<uint8_t> demo;
    int dw = 0, dh = 0;
    ASSERT_TRUE(
        load_png_rgb(fs::path(CORVANE_SOURCE_DIR) / "tests/generated/golden/demo_last_frame.png",
                     &demo, &dw, &dh));
    for (const auto& [x, y] :
         {std::pair{kBar + 2, 2}, std::pair{kWidth - kBar - 3, 2}, std::pair{kBar + 2, kHeight - 3},
          std::pair{kWidth - kBar - 3, kHeight - 3}})
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(s.at(x, y)[c], demo[c], 2) << x << "," << y;
    // The cube is in the middle of the box: far from the background colour there.
    const uint8_t* mid = s.at(kWidth / 2, kHeight / 2);
    EXPECT_GT(std::abs(mid[0] - demo[0]) + std::abs(mid[1] - demo[1]) + std::abs(mid[2] - demo[2]),
              64);
}

TEST_F(WindowedProgram, SoftwareRendererPresentsTheDemoPillarboxedInAWideWindow) {
    const WindowShot s = run_demo("software");
    EXPECT_TRUE(out_.find("corvane: present cadence: wall-clock pacer") != std::string::npos)
        << out_;
    expect_demo_in_pillarbox(s);
    expect_matches_golden(golden_dir(), "window_demo_800x480", s.rgb, s.w, s.h);
}

// The OpenGL renderer draws and presents on its own (GL rasterizer, GL presentation from its
// scaled target): its picture must be the software one's but for the edges of the filtered
// picture, where a few pixels step differently.
TEST_F(WindowedProgram, OpenGlRendererPresentsTheSamePictureAsTheSoftwareOne) {
    const WindowShot s = run_demo("opengl");
    EXPECT_TRUE(out_.find("corvane: GL GPU pipeline ready") != std::string::npos) << out_;
    expect_demo_in_pillarbox(s);
    WindowShot software;
    ASSERT_TRUE(load_png_rgb(golden_dir() / "window_demo_800x480.png", &software.rgb, &software.w,
                             &software.h));
    ASSERT_EQ(software.w, s.w);
    ASSERT_EQ(software.h, s.h);
    const size_t off = pixels_differing(s, software, 24);
    EXPECT_LT(off, size_t(s.w) * s.h / 100) << "pixels differing by more than 24 in a channel";
}

// The lit part of a shot: the smallest box holding every pixel brighter than black.
struct LitBox {
    int left = -1, top = -1, right = -1, bottom = -1; // right and bottom exclusive
};
LitBox lit_box(const WindowShot& s) {
    LitBox b;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* p = s.at(x, y);
            if (p[0] + p[1] + p[2] <= 24) continue;
            if (b.left < 0 || x < b.left) b.left = x;
            if (b.top < 0) b.top = y;
            b.right = std::max(b.right, x + 1);
            b.bottom = y + 1;
        }
    return b;
}

// A session a widescreen mod makes 16:9, whose game fills its 4:3 display once it has started:
// the OpenGL presenter stretches that picture over a 16:9 box, the window's whole width with bars
// above and below, where a 4:3 session (no mod) shows the 4:3 box with bars at the sides.
TEST_F(WindowedProgram, AWideSessionPresentsTheGamesPictureInAWideBox) {
    // The disc boots its program through the shipped BIOS; the project names its entry, where
    // the game counts as started and the projection engages, and counts every picture of the
    // game as play (a picture drawn without the GTE otherwise stays 4:3, as a menu does).
    const fs::path root = dir() / "root";
    fs::create_directories(root);
    // The program's file name carries the project's game ID, as a game's disc does.
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.04;1\r\n");
    const std::string program = read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "wide_fill.exe");
    ASSERT_FALSE(program.empty());
    write_file("root/SLUS_000.04", program);
    const fs::path iso = dir() / "fill.iso";
    ASSERT_EQ(std::system(
                  ("genisoimage -quiet -o " + iso.string() + " -V FILL " + root.string()).c_str()),
              0);
    write_file("bin/boot.exe", program);
    write_file("bin/game.toml", "[game]\nname = \"Fill\"\nid = \"SLUS-00004\"\nexe = \"boot.exe\"\n"
                                "load_address = \"0x80010000\"\nentry_pc = \"0x80180000\"\n"
                                "text_size = \"0x1000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                                "[widescreen]\nnative_wide = false\nfull_2d = true\n");
    extra_args_ = {"--disc", iso.string()};
    const struct {
        bool mod;
        int w, h; // the box in the 800 x 480 window
    } cases[] = {{true, kWidth, kWidth * 9 / 16}, {false, kHeight * 4 / 3, kHeight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod ? "16:9 mod" : "no mod");
        fs::remove_all(dir() / "bin/mods");
        if (c.mod) {
            const std::string id = kWidescreenModId;
            fs::create_directories(dir() / "bin/mods/packages" / id / "1.0.0");
            write_file("bin/mods/packages/" + id + "/1.0.0/manifest.toml",
                       widescreen_mod_manifest("16:9", ""));
            write_file("bin/mods/state.toml",
                       "format_version = 2\n\n[[package]]\nid = \"" + id + "\"\nenabled = true\n");
        }
        // The game's colour, light green (0xA0 red and 0xC0 green in 5 bits), at the centre
        // once it is shown; before the projection engages it shows in the 4:3 box.
        const auto game_shown = [](const WindowShot& s) {
            if (s.w != kWidth || s.h != kHeight) return false;
            const uint8_t* mid = s.at(kWidth / 2, kHeight / 2);
            return std::abs(mid[0] - 0xA5) <= 8 && std::abs(mid[1] - 0xC6) <= 8 && mid[2] <= 8;
        };
        const WindowShot s = shoot_until("opengl", [&](const WindowShot& shot) {
            const LitBox b = lit_box(shot);
            return game_shown(shot) && b.right - b.left == c.w;
        });
        ASSERT_TRUE(game_shown(s)) << read_file_bytes(dir() / "stderr.txt");
        EXPECT_EQ(out_.find("corvane: widescreen projection 16:9 (projection)") !=
                      std::string::npos,
                  c.mod)
            << out_;
        const LitBox b = lit_box(s);
        EXPECT_NEAR(b.right - b.left, c.w, 2) << b.left << ".." << b.right;
        EXPECT_NEAR(b.bottom - b.top, c.h, 2) << b.top << ".." << b.bottom;
        EXPECT_NEAR(b.left + b.right, kWidth, 2);
        EXPECT_NEAR(b.top + b.bottom, kHeight, 2);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// The runtime cadence line carries the OpenGL uploads of its interval: the demo's frames reach
// the GL presenter through uploads, so some interval counts calls, rectangles and pixels.
TEST_F(WindowedProgram, TheCadenceLineCountsTheOpenGlUploads) {
    const std::string port = "PSX_DEBUG_PORT=" + std::to_string(free_loopback_port());
    launch({"--no-launcher", "--renderer", "opengl", "--window-title", kWindowTitle},
           {"PSX_EXIT_HALT=1", port, "PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"});
    ASSERT_TRUE(wait_for(
        [&] {
            return read_file_bytes(dir() / "stderr.txt").find("emulation halted") !=
                       std::string::npos ||
                   exited();
        },
        120))
        << read_file_bytes(dir() / "stderr.txt");
    const std::string out = read_file_bytes(dir() / "stdout.txt");
    int lines = 0, busy = 0;
    for (size_t at = out.find("GL upload="); at != std::string::npos;
         at = out.find("GL upload=", at + 1)) {
        double calls = -1, rects = -1, mpix = -1, cpu = -1, tex = -1, draw = -1;
        ASSERT_EQ(std::sscanf(out.c_str() + at,
                              "GL upload=%lf calls/s %lf rect/s %lf Mpix/s, cpu=%lf tex=%lf "
                              "draw=%lf ms/s",
                              &calls, &rects, &mpix, &cpu, &tex, &draw),
                  6)
            << out.substr(at, 120);
        ++lines;
        if (calls > 0) {
            ++busy;
            EXPECT_GE(rects, calls) << out.substr(at, 120); // a flush holds one rectangle or more
            EXPECT_GT(mpix, 0) << out.substr(at, 120);
            EXPECT_GT(tex + draw, 0) << out.substr(at, 120);
        }
    }
    EXPECT_GT(lines, 0) << out;
    EXPECT_GT(busy, 0) << out;
}

// With the FPS readout switched on, the window's title carries the game's rate once a second
// measured, the same figure as the readout line on standard error.
TEST_F(WindowedProgram, TheFpsReadoutJoinsTheWindowTitle) {
    const std::string port = "PSX_DEBUG_PORT=" + std::to_string(free_loopback_port());
    launch({"--no-launcher", "--renderer", "software", "--window-title", kWindowTitle},
           {"PSX_EXIT_HALT=1", port, "PSX_FPS_TELEMETRY=1"});
    // The title of the window the program names, read until it carries the readout.
    const std::string head = std::string(kWindowTitle) + "  [Game ";
    std::string title;
    const bool seen = wait_for(
        [&] {
            const unsigned long id = window();
            if (id == 0) return exited();
            title =
                desktop_tool_output("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null");
            return title.compare(0, head.size(), head) == 0 || exited();
        },
        120);
    ASSERT_TRUE(seen && !title.empty()) << read_file_bytes(dir() / "stderr.txt");
    ASSERT_EQ(title.compare(0, head.size(), head), 0) << title;
    EXPECT_NE(title.find(" fps "), std::string::npos) << title;
    EXPECT_NE(title.find("x]"), std::string::npos) << title;
    EXPECT_NE(read_file_bytes(dir() / "stderr.txt").find("[FPS] game: "), std::string::npos);
}

// OpenGL runs with frame interpolation, whose thread draws into the window from a context of
// its own: whichever way the run ends (the demo's end, a stop signal, the "quit" command of a
// halted run), the thread is joined and the window released before the process goes, so every
// run ends with its own status and nothing on standard error of X or a crash. No run writes a
// freeze dump for the time the window took to appear before the guest's first frame.
class InterpolatedRun : public WindowedProgram {
  protected:
    // Starts the program; `port` > 0 halts it at the demo's end with its debug server there.
    void start_interpolated(int port) {
        // SDL unloads the GL driver at exit, and the few allocations it keeps for the process's
        // life come from no known module: no leak report can name them, and one would change
        // the status this test reads.
        std::vector<std::string> env{"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=120",
                                     "ASAN_OPTIONS=detect_leaks=0"};
        if (port > 0) {
            env.push_back("PSX_EXIT_HALT=1");
            env.push_back("PSX_DEBUG_PORT=" + std::to_string(port));
        }
        launch({"--no-launcher", "--renderer", "opengl", "--memcard-dir", "cards"}, env);
    }

    // Waits up to `seconds` for the program to end; its exit status, or -1 (killed by a signal,
    // or still running).
    int wait_exit(int seconds) {
        int status = 0;
        const bool ended =
            wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The guest's frame count in the heartbeat file; -1 before it exists.
    long heartbeat_frame() { return heartbeat_member(heartbeat(), "frame_count"); }
    // True once the program has ended (its status is left for wait_exit).
    bool exited_now() {
        siginfo_t info{};
        return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }

    bool said(const char* file, const char* text) {
        return read_file_bytes(dir() / file).find(text) != std::string::npos;
    }

    // What every ending must show: the interpolation thread ran, and nothing went wrong on the
    // way out.
    void expect_clean_end(const char* how) {
        const std::string out = read_file_bytes(dir() / "stdout.txt");
        const std::string err = read_file_bytes(dir() / "stderr.txt");
        EXPECT_NE(out.find("GL frame interpolation enabled: 120.0 FPS target"), std::string::npos)
            << how << "\n"
            << out;
        for (const char* bad : {"X Error", "AddressSanitizer", "runtime error", "SIGSEGV"})
            EXPECT_EQ(err.find(bad), std::string::npos) << how << ": " << bad << "\n" << err;
        // No dump judges the time before the guest's first frame: a dump other than the one a
        // fatal halt asks for compares samples the guest had already made frames in (on a
        // loaded machine a slow run after that is a fair verdict). Its heartbeat ring, oldest
        // first, is read by Python's json.
        const fs::path diagnostics = dir() / "work/cards/diagnostics";
        for (const auto& entry : fs::directory_iterator(diagnostics)) {
            if (entry.path().filename().string().rfind("psx_freeze_dump_", 0) != 0) continue;
            if (read_file_bytes(entry.path()).find("\"wedge_kind_name\": \"fatal\"") !=
                std::string::npos)
                continue;
            const std::string check = CORVANE_PYTHON
                                      " -c \"import json,sys\nr=json.load(open(sys.argv[1]))"
                                      "['heartbeat_ring']\nsys.exit(0 if len(r) >= 20 and "
                                      "r[-20]['frame'] > 0 else 1)\" '" +
                                      entry.path().string() + "'";
            EXPECT_EQ(std::system(check.c_str()), 0) << how << ": " << entry.path() << "\n"
                                                     << read_file_bytes(entry.path());
        }
    }
};

TEST_F(InterpolatedRun, EveryWayOutReleasesTheWindowFirst) {
    // The demo's end, several times: the fault showed in about half of such runs.
    for (int i = 0; i < 4; ++i) {
        start_interpolated(0);
        EXPECT_EQ(wait_exit(120), 0) << read_file_bytes(dir() / "stderr.txt");
        expect_clean_end("demo end");
        EXPECT_TRUE(said("stdout.txt", "corvane runtime: execution completed")) << i;
    }
    // A stop signal while the demo runs and the thread presents. The heartbeat read below is
    // this run's, not the last one's.
    fs::remove(dir() / "work/cards/diagnostics/psx_freeze_heartbeat.json");
    start_interpolated(0);
    ASSERT_TRUE(wait_for([&] { return said("stdout.txt", "executing from"); }, 60));
    // The signal comes once the guest has made frames (the thread is presenting them), read
    // from the heartbeat the program rewrites every tenth of a second.
    EXPECT_TRUE(wait_for([&] { return heartbeat_frame() >= 30 || exited_now(); }, 60));
    kill(pid_, SIGTERM);
    EXPECT_EQ(wait_exit(60), 0) << read_file_bytes(dir() / "stderr.txt");
    expect_clean_end("stop signal");
    // The "quit" command of a run halted at the demo's end with its window still up.
    const int port = free_loopback_port();
    start_interpolated(port);
    ASSERT_TRUE(wait_for([&] { return said("stderr.txt", "emulation halted"); }, 120))
        << read_file_bytes(dir() / "stderr.txt");
    // The halted loop answers requests on the emulation thread once it runs.
    EXPECT_TRUE(wait_for(
        [&] {
            return loopback_request(port, "{\"cmd\":\"frame\",\"id\":0}\n").find("\"ok\":true") !=
                   std::string::npos;
        },
        60));
    EXPECT_EQ(loopback_request(port, "{\"cmd\":\"quit\",\"id\":1}\n"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(wait_exit(60), 1) << "a halted run ends as the failure it is";
    expect_clean_end("quit");
}

} // namespace

namespace {

// scripts/run.sh in a copy of the tree whose build step is a no-op and whose release program is
// the one under test: without arguments it opens the demo in a window when a display is there,
// and runs it headless when none is.
class RunScript : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const fs::path tree = dir() / "tree";
        fs::create_directories(tree / "scripts");
        fs::create_directories(tree / "build/release/bios");
        fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "scripts/run.sh", tree / "scripts/run.sh");
        write_file("tree/scripts/build.sh", "#!/bin/sh\nexit 0\n");
        fs::permissions(tree / "scripts/build.sh", fs::perms::owner_all, fs::perm_options::add);
        std::error_code ec;
        fs::create_hard_link(CORVANE_PROGRAM, tree / "build/release/corvane", ec);
        if (ec) fs::copy_file(CORVANE_PROGRAM, tree / "build/release/corvane");
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      tree / "build/release/bios/corvane_bios.bin");
        script_ = (tree / "scripts/run.sh").string();
    }

    // Runs the script to its end; `saw_window` tells whether the demo's window was seen.
    int run(const char* display, bool* saw_window) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir().c_str()) != 0) _exit(127);
            const int out = open((dir() / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) _exit(127);
            dup2(out, 1);
            dup2(out, 2);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"})
                unsetenv(name);
            if (display)
                setenv("DISPLAY", display, 1);
            else
                unsetenv("DISPLAY");
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            // SDL unloads the GL driver at exit, and the few allocations it keeps for the
            // process's life then come from no known module: no leak report can name them.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl("/bin/bash", "bash", script_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        *saw_window = false;
        int status = -1;
        // The window the program names in its heartbeat, found on the display under the demo's
        // title.
        const fs::path heartbeat =
            dir() / "tree/build/release/diagnostics/psx_freeze_heartbeat.json";
        wait_for(
            [&] {
                const unsigned long id = display ? program_window(heartbeat) : 0;
                if (id != 0 && !*saw_window)
                    *saw_window =
                        desktop_tool_output("DISPLAY=" + std::string(display) +
                                            " xdotool getwindowname " + std::to_string(id) +
                                            " 2>/dev/null") == "Corvane\n";
                return waitpid(pid, &status, WNOHANG) == pid;
            },
            120);
        out_ = read_file_bytes(dir() / "out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string script_, out_;
};

TEST_F(RunScript, WithoutArgumentsTheDemoOpensAWindowWhenADisplayIsThere) {
    ScopedEnv restored("DISPLAY", nullptr); // after the server has gone
    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(&why)) << why;
    bool saw_window = false;
    EXPECT_EQ(run(display.name().c_str(), &saw_window), 0) << out_;
    EXPECT_TRUE(saw_window) << out_;
    EXPECT_TRUE(out_.find("corvane: present cadence: ") != std::string::npos) << out_;
    EXPECT_TRUE(out_.find("headless") == std::string::npos) << out_;
    EXPECT_TRUE(out_.find("execution completed") != std::string::npos) << out_;
}

TEST_F(RunScript, WithoutArgumentsOrDisplayTheDemoRunsHeadless) {
    bool saw_window = false;
    EXPECT_EQ(run(nullptr, &saw_window), 0) << out_;
    EXPECT_TRUE(out_.find("corvane: headless frontend enabled") != std::string::npos) << out_;
    EXPECT_TRUE(out_.find("present cadence") == std::string::npos) << out_;
    EXPECT_TRUE(out_.find("execution completed") != std::string::npos) << out_;
}

} // namespace
