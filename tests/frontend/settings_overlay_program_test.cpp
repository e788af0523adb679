// The in-game settings overlay in the real program: the bundled demo in a window on a private
// virtual display, with each renderer. Its key (F1) opens the overlay, whose panel a screenshot
// taken by ImageMagick's import shows over the game; Return and Right change a setting; F1
// closes it, and the demo runs on to its end with the panel gone from the picture.
#include "tests/frontend/child_output.h"
#include "tests/frontend/window_shot.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "corvane overlay test";

// The share of a shot's pixels showing the overlay's panel: the psx tint 121725 with a
// fifteenth of the dimmed game through it, each channel within 12.
double panel_share(const WindowShot& s) {
    if (s.w == 0 || s.h == 0) return -1;
    size_t n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* p = s.at(x, y);
            n += std::abs(p[0] - 0x12) <= 12 && std::abs(p[1] - 0x17) <= 12 &&
                 std::abs(p[2] - 0x25) <= 12;
        }
    return double(n) / (double(s.w) * s.h);
}

class SettingsOverlayProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string why;
        ASSERT_TRUE(display_.start(&why, "1024x768x24")) << why;
        exe_ = private_program_copy(dir());
        fs::create_directories(dir() / "work");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        TempDirTest::TearDown();
    }

    // The demo in a window; its end halts with the window up.
    void start(const std::string& renderer) {
        const std::string port = "PSX_DEBUG_PORT=" + std::to_string(free_loopback_port());
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"})
                unsetenv(name);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            setenv("PSX_EXIT_HALT", "1", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            putenv(const_cast<char*>(port.c_str()));
            const std::string exe = exe_.string();
            std::vector<std::string> args{exe,      "--no-launcher",  "--renderer",
                                          renderer, "--window-title", kTitle};
            exec_program(args);
        }
        ASSERT_GT(pid_, 0);
    }
    std::string err() const { return read_file_bytes(dir() / "stderr.txt"); }
    bool says(const std::string& line) const { return err().find(line) != std::string::npos; }
    void key(const std::string& name) {
        const std::string cmd = "xdotool key " + name;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    WindowShot shot(const std::string& name) {
        const std::vector<unsigned long> ids = windows_titled(kTitle);
        if (ids.empty()) return {};
        WindowShot s = shoot_window(ids.back(), dir() / name);
        if (s.rgb.empty()) s = shoot_window(ids.back(), dir() / name);
        return s;
    }

    void open_change_close(const std::string& renderer) {
        start(renderer);
        ASSERT_TRUE(wait_for([&] { return !windows_titled(kTitle).empty(); }, 30)) << err();
        // The demo lasts three seconds at its own pace, and a loaded machine is slow to find the
        // window: the key goes as soon as it is there (SDL queues it until the first frame).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        key("F1");
        ASSERT_TRUE(wait_for([&] { return says("corvane: settings overlay opened\n"); }, 20))
            << err();
        // Guest time stands still while the overlay is open: the picture holds it steadily once
        // the first frame with the panel has been presented, which on a loaded machine with a
        // software OpenGL can take a while.
        WindowShot open;
        wait_for(
            [&] {
                open = shot(renderer + "_open.png");
                return panel_share(open) > 0.35;
            },
            30);
        EXPECT_GT(panel_share(open), 0.35) << renderer;
        // Return enters the first section (Graphics); Right flips its linear filter.
        key("Return");
        key("Right");
        EXPECT_TRUE(wait_for([&] { return says("setting graphics.linear_filter is now 0\n"); }, 10))
            << err();
        key("F1");
        EXPECT_TRUE(wait_for([&] { return says("corvane: settings overlay closed\n"); }, 10))
            << err();
        // The demo goes on to its end; the picture left has no panel.
        EXPECT_TRUE(wait_for([&] { return says("emulation halted"); }, 120)) << err();
        const WindowShot closed = shot(renderer + "_closed.png");
        EXPECT_GE(panel_share(closed), 0.0);
        EXPECT_LT(panel_share(closed), 0.05) << renderer;
    }

    ScopedEnv display_env_{"DISPLAY", nullptr}; // restored after the server has gone
    VirtualDisplay display_;
    fs::path exe_;
    pid_t pid_ = -1;
};

TEST_F(SettingsOverlayProgram, F1OpensTheOverlayOverTheSoftwareRenderersFrameAndClosesIt) {
    open_change_close("software");
}

TEST_F(SettingsOverlayProgram, F1OpensTheOverlayOverTheOpenGlFrameAndClosesIt) {
    open_change_close("opengl");
}

} // namespace
