// The memory-card warning boxes of the real program, in a window on a private virtual display: a
// card that cannot be made on a full disk, and a card folder another instance holds, are each told
// in a box before the game starts (a process of the program's own, found among its children), and
// the second at each save the game makes; a stop signal while a box shows ends the box's process
// with the program and leaves the card folder unlocked.
#include "tests/support/process_children.h"
#include "tests/frontend/child_output.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kBoxTestCard = 131072;

// Alive and not a zombie waiting for its parent.
bool box_test_process_runs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class CardBoxProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::string why;
        ASSERT_TRUE(display_.start(&why)) << why;
        exe_ = private_program_copy(dir());
        for (const char* d : {"root", "work", "cards"})
            fs::create_directories(dir() / d);
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\SAVER.EXE;1\r\n");
        write_file("root/SAVER.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "card_saver.exe"));
        const std::string cmd =
            "genisoimage -quiet -o '" + iso() + "' -V SAVER '" + (dir() / "root").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (pid_t box : boxes_)
            kill(box, SIGKILL);
        TempDirTest::TearDown();
    }

    std::string iso() const { return (dir() / "saver.iso").string(); }
    fs::path cards() const { return dir() / "cards"; }
    fs::path lock_file() const { return cards() / ".memcards.lock"; }
    std::string err() const { return read_file_bytes(dir() / "stderr.txt"); }
    std::string out() const { return read_file_bytes(dir() / "stdout.txt"); }

    // Starts the program in a window on the disc; `write_limit_kib` caps every file it writes
    // (a full disk, which root cannot write through either).
    void start(long write_limit_kib = 0) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                                     "PSX_SAVE_AT_FRAMES", "PSX_LOAD_SLOT", "PSX_EXIT_HALT"})
                unsetenv(name);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (write_limit_kib > 0) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{rlim_t(write_limit_kib) * 1024, rlim_t(write_limit_kib) * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            exec_program({exe_.string(), "--no-launcher", "--renderer", "software", "--disc", iso(),
                          "--memcard-dir", cards().string()});
        }
        ASSERT_GT(pid_, 0);
    }

    // The box's process, once the program shows one; 0 when the program ended first.
    pid_t wait_for_box() {
        pid_t box = 0;
        wait_for(
            [&] {
                for (pid_t kid : process_children(pid_))
                    if (box_test_process_runs(kid)) box = kid;
                return box != 0 || waitpid(pid_, nullptr, WNOHANG) == pid_;
            },
            120);
        if (box) boxes_.push_back(box);
        return box;
    }

    int wait_end() {
        const int wstatus = wait_status_or_fail(pid_, "corvane with a warning box");
        pid_ = -1;
        return wstatus;
    }

    // Whether another process could take the card folder's lock now.
    bool folder_free() const {
        const int fd = open(lock_file().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }

    static std::string some_card() {
        std::string card(kBoxTestCard, '\0');
        for (size_t i = 0; i < card.size(); ++i)
            card[i] = char(i * 7 + 3);
        return card;
    }

    ScopedEnv display_env_{"DISPLAY", nullptr};
    VirtualDisplay display_;
    fs::path exe_;
    pid_t pid_ = -1;
    std::vector<pid_t> boxes_;
};

// A card left out (card 2's file is no card, or cannot be made on a full disk: the same box) while
// card 1 holds the folder. The program is stopped while the box shows: the box's process ends
// with it, the folder's lock goes with the program, and the clean exit leaves no lock file.
TEST_F(CardBoxProgram, AStopSignalWhileABoxShowsLeavesNoProcessAndNoLock) {
    const struct {
        const char* name;
        bool full_disk;
        std::string told;
    } cases[] = {
        {"not a card", false,
         " is 4 bytes, not a 131072-byte card image; card left out, file untouched"},
        {"full disk", true, ": File too large; card left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = some_card();
        write_file("cards/card1.mcd", card);
        fs::remove(cards() / "card2.mcd");
        if (!c.full_disk) write_file("cards/card2.mcd", "abcd");
        start(c.full_disk ? 64 : 0);
        const pid_t box = wait_for_box();
        ASSERT_NE(box, 0) << "no box was shown\n" << err();
        EXPECT_TRUE(err().find("corvane: memory card 2: ") != std::string::npos &&
                    err().find(c.told + "\n") != std::string::npos)
            << err();
        EXPECT_FALSE(folder_free()) << "the program holds its card folder while the box shows";
        kill(pid_, SIGTERM);
        const int wstatus = wait_end();
        ASSERT_NE(wstatus, -1) << err();
        EXPECT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
        EXPECT_TRUE(wait_for([&] { return !box_test_process_runs(box); }, 10))
            << "the box outlived the program";
        EXPECT_TRUE(folder_free());
        EXPECT_FALSE(fs::exists(lock_file())) << "a clean exit leaves no lock file";
        EXPECT_TRUE(read_file_bytes(cards() / "card1.mcd") == card);
    }
}

// Another instance holds the card folder (the test takes its lock as that instance would): a box
// says so before the game starts, and once the player has closed it, each save the game makes is
// told on screen.
TEST_F(CardBoxProgram, ASecondInstanceIsToldInABoxAndAtEachSave) {
    const std::string card = some_card();
    write_file("cards/card1.mcd", card);
    const int fd = open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    start();
    const pid_t box = wait_for_box();
    ASSERT_NE(box, 0) << "no box was shown\n" << err();
    EXPECT_NE(err().find("corvane: memory card 1: the folder of " +
                         (cards() / "card1.mcd").string() +
                         " is in use by another instance; this one keeps the card's saves in "
                         "memory and does not write them\n"),
              std::string::npos)
        << err();
    kill(box, SIGTERM); // the player closes the box
    const int wstatus = wait_end();
    close(fd);
    ASSERT_NE(wstatus, -1) << err();
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 3) << err();
    EXPECT_NE(out().find("corvane: on screen: Memory card 1 is NOT being saved\n"),
              std::string::npos)
        << out();
    EXPECT_TRUE(read_file_bytes(cards() / "card1.mcd") == card);
}

} // namespace
