// The program's window under a window manager (openbox on a private virtual display): the
// fullscreen hotkey takes the window to the whole screen and back, each time with its notice,
// and the launcher's fullscreen settings start the window fullscreen in the mode their names say,
// the picture laid out for the window it really has. The window is the one the program names on
// its standard output; the desktop's own tools (xprop, xwininfo) say what became of it.
#include "tests/frontend/child_output.h"
#include "tests/frontend/window_shot.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFullscreenTestW = 1024, kFullscreenTestH = 768;

bool fullscreen_test_has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct FullscreenTestGeometry {
    int w = 0, h = 0;
    bool viewable = false;
};

FullscreenTestGeometry fullscreen_test_geometry(unsigned long id) {
    const std::string out = command_output("xwininfo -id " + std::to_string(id) + " 2>/dev/null");
    FullscreenTestGeometry g;
    const size_t w = out.find("Width: "), h = out.find("Height: ");
    if (w != std::string::npos) g.w = std::atoi(out.c_str() + w + 7);
    if (h != std::string::npos) g.h = std::atoi(out.c_str() + h + 8);
    g.viewable = fullscreen_test_has(out, "Map State: IsViewable");
    return g;
}

// Whether the window manager holds the window fullscreen (its _NET_WM_STATE says so).
bool fullscreen_test_wm_says(unsigned long id) {
    return fullscreen_test_has(
        command_output("xprop -id " + std::to_string(id) + " _NET_WM_STATE 2>/dev/null"),
        "_NET_WM_STATE_FULLSCREEN");
}

class FullscreenProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string why;
        ASSERT_TRUE(display_.start(&why, "1024x768x24")) << why;
        exe_ = private_program_copy(dir());
        fs::create_directories(dir() / "work");
        wm_ = fork();
        if (wm_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "wm_out.txt", dir() / "wm_err.txt"))
                _exit(127);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(wm_, 0);
        // The manager is up once it has claimed the screen.
        ASSERT_TRUE(wait_for(
            [] {
                return fullscreen_test_has(
                    command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null"),
                    "window id");
            },
            60))
            << read_file_bytes(dir() / "wm_err.txt");
    }
    void TearDown() override {
        for (pid_t* pid : {&pid_, &wm_})
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        TempDirTest::TearDown();
    }

    std::string out() const { return read_file_bytes(dir() / "stdout.txt"); }
    std::string err() const { return read_file_bytes(dir() / "stderr.txt"); }

    void start(const std::vector<std::string>& extra, const std::vector<std::string>& env) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                                     "PSX_EXIT_HALT", "PSX_SAVE_AT_FRAMES", "PSX_LOAD_SLOT"})
                unsetenv(name);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            std::vector<std::string> args{exe_.string(),   "--no-launcher",
                                          "--renderer",    "software",
                                          "--memcard-dir", (dir() / "cards").string()};
            args.insert(args.end(), extra.begin(), extra.end());
            exec_program(args);
        }
        ASSERT_GT(pid_, 0);
    }

    // The window the program says it made, once it is shown; 0 when none came.
    unsigned long program_window() {
        unsigned long id = 0;
        wait_for(
            [&] {
                const std::string text = out();
                const size_t at = text.rfind("corvane: window 0x");
                if (at != std::string::npos) id = std::strtoul(text.c_str() + at + 16, nullptr, 16);
                return (id != 0 && fullscreen_test_geometry(id).viewable) ||
                       waitpid(pid_, nullptr, WNOHANG) == pid_;
            },
            120);
        return id != 0 && fullscreen_test_geometry(id).viewable ? id : 0;
    }

    // Types the key combination into the window, given the focus first.
    static void press(unsigned long id, const std::string& keys) {
        const std::string w = std::to_string(id);
        EXPECT_EQ(std::system(("xdotool windowactivate --sync " + w +
                               " >/dev/null 2>&1; "
                               "xdotool key --clearmodifiers " +
                               keys)
                                  .c_str()),
                  0);
    }

    // A disc whose guest saves to its card and then loops for good: the window stays up and its
    // frames keep coming, so its keys are read.
    fs::path spinner_disc() {
        fs::create_directories(dir() / "root");
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\SPIN.EXE;1\r\n");
        write_file("root/SPIN.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "card_spinner.exe"));
        const fs::path iso = dir() / "spin.iso";
        const std::string cmd = "genisoimage -quiet -o '" + iso.string() + "' -V SPIN '" +
                                (dir() / "root").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return iso;
    }

    ScopedEnv display_env_{"DISPLAY", nullptr};
    VirtualDisplay display_;
    fs::path exe_;
    pid_t pid_ = -1, wm_ = -1;
};

// The hotkey (Ctrl+F, the host key map's Fullscreen) takes the window to the whole screen with its
// notice, and the same key brings it back to the window it was.
TEST_F(FullscreenProgram, TheHotkeyTogglesFullscreenInAndOut) {
    write_file("bin/settings.toml", "[video]\nwindow_width = 640\n");
    start({"--disc", spinner_disc().string()}, {});
    const unsigned long id = program_window();
    ASSERT_NE(id, 0u) << err();
    const FullscreenTestGeometry before = fullscreen_test_geometry(id);
    EXPECT_LT(before.w, kFullscreenTestW);
    EXPECT_FALSE(fullscreen_test_wm_says(id));
    // The program's one name is its window's title.
    EXPECT_TRUE(fullscreen_test_has(
        command_output("xprop -id " + std::to_string(id) + " WM_NAME 2>/dev/null"), "\"Corvane\""));

    press(id, "ctrl+f");
    ASSERT_TRUE(wait_for(
        [&] { return fullscreen_test_has(out(), "corvane: window fullscreen borderless\n"); }, 60))
        << out() << err();
    EXPECT_TRUE(wait_for(
        [&] {
            const FullscreenTestGeometry g = fullscreen_test_geometry(id);
            return fullscreen_test_wm_says(id) && g.w == kFullscreenTestW &&
                   g.h == kFullscreenTestH;
        },
        60))
        << fullscreen_test_geometry(id).w << "x" << fullscreen_test_geometry(id).h;
    EXPECT_TRUE(fullscreen_test_has(out(), "corvane: on screen: Fullscreen\n")) << out();

    press(id, "ctrl+f");
    ASSERT_TRUE(
        wait_for([&] { return fullscreen_test_has(out(), "corvane: window windowed\n"); }, 60))
        << out();
    EXPECT_TRUE(wait_for(
        [&] {
            const FullscreenTestGeometry g = fullscreen_test_geometry(id);
            return !fullscreen_test_wm_says(id) && g.w == before.w && g.h == before.h;
        },
        60))
        << fullscreen_test_geometry(id).w << "x" << fullscreen_test_geometry(id).h;
    EXPECT_TRUE(fullscreen_test_has(out(), "corvane: on screen: Windowed\n")) << out();
}

// The launcher's settings 1 (Borderless) and 2 (Exclusive) start the window fullscreen in that
// mode; the demo's picture, kept on screen when the demo ends, fills the whole screen-sized
// window, its corners the demo's background rather than black or cut off.
TEST_F(FullscreenProgram, TheLaunchersFullscreenSettingsStartFullscreenInTheirOwnModes) {
    std::vector<uint8_t> demo;
    int dw = 0, dh = 0;
    ASSERT_TRUE(
        load_png_rgb(fs::path(CORVANE_SOURCE_DIR) / "tests/generated/golden/demo_last_frame.png",
                     &demo, &dw, &dh));
    for (const auto& [setting, mode] : {std::pair{1, "borderless"}, std::pair{2, "exclusive"}}) {
        SCOPED_TRACE(mode);
        write_file("bin/settings.toml", "[video]\nfullscreen = " + std::to_string(setting) + "\n");
        start({}, {"PSX_EXIT_HALT=1", "PSX_DEBUG_PORT=" + std::to_string(free_loopback_port())});
        const unsigned long id = program_window();
        ASSERT_NE(id, 0u) << err();
        EXPECT_TRUE(
            fullscreen_test_has(out(), std::string("corvane: window fullscreen ") + mode + "\n"))
            << out();
        ASSERT_TRUE(wait_for([&] { return fullscreen_test_has(err(), "emulation halted"); }, 120))
            << err();
        const FullscreenTestGeometry g = fullscreen_test_geometry(id);
        EXPECT_EQ(g.w, kFullscreenTestW);
        EXPECT_EQ(g.h, kFullscreenTestH);
        WindowShot shot = shoot_window(id, dir() / "full.png");
        if (shot.rgb.empty()) shot = shoot_window(id, dir() / "full.png");
        ASSERT_EQ(shot.w, kFullscreenTestW);
        ASSERT_EQ(shot.h, kFullscreenTestH);
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{kFullscreenTestW - 3, 2},
                                   std::pair{2, kFullscreenTestH - 3},
                                   std::pair{kFullscreenTestW - 3, kFullscreenTestH - 3}})
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(shot.at(x, y)[c], demo[c], 2) << x << "," << y;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

} // namespace
