// A stop signal sent to the real program while its guest makes no more frames: a guest booted from
// a disc saves eight frames to card 1, then loops with interrupts off for good. Once the card file
// on disk holds all eight frames the guest is in that loop; SIGTERM or SIGINT then must end the
// run through the normal shutdown (status 0, the card whole, the report naming the signal), in a
// headless run and in a window on a private virtual display. A start-up that never gets to look
// for the stop (blocked reading a file) ends anyway once the stop's bound has passed.
#include "tests/support/child_redirect.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kStopCard = 131072, kStopFrame = 128;
constexpr unsigned kFirstFrame = 0x41, kFrames = 8;

// Whether the card image holds the eight frames the guest saves (frame 0x41 + n holds
// (n + 1) * 16 + i * 3 at byte i).
bool holds_the_saves(const std::string& card) {
    if (card.size() != kStopCard) return false;
    for (unsigned n = 0; n < kFrames; ++n)
        for (unsigned i = 0; i < kStopFrame; ++i)
            if (static_cast<unsigned char>(card[(kFirstFrame + n) * kStopFrame + i]) !=
                static_cast<unsigned char>((n + 1) * 16 + i * 3))
                return false;
    return true;
}

class StopSignalProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* d : {"bin/bios", "root", "work", "cards"})
            fs::create_directories(dir() / d);
        fs::copy_file(CORVANE_PROGRAM, dir() / "bin/corvane");
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      dir() / "bin/bios/corvane_bios.bin");
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\SPIN.EXE;1\r\n");
        write_file("root/SPIN.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "card_spinner.exe"));
        const std::string cmd =
            "genisoimage -quiet -o '" + iso() + "' -V SPIN '" + (dir() / "root").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        TempDirTest::TearDown();
    }

    std::string iso() const { return (dir() / "spin.iso").string(); }
    fs::path cards() const { return dir() / "cards"; }

    // Starts the program on the disc, headless or in a window on `display`.
    void start(const std::string& display) { start_on(iso(), display); }

    void start_on(const std::string& disc, const std::string& display) {
        std::vector<std::string> args = {(dir() / "bin/corvane").string(), "--renderer"};
        if (display.empty())
            args.insert(args.end(), {"software", "--headless"});
        else
            args.insert(args.end(), {"opengl", "--no-launcher"});
        args.insert(args.end(), {"--disc", disc, "--memcard-dir", cards().string()});
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS",
                                     "PSX_NO_LAUNCHER", "PSX_SAVE_AT_FRAMES", "PSX_LOAD_SLOT"})
                unsetenv(name);
            if (!display.empty()) {
                setenv("DISPLAY", display.c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
                setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
                // The window's system libraries keep allocations for the process's life.
                setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            }
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            exec_program(args);
        }
    }

    // Waits (bounded only so a broken run cannot hang the test) until the card file holds the
    // eight saves, or the program ended first.
    bool guest_is_looping() {
        for (int i = 0; i < 6000; ++i) {
            if (holds_the_saves(read_file_bytes(cards() / "card1.mcd"))) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            usleep(20000);
        }
        return false;
    }

    // Sends the signal and waits for the end; the wait status, -1 when it had to be killed.
    int stop_with(int signo) {
        kill(pid_, signo);
        const int wstatus = wait_status_or_fail(pid_, "corvane after a stop signal");
        pid_ = -1;
        return wstatus;
    }

    std::string report_value(const std::string& expression) {
        return report_value(cards() / "diagnostics", expression);
    }

    std::string report_value(const fs::path& folder, const std::string& expression) {
        write_file("check.py", "import json, sys\nd = json.load(open(sys.argv[1]))\nprint(" +
                                   expression + ")\n");
        const fs::path out = dir() / "python.txt";
        const std::string cmd = std::string(CORVANE_PYTHON) + " " + (dir() / "check.py").string() +
                                " " + (folder / "psx_last_run_report.json").string() + " > " +
                                out.string();
        if (std::system(cmd.c_str()) != 0) return "(python failed)";
        return read_file_bytes(out);
    }

    void expect_a_normal_shutdown(int wstatus, int signo) {
        ASSERT_NE(wstatus, -1) << read_file_bytes(dir() / "stderr.txt");
        ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << read_file_bytes(dir() / "stderr.txt");
        EXPECT_TRUE(holds_the_saves(read_file_bytes(cards() / "card1.mcd")));
        EXPECT_FALSE(fs::exists(cards() / "card1.mcd.tmp"));
        EXPECT_EQ(report_value("(d['reason'], d['exit_origin'])"),
                  std::string("('atexit', '") + (signo == SIGINT ? "sigint" : "sigterm") + "')\n");
        EXPECT_TRUE(fs::exists(cards() / "diagnostics/psx_cps_exit_trace.json"));
    }

    pid_t pid_ = -1;
};

TEST_F(StopSignalProgram, AHeadlessRunWhoseGuestLoopsWithInterruptsOffEndsOnAStopSignal) {
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        fs::remove_all(cards());
        fs::create_directories(cards());
        start("");
        ASSERT_TRUE(guest_is_looping()) << read_file_bytes(dir() / "stderr.txt");
        expect_a_normal_shutdown(stop_with(signo), signo);
    }
}

TEST_F(StopSignalProgram, AWindowedRunWhoseGuestLoopsWithInterruptsOffEndsOnAStopSignal) {
    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(&why, "1024x768x24")) << why;
    start(display.name());
    ASSERT_TRUE(guest_is_looping()) << read_file_bytes(dir() / "stderr.txt");
    expect_a_normal_shutdown(stop_with(SIGTERM), SIGTERM);
}

// The file naming the last BIOS chosen is a named pipe whose writer never writes (a disc, a card
// or a BIOS image that is no regular file is refused before it is opened, so this small file of
// the player's choices is what is left to block on): the start-up blocks reading it, where no
// step looks for a stop. Once the writer's end opens, the program holds the reader's end, so its
// handlers are in place. The stop's bound ends it with the status of the signal and a report
// saying so.
TEST_F(StopSignalProgram, AStartUpBlockedReadingItsBiosChoiceEndsOnceTheStopsBoundHasPassed) {
    // A project that refuses the built-in BIOS, so the last one chosen is looked up.
    write_file("bin/game.toml", "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                                "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                                "[runtime]\nopenbios = false\n");
    const fs::path pipe = dir() / "bin/bios.cfg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    start("");
    int writer = -1;
    for (int i = 0; i < 6000 && writer < 0; ++i) {
        writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) usleep(20000);
    }
    ASSERT_GE(writer, 0) << read_file_bytes(dir() / "stderr.txt");
    const int wstatus = stop_with(SIGTERM);
    close(writer);
    ASSERT_NE(wstatus, -1) << read_file_bytes(dir() / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM);
    EXPECT_EQ(report_value("(d['reason'], d['exit_origin'])"), "('stop_timeout', 'sigterm')\n");
}

} // namespace
