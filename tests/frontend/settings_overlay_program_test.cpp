// The in-game settings overlay in the real program: the bundled demo in a window on a private
// virtual display, with each renderer. Its key (F1) opens the overlay, whose panel a screenshot
// taken by ImageMagick's import shows over the game; Return and Right change a setting; F1
// closes it, and the demo runs on to its end with the panel gone from the picture. The panel's
// footer hint, wider than the panel, shows whole on two rows at both presentation sizes.
#include "tests/frontend/child_output.h"
#include "tests/frontend/program_window.h"
#include "tests/frontend/window_shot.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "corvane overlay test";

// A pixel of the overlay's panel: the psx tint 121725 with a fifteenth of the dimmed game
// through it, each channel within 12.
bool is_tint(const uint8_t* p) {
    return std::abs(p[0] - 0x12) <= 12 && std::abs(p[1] - 0x17) <= 12 &&
           std::abs(p[2] - 0x25) <= 12;
}

// The share of a shot's pixels showing the overlay's panel.
double panel_share(const WindowShot& s) {
    if (s.w == 0 || s.h == 0) return -1;
    size_t n = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            n += is_tint(s.at(x, y));
        }
    return double(n) / (double(s.w) * s.h);
}

// The share of a shot's pixels that are not black.
double lit_share(const WindowShot& s) {
    if (s.w == 0 || s.h == 0) return 0;
    size_t n = 0;
    for (size_t i = 0; i + 2 < s.rgb.size(); i += 3)
        n += s.rgb[i] + s.rgb[i + 1] + s.rgb[i + 2] > 24;
    return double(n) / (double(s.w) * s.h);
}

// The panel's inside in a shot: the columns and rows that are mostly its tint.
struct PanelBox {
    int left = -1, right = -1, top = -1, bottom = -1; // right and bottom exclusive
};

PanelBox panel_box(const WindowShot& s) {
    PanelBox b;
    for (int x = 0; x < s.w; ++x) {
        int n = 0;
        for (int y = 0; y < s.h; ++y)
            n += is_tint(s.at(x, y));
        if (n * 2 > s.h) {
            if (b.left < 0) b.left = x;
            b.right = x + 1;
        }
    }
    for (int y = 0; y < s.h && b.left >= 0; ++y) {
        int n = 0;
        for (int x = b.left; x < b.right; ++x)
            n += is_tint(s.at(x, y));
        if (n * 2 > b.right - b.left) {
            if (b.top < 0) b.top = y;
            b.bottom = y + 1;
        }
    }
    return b;
}

// One row of grey hint text in the panel's footer: its rows and the columns its ink spans.
struct InkRun {
    int top, bottom, left, right;
};

// The runs of rows holding the footer's grey text, between the footer's separator and the status
// line; the panel is 242 units wide inside its border, so `unit` is measured from the shot, and
// the footer's text lies from 28 to 12 units above the inside's lower edge. The accent-blue status
// line under it is not grey.
std::vector<InkRun> footer_text_rows(const WindowShot& s, const PanelBox& b, double* unit) {
    *unit = double(b.right - b.left) / 242.0;
    const int y0 = b.bottom - int(30 * *unit), y1 = b.bottom - int(11 * *unit);
    std::vector<InkRun> runs;
    bool in_run = false;
    for (int y = std::max(0, y0); y < std::min(s.h, y1); ++y) {
        int lo = -1, hi = -1;
        for (int x = b.left; x < b.right; ++x) {
            const uint8_t* p = s.at(x, y);
            if (p[0] >= 0x60 && p[1] >= 0x60 && p[2] >= 0x60) {
                if (lo < 0) lo = x;
                hi = x + 1;
            }
        }
        if (lo < 0) {
            in_run = false;
            continue;
        }
        if (!in_run) runs.push_back({y, y + 1, lo, hi});
        InkRun& r = runs.back();
        r.bottom = y + 1;
        r.left = std::min(r.left, lo);
        r.right = std::max(r.right, hi);
        in_run = true;
    }
    return runs;
}

// The 2 x 2 blocks of a shot, at even places, whose pixels differ: none when the window shows a
// frame of half its size by nearest scaling, some along the game's edges when it shows a frame of
// its own size.
int mixed_blocks(const WindowShot& s) {
    int n = 0;
    for (int y = 0; y + 1 < s.h; y += 2)
        for (int x = 0; x + 1 < s.w; x += 2) {
            const uint8_t* p = s.at(x, y);
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
                if (std::memcmp(p, s.at(x + dx, y + dy), 3) != 0) {
                    ++n;
                    break;
                }
        }
    return n;
}

// The volume bar at the window's right edge: per column of the right quarter, the longest
// vertical run of light pixels (its frame is 0xE0E0E0, its fill white). The frame's columns run
// the bar's whole height; the fill's columns stop short by the unfilled rows, so the shortest of
// the bar's runs over its longest tells the volume shown: (fill rows + 4) / 240.
struct VolumeBar {
    int longest = 0;  // the frame's run, 0 when no bar is there
    int shortest = 0; // the fill's run
};
VolumeBar volume_bar(const WindowShot& s) {
    VolumeBar bar;
    std::vector<int> runs;
    for (int x = s.w * 3 / 4; x < s.w; ++x) {
        int run = 0, best = 0;
        for (int y = 0; y < s.h; ++y) {
            const uint8_t* p = s.at(x, y);
            run = p[0] >= 0xC8 && p[1] >= 0xC8 && p[2] >= 0xC8 ? run + 1 : 0;
            best = std::max(best, run);
        }
        // A column of the bar is longer than a fifth of the window (240 rows at least, which
        // is a half at 480 rows, a third at 768 through the OpenGL presenter); text never is.
        if (best > s.h / 5) runs.push_back(best);
    }
    if (runs.empty()) return bar;
    bar.longest = *std::max_element(runs.begin(), runs.end());
    bar.shortest = *std::min_element(runs.begin(), runs.end());
    return bar;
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
        stop();
        TempDirTest::TearDown();
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // The demo in a window; its end halts with the window up.
    void start(const std::string& renderer) {
        // The window named is this run's, never an earlier one's.
        fs::remove(heartbeat());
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
    fs::path heartbeat() const { return dir() / "bin/diagnostics/psx_freeze_heartbeat.json"; }
    // The window the program names; 0 while it names none.
    unsigned long window() const { return program_window(heartbeat()); }
    // Waits for the program to name its window and gives that window the keyboard, as a player
    // clicking it would; false when no window came or the desktop would not focus it.
    bool window_up() {
        if (!wait_for([&] { return window() != 0; }, 60)) return false;
        std::string why;
        const bool focused = desktop_tool("timeout -k 5 30 xdotool windowfocus --sync " +
                                              std::to_string(window()) + " 2>/dev/null",
                                          &why);
        EXPECT_TRUE(focused) << why;
        return focused;
    }
    void key(const std::string& name) {
        std::string why;
        EXPECT_TRUE(desktop_tool("xdotool key " + name, &why, 1)) << why;
    }
    WindowShot shot(const std::string& name) {
        const unsigned long id = window();
        if (id == 0) return {};
        WindowShot s = shoot_window(id, dir() / name);
        if (s.rgb.empty()) s = shoot_window(id, dir() / name);
        return s;
    }

    // Starts the demo and opens the overlay once the game's picture is up (over a display that
    // is still off it would be painted on a frame of fixed size); the first shot with the panel.
    WindowShot start_and_open(const std::string& renderer, const std::string& name) {
        start(renderer);
        WindowShot open;
        if (!window_up()) return open;
        wait_for([&] { return lit_share(shot(name)) > 0.05; }, 30);
        key("F1");
        if (!wait_for([&] { return says("corvane: settings overlay opened\n"); }, 20)) return open;
        wait_for(
            [&] {
                open = shot(name);
                return panel_share(open) > 0.35;
            },
            30);
        return open;
    }

    void open_change_close(const std::string& renderer) {
        start(renderer);
        // The demo lasts three seconds at its own pace: the key goes as soon as the program names
        // its window and the window has the keyboard (SDL queues it until the first frame).
        ASSERT_TRUE(window_up()) << err();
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

// A stop signal while guest time stands still, behind the open overlay or in the halt at the
// demo's end (its debug server up, the window kept), ends the run: through the normal shutdown
// from the overlay, with the halt's own status from the halt.
TEST_F(SettingsOverlayProgram, AStopSignalEndsTheRunWhileTheOverlayIsOpenOrTheDemoHalted) {
    const struct {
        const char* name;
        bool overlay;
        int status;
    } cases[] = {{"overlay open", true, 0}, {"halted", false, 1}};
    const std::string opened = "corvane: settings overlay opened\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The demo lasts three seconds at its own pace: on a loaded machine it can reach its end
        // before the key is read, which is not what the case is about, and then starts again.
        for (int attempt = 0; attempt < (c.overlay ? 3 : 1); ++attempt) {
            stop();
            fs::remove(dir() / "stderr.txt"); // what the last run said must not count for this
            start("software");
            ASSERT_TRUE(window_up()) << err();
            if (!c.overlay) break;
            key("F1");
            wait_for([&] { return says(opened) || says("emulation halted"); }, 20);
            if (says(opened)) break;
        }
        if (c.overlay) {
            ASSERT_TRUE(says(opened)) << err();
        } else {
            ASSERT_TRUE(wait_for([&] { return says("emulation halted"); }, 120)) << err();
        }
        kill(pid_, SIGTERM);
        const int wstatus = wait_status_or_fail(pid_, "corvane after a stop signal");
        pid_ = -1;
        ASSERT_NE(wstatus, -1) << err();
        ASSERT_TRUE(WIFEXITED(wstatus)) << err();
        EXPECT_EQ(WEXITSTATUS(wstatus), c.status) << err();
    }
}

// The hint "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT" is wider than the panel at 320 x 240
// (supersampling 1) and at 640 x 480 (supersampling 2), each shown in a window of 640 x 480 with
// nearest scaling. There it shows as two rows of text, the second as wide as "ENTER ACCEPT"
// (twelve glyphs of six units, less the last gap), both inside the panel's margins; a single cut
// line would show as one row.
TEST_F(SettingsOverlayProgram, TheHintShowsWholeOnTwoRowsAt320x240And640x480) {
    for (const int ss : {1, 2}) {
        SCOPED_TRACE("supersampling " + std::to_string(ss));
        // Nearest scaling keeps the gap between the rows clean in a window of 640 x 480.
        write_file("bin/settings.toml", "[video]\nsupersampling = " + std::to_string(ss) +
                                            "\nwindow_width = 640\nantialiasing = false\n");
        const std::string name = "hint_" + std::to_string(ss) + ".png";
        const WindowShot open = start_and_open("software", name);
        ASSERT_GT(panel_share(open), 0.35) << err();
        const PanelBox b = panel_box(open);
        ASSERT_GT(b.right - b.left, 200) << name;
        double u = 0;
        const std::vector<InkRun> rows = footer_text_rows(open, b, &u);
        ASSERT_EQ(rows.size(), 2u) << name << " unit " << u;
        // The game's picture under the panel is as fine as the frame: in steps of two window
        // pixels at 320 x 240, of one at 640 x 480.
        if (ss == 1)
            EXPECT_EQ(mixed_blocks(open), 0) << name;
        else
            EXPECT_GT(mixed_blocks(open), 0) << name;
        for (const InkRun& r : rows) {
            EXPECT_NEAR(r.bottom - r.top, 7 * u, 1.5 * u) << name;
            EXPECT_NEAR(r.left - b.left, 7 * u, 1.5 * u) << name;
            EXPECT_LE(r.right, b.right - int(7 * u)) << name;
        }
        EXPECT_NEAR(rows[1].top - rows[0].top, 9 * u, 1.5 * u) << name;
        EXPECT_NEAR(rows[0].right - rows[0].left, 197 * u, 3 * u) << name;
        EXPECT_NEAR(rows[1].right - rows[1].left, 71 * u, 3 * u) << name;
        stop();
    }
}

} // namespace

namespace {

// Stepping the volume in the overlay shows the volume bar at the new value over the panel, and
// it stays up while the overlay is open however long the player takes.
TEST_F(SettingsOverlayProgram, AVolumeStepShowsTheVolumeBarAtTheNewValueWhileTheOverlayIsOpen) {
    for (const std::string renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        const WindowShot open = start_and_open(renderer, renderer + "_volume_open.png");
        ASSERT_GT(panel_share(open), 0.35) << err();
        EXPECT_EQ(volume_bar(open).longest, 0) << "no bar before the volume changes";
        // Down selects the Audio section, Return enters it, Left lowers its volume by a step.
        key("Down");
        key("Return");
        key("Left");
        ASSERT_TRUE(wait_for([&] { return says("setting audio.volume is now 95\n"); }, 20))
            << err();
        VolumeBar bar;
        EXPECT_TRUE(wait_for(
            [&] {
                bar = volume_bar(shot(renderer + "_volume_bar.png"));
                return bar.longest > 0;
            },
            30));
        // 95 % fills (95 * 232 + 50) / 100 = 220 of the bar's 232 inner rows, which join the bottom
        // frame's 4.
        ASSERT_GT(bar.longest, 0);
        EXPECT_NEAR(double(bar.shortest) / bar.longest, (220 + 4) / 240.0, 0.02)
            << bar.shortest << " of " << bar.longest;
        key("F1");
        EXPECT_TRUE(wait_for([&] { return says("corvane: settings overlay closed\n"); }, 10))
            << err();
        stop();
        fs::remove(dir() / "stderr.txt");
    }
}

} // namespace
