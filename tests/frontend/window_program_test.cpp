// The corvane program in a window on a private virtual display (Xvfb, Mesa): with each renderer
// the bundled demo opens its window and presents; the window is widened while the demo runs, so
// the 4:3 picture must be pillarboxed in it. When the demo ends the program halts with its debug
// server up, the picture stays on screen and ImageMagick's import takes it, as a user would.
#include "tests/frontend/child_output.h"
#include "tests/frontend/window_shot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "corvane window test";
// The window is made 640 x 480 (the width the settings ask for, at 4:3), then widened to this.
constexpr int kWidth = 800, kHeight = 480;
constexpr int kBar = (kWidth - kHeight * 4 / 3) / 2; // 80 black columns on either side

// A free loopback port for the debug server (the server binds it right after).
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

template <typename F> bool wait_for(F done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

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
        const std::string port = "PSX_DEBUG_PORT=" + std::to_string(free_port());
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"})
                unsetenv(name);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            setenv("PSX_EXIT_HALT", "1", 1); // the end of the demo halts; the window stays
            putenv(const_cast<char*>(port.c_str()));
            const std::string exe = exe_.string();
            execl(exe.c_str(), exe.c_str(), "--no-launcher", "--renderer", renderer.c_str(),
                  "--window-title", kTitle, static_cast<char*>(nullptr));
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

    // Runs the demo to its end in a window widened to kWidth x kHeight; returns the window's
    // picture then.
    WindowShot run_demo(const std::string& renderer) {
        start(renderer);
        std::vector<unsigned long> ids;
        EXPECT_TRUE(wait_for(
            [&] {
                ids = windows_titled(kTitle);
                return !ids.empty() || exited();
            },
            30))
            << read_file_bytes(dir() / "stderr.txt");
        if (ids.empty()) {
            ADD_FAILURE() << "no window\n" << read_file_bytes(dir() / "stderr.txt");
            return {};
        }
        // SDL's GL renderer replaces a window made without GL by a new one of the same title, so
        // the newest window is widened, and widened again whenever a newer one appears.
        unsigned long widened = 0;
        const auto widen_newest = [&] {
            const std::vector<unsigned long> now = windows_titled(kTitle);
            if (now.empty() || now.back() == widened) return;
            const std::string resize = "xdotool windowsize " + std::to_string(now.back()) + " " +
                                       std::to_string(kWidth) + " " + std::to_string(kHeight) +
                                       " 2>/dev/null";
            if (std::system(resize.c_str()) == 0) widened = now.back();
        };
        const bool halted = wait_for(
            [&] {
                widen_newest();
                return read_file_bytes(dir() / "stderr.txt").find("emulation halted") !=
                           std::string::npos ||
                       exited();
            },
            120);
        EXPECT_TRUE(halted && pid_ > 0) << read_file_bytes(dir() / "stderr.txt");
        ids = windows_titled(kTitle);
        EXPECT_TRUE(!ids.empty() && ids.back() == widened) << "the window shown was not widened";
        out_ = read_file_bytes(dir() / "stdout.txt");
        // A shot cut off by its time limit is taken once more.
        WindowShot shot = shoot_window(widened, dir() / (renderer + ".png"));
        if (shot.rgb.empty()) shot = shoot_window(widened, dir() / (renderer + ".png"));
        return shot;
    }

    ScopedEnv display_env_{"DISPLAY", nullptr}; // restored after the server has gone
    VirtualDisplay display_;
    fs::path exe_;
    pid_t pid_ = -1;
    std::string out_;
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
                      tree / "build/release/bios/openbios.bin");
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
        wait_for(
            [&] {
                if (display && !*saw_window)
                    *saw_window = !windows_titled("Tessik Recompiled").empty();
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
