#pragma once
// The real corvane program started as a user would, from a private copy in a fresh folder with
// the BIOS it ships beside it, on a virtual display or without one; the files it writes are
// read back by Python's own parsers.
#include "tests/launcher/hello_disc.h"
#include "tests/setup/launcher_test_support.h"
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_program {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class LauncherProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "bin/bios");
        exe_ = dir() / "bin/corvane";
        std::error_code ec;
        fs::create_hard_link(CORVANE_PROGRAM, exe_, ec);
        if (ec) fs::copy_file(CORVANE_PROGRAM, exe_);
        // The BIOS the program ships, beside it as a build leaves it.
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      dir() / "bin/bios/corvane_bios.bin");
        fs::create_directories(dir() / "work");
    }

    // A disc of our own hello program, made by genisoimage.
    fs::path make_disc() { return make_hello_disc(dir()); }

    // A readable disc image that holds no game.
    fs::path make_foreign_disc() {
        fs::create_directories(dir() / "foreign");
        write_file("foreign/README.TXT", "not a game\r\n");
        const fs::path iso = dir() / "foreign.iso";
        const std::string cmd =
            "genisoimage -quiet -o " + iso.string() + " -V FOREIGN " + (dir() / "foreign").string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return iso;
    }

    // Runs the program in "work"; `display` empty runs it without any display.
    ProgramRun run(const std::vector<std::string>& args, const std::string& display,
                   const std::string& script, const std::vector<std::string>& env = {}) {
        return finish(start(args, display, script, env));
    }

    // Starts the program as run() does and returns at once.
    pid_t start(const std::vector<std::string>& args, const std::string& display,
                const std::string& script, const std::vector<std::string>& env = {}) {
        const fs::path out_file = dir() / "stdout.txt", err_file = dir() / "stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", out_file, err_file)) _exit(127);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS",
                                     "PSX_NO_LAUNCHER", "ZOR_SCRIPT", "ZOR_SMOKE_FRAMES"})
                unsetenv(name);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            if (!script.empty()) setenv("ZOR_SCRIPT", script.c_str(), 1);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            // Without a display SDL picks its own driver, as it would for a user.
            if (!display.empty())
                setenv("SDL_VIDEODRIVER", "x11", 1);
            else
                unsetenv("SDL_VIDEODRIVER");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            // The window's system libraries keep allocations for the life of the process.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::vector<char*> argv{const_cast<char*>(exe_.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe_.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for a program start() began; what it printed.
    ProgramRun finish(pid_t pid) {
        const fs::path out_file = dir() / "stdout.txt", err_file = dir() / "stderr.txt";
        ProgramRun r;
        const int wstatus = wait_status_or_fail(pid, "corvane with its launcher");
        if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(out_file);
        r.err = read_file_bytes(err_file);
        return r;
    }

    // Python's tomllib reads the saved settings and prints the expression's value.
    std::string python_toml(const std::string& expression) {
        write_file("check.py", "import tomllib, sys\nd = tomllib.load(open(sys.argv[1], 'rb'))\n"
                               "print(" +
                                   expression + ")\n");
        const std::string cmd = std::string(CORVANE_PYTHON) + " " + (dir() / "check.py").string() +
                                " " + (dir() / "bin/settings.toml").string() + " > " +
                                (dir() / "python.txt").string();
        if (std::system(cmd.c_str()) != 0) return "(python failed)";
        return read_file_bytes(dir() / "python.txt");
    }

    // Python's configparser reads an ini file of the program's folder and prints the
    // expression's value (`c` is the parser).
    std::string python_ini(const std::string& file, const std::string& expression) {
        write_file("check_ini.py",
                   "import configparser, sys\nc = configparser.ConfigParser(interpolation=None)\n"
                   "c.read(sys.argv[1])\nprint(" +
                       expression + ")\n");
        const std::string cmd =
            std::string(CORVANE_PYTHON) + " " + (dir() / "check_ini.py").string() + " " +
            (dir() / "bin" / file).string() + " > " + (dir() / "python.txt").string();
        if (std::system(cmd.c_str()) != 0) return "(python failed)";
        return read_file_bytes(dir() / "python.txt");
    }

    // A picture's width and height; 0 x 0 when it cannot be read.
    static std::pair<int, int> picture_size(const fs::path& png) {
        int w = 0, h = 0, channels = 0;
        unsigned char* px = stbi_load(png.string().c_str(), &w, &h, &channels, 3);
        if (px == nullptr) return {0, 0};
        stbi_image_free(px);
        return {w, h};
    }

    fs::path exe_;
};

} // namespace launcher_program
