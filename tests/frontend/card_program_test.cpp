// The memory cards of the real program: a guest booted from a disc saves eight frames to card 1,
// and the card files on disk are checked after the program ended, against a wrong-sized file, a
// full disk, a folder another instance holds and a card file that is a symbolic link.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kCard = 131072;

struct CardRun {
    int status = -1;
    std::string out, err;
};

class CardProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "bin/bios");
        fs::copy_file(CORVANE_PROGRAM, dir() / "bin/corvane");
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      dir() / "bin/bios/corvane_bios.bin");
        fs::create_directories(dir() / "root");
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\SAVER.EXE;1\r\n");
        write_file("root/SAVER.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "card_saver.exe"));
        const std::string cmd =
            "genisoimage -quiet -o '" + iso() + "' -V SAVER '" + (dir() / "root").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        fs::create_directories(cards());
    }

    std::string iso() const { return (dir() / "saver.iso").string(); }
    fs::path cards() const { return dir() / "cards"; }
    fs::path card1() const { return cards() / "card1.mcd"; }

    // Runs the program headless on the disc through bash, which can cap the size of any file the
    // program writes (`write_limit_kib`, a full disk that root cannot write through either).
    CardRun run(int write_limit_kib = 0) {
        const fs::path out = dir() / "out.txt", err = dir() / "err.txt";
        std::string cmd = "cd '" + dir().string() + "' && ";
        if (write_limit_kib > 0)
            cmd += "trap '' XFSZ; ulimit -f " + std::to_string(write_limit_kib) + "; ";
        cmd += "env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_HEADLESS ./bin/corvane --headless "
               "--renderer software --disc '" +
               iso() + "' --memcard-dir '" + cards().string() + "' > '" + out.string() + "' 2> '" +
               err.string() + "'";
        const std::string shell = "bash -c \"" + cmd + "\"";
        const int raw = std::system(shell.c_str());
        CardRun r;
        if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
        r.out = read_file_bytes(out);
        r.err = read_file_bytes(err);
        return r;
    }

    // The card the guest leaves: `base` with frames 0x41..0x48 holding its pattern.
    static std::string saved_over(std::string base) {
        for (int n = 0; n < 8; ++n)
            for (int i = 0; i < 128; ++i)
                base[(0x41 + n) * 128 + i] = char(uint8_t((n + 1) * 16 + i * 3));
        return base;
    }
    static std::string some_card() {
        std::string card(kCard, '\0');
        for (size_t i = 0; i < card.size(); ++i)
            card[i] = char(i * 7 + 3);
        return card;
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Files in the card folder that are neither the cards, the folder lock nor another part's own
    // state (diagnostics, savestates): leftover temporaries of a card write.
    std::vector<std::string> strays() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(cards())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("card", 0) == 0 && name != "card1.mcd" && name != "card2.mcd")
                names.push_back(name);
        }
        return names;
    }
};

TEST_F(CardProgram, TheGuestsSavesReachTheCardFileAndTheRunSucceeds) {
    const CardRun r = run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string blank = read_file_bytes(cards() / "card2.mcd");
    ASSERT_EQ(blank.size(), kCard);
    EXPECT_TRUE(read_file_bytes(card1()) == saved_over(blank));
    EXPECT_EQ(strays(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(cards() / ".memcards.lock")) << "a clean exit leaves no lock file";
}

TEST_F(CardProgram, ACardFileOfTheWrongSizeIsRefusedAndNeverRewritten) {
    for (const size_t size : {kCard + 10, kCard - 1, size_t(0)}) {
        SCOPED_TRACE(size);
        const std::string bytes = some_card() + some_card();
        write_file("cards/card1.mcd", bytes.substr(0, size));
        const CardRun r = run();
        EXPECT_NE(r.status, -1);
        EXPECT_NE(r.err.find("corvane: memory card 1: " + card1().string() + " is " +
                             std::to_string(size) +
                             " bytes, not a 131072-byte card image; card left out, file "
                             "untouched\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(read_file_bytes(card1()) == bytes.substr(0, size));
    }
}

// A full disk: every write of the card fails. It is told once, the run ends with the status
// that says data was lost, the card on disk stays whole, and nothing is left beside it.
TEST_F(CardProgram, AFullDiskIsToldOnceAndTheExitStatusSaysSavesWereLost) {
    const std::string before = some_card();
    write_file("cards/card1.mcd", before);
    write_file("cards/card2.mcd", before);
    const CardRun r = run(64);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(count(r.err, "corvane: memory card 1: cannot save: "), 1u) << r.err;
    EXPECT_NE(r.err.find("File too large; the card is kept in memory and saving is tried again"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("corvane: memory card 1: the latest saves could not be written to " +
                         card1().string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file_bytes(card1()) == before);
    EXPECT_EQ(strays(), std::vector<std::string>{});
}

// Another instance holds the card folder (the test takes its lock as that instance would): this
// one is told, writes nothing, and says at the end that the guest's saves were not written.
TEST_F(CardProgram, ASecondInstanceOnTheFolderIsToldAndDoesNotWrite) {
    const std::string before = some_card();
    write_file("cards/card1.mcd", before);
    const int fd = open((cards() / ".memcards.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CardRun r = run();
    close(fd);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("corvane: memory card 1: the folder of " + card1().string() +
                         " is in use by another instance; this one keeps the card's saves in "
                         "memory and does not write them\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file_bytes(card1()) == before);
    EXPECT_FALSE(fs::exists(cards() / "card2.mcd")) << "not even a blank card is made";

    // Once the folder is free, the same run saves.
    const CardRun again = run();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(read_file_bytes(card1()) == saved_over(before));
}

TEST_F(CardProgram, ACardFileThatIsALinkIsWrittenThroughToItsTarget) {
    fs::create_directories(dir() / "elsewhere");
    const std::string before = some_card();
    write_file("elsewhere/real.mcd", before);
    fs::create_symlink(dir() / "elsewhere/real.mcd", card1());
    const CardRun r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(card1()));
    EXPECT_TRUE(read_file_bytes(dir() / "elsewhere/real.mcd") == saved_over(before));
    EXPECT_EQ(strays(), std::vector<std::string>{});
}

} // namespace
