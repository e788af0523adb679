// A failure the player causes is shown where the player is, in the words standard error gives
// it: the real program in a window on a private virtual display, its on-screen lines read from
// its standard output (where it repeats each), its boxes found among its own processes.
#include "tests/support/process_children.h"
#include "tests/frontend/child_output.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool notice_has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct NoticeRun {
    int status = -1;
    std::string out, err;
};

class FailureNotice : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string why;
        ASSERT_TRUE(display_.start(&why)) << why;
        exe_ = private_program_copy(dir());
        fs::create_directories(dir() / "work");
        fs::create_directories(dir() / "cards");
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        TempDirTest::TearDown();
    }

    fs::path slot_file(int slot) const {
        char name[64];
        std::snprintf(name, sizeof name, "state_BFC00000_slot%02d.pst", slot);
        return dir() / "cards/corvane_bios" / name;
    }

    // Starts the program in "work" with the window on the test's display (or headless), the
    // environment's start-up switches replaced by `env`; `write_limit_kib` caps every file it
    // writes (a full disk).
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               bool windowed, long write_limit_kib = 0) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                                     "PSX_EXIT_HALT", "PSX_SAVE_AT_FRAMES", "PSX_LOAD_SLOT"})
                unsetenv(name);
            if (!windowed) unsetenv("DISPLAY");
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            if (write_limit_kib > 0) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{rlim_t(write_limit_kib) * 1024, rlim_t(write_limit_kib) * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<std::string> all{exe_.string(), windowed ? "--no-launcher" : "--headless",
                                         "--renderer", "software"};
            all.insert(all.end(), args.begin(), args.end());
            exec_program(all);
        }
        ASSERT_GT(pid_, 0);
    }

    NoticeRun finish() {
        NoticeRun r;
        const int wstatus = wait_status_or_fail(pid_, "corvane");
        pid_ = -1;
        if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(dir() / "stdout.txt");
        r.err = read_file_bytes(dir() / "stderr.txt");
        return r;
    }

    // The demo on the bundled BIOS, its cards and savestates in "cards".
    NoticeRun demo(const std::vector<std::string>& env, bool windowed, long write_limit_kib = 0) {
        start({"--memcard-dir", (dir() / "cards").string()}, env, windowed, write_limit_kib);
        return finish();
    }

    ScopedEnv display_env_{"DISPLAY", nullptr};
    VirtualDisplay display_;
    fs::path exe_;
    pid_t pid_ = -1;
};

// A slot that cannot be loaded (empty, cut short, another disc's) and a save the disk cannot hold
// each put their reason on screen, ending as the log line ends.
TEST_F(FailureNotice, LoadAndSaveFailuresShowTheirReasonOnScreen) {
    const NoticeRun saving = demo({"PSX_SAVE_AT_FRAMES=30"}, false);
    ASSERT_EQ(saving.status, 0) << saving.err;
    const std::string good = read_file_bytes(slot_file(0));
    ASSERT_GT(good.size(), 64u) << saving.err;
    write_file("cards/corvane_bios/state_BFC00000_slot04.pst", good.substr(0, good.size() / 2));
    std::string foreign = good;
    foreign[12] = char(foreign[12] ^ 0x40); // the entry address of the game it was saved from
    write_file("cards/corvane_bios/state_BFC00000_slot05.pst", foreign);

    const struct {
        int slot;
        const char* why;
    } loads[] = {
        {3, "the slot is empty"},
        {4, "the file is damaged or cut short"},
        {5, "it holds another disc's state"},
    };
    for (const auto& c : loads) {
        SCOPED_TRACE(c.why);
        const NoticeRun r = demo({"PSX_LOAD_SLOT=" + std::to_string(c.slot)}, true);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(notice_has(r.err, "savestate: LOAD FAILED slot " + std::to_string(c.slot) +
                                          " " + slot_file(c.slot).string() + ": " + c.why + "\n"))
            << r.err;
        EXPECT_TRUE(notice_has(r.out, "corvane: on screen: Load failed slot " +
                                          std::to_string(c.slot + 1) + ": " + c.why + "\n"))
            << r.out;
    }

    // A full disk: the cards exist already, the state cannot be written.
    const NoticeRun full = demo({"PSX_SAVE_AT_FRAMES=30"}, true, 16);
    EXPECT_TRUE(notice_has(full.err, "savestate: SAVE FAILED slot 0 @ pc=0x")) << full.err;
    EXPECT_TRUE(notice_has(full.err, slot_file(0).string() + ": File too large\n")) << full.err;
    EXPECT_TRUE(notice_has(full.out, "corvane: on screen: Save failed slot 1: File too large\n"))
        << full.out;
    EXPECT_TRUE(read_file_bytes(slot_file(0)) == good) << "the slot kept its state";
}

// A windowed start with the launcher skipped that needs a disc and has no desktop dialog to ask
// with: the reason stderr gives is shown in a box too, and the start ends with status 1 once the
// player has closed it.
TEST_F(FailureNotice, AWindowedStartWithoutAFileDialogShowsItsReasonInABox) {
    write_file("bin/game.toml", "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                                "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                                "[runtime]\nopenbios = false\n");
    write_file("bin/mine.bin", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "testbios.bin"));
    write_file("bin/bios.cfg", (dir() / "bin/mine.bin").string() + "\n");
    fs::create_directories(dir() / "nothing");
    start({"--memcard-dir", (dir() / "cards").string()}, {"PATH=" + (dir() / "nothing").string()},
          true);
    pid_t box = 0;
    wait_for(
        [&] {
            const std::vector<pid_t> kids = process_children(pid_);
            if (!kids.empty()) box = kids.back();
            return box != 0 || waitpid(pid_, nullptr, WNOHANG) == pid_;
        },
        120);
    ASSERT_NE(box, 0) << "no box was shown\n" << read_file_bytes(dir() / "stderr.txt");
    EXPECT_TRUE(notice_has(read_file_bytes(dir() / "stderr.txt"),
                           "corvane: no file dialog \u2014 cannot prompt for 'Demo \u2014 Step 2 "
                           "of 2: select Demo disc image"))
        << read_file_bytes(dir() / "stderr.txt");
    kill(box, SIGTERM); // the player closes it
    const NoticeRun r = finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(notice_has(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
}

} // namespace
