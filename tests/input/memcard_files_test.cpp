// The card files: the blank card against an independent Python builder, opening and creating
// files without ever replacing one that exists, the rewrite through a temporary file (also when
// the process is killed in the middle), refusals, the summary and the debug reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "input/card_folder_lock.h"
#include "input/memcard.h"
#include "tests/support/killed_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_limit.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The card slots are process-wide state, so both are disabled around each test. In TearDown this
// happens before the base class has its turn, so no slot is still bound to a card in the test's
// folder by then.
class MemcardFilesTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        disable_both();
    }
    void TearDown() override {
        disable_both();
        TempDirTest::TearDown();
    }
    static void disable_both() {
        // Zero-initialised entries have a null path and a false enable flag, which binds neither
        // slot.
        MemcardSlotPaths none{};
        memcard_init_slots("", &none);
    }
    // A null path makes an enabled slot use cardN.mcd in the test's folder; a given path is used
    // instead of that name. Calling this again in the same test binds the slots afresh.
    void open_cards(bool c1, bool c2, const char* p1 = nullptr, const char* p2 = nullptr) {
        MemcardSlotPaths p{};
        p.slot[0] = {p1, c1};
        p.slot[1] = {p2, c2};
        memcard_init_slots(dir().c_str(), &p);
    }
    std::string card(int n) const {
        return (dir() / ("card" + std::to_string(n) + ".mcd")).string();
    }
    std::string python_blank() {
        const std::string out = (dir() / "python_blank.bin").string();
        const std::string cmd =
            CORVANE_PYTHON " '" CORVANE_SOURCE_DIR "/tests/input/blank_card.py' '" + out + "'";
        // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns
        // void. If the script fails, the size check in the calling test stops it.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return read_file_bytes(out);
    }
    // Temporaries left beside card 1 ("card1.mcd.XXXXXX.tmp").
    int temporaries() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir())) {
            const std::string name = e.path().filename().string();
            // The prefix is 10 characters and the suffix 4, so a length above 14 requires at least
            // one character between them.
            if (name.rfind("card1.mcd.", 0) == 0 && name.size() > 14 &&
                name.compare(name.size() - 4, 4, ".tmp") == 0)
                n++;
        }
        return n;
    }
    static int32_t dirty(uint32_t slot) {
        // Starts at -1 so that an output left unfilled is told apart from both clean (0) and dirty
        // (1).
        int32_t d = -1;
        memcard_debug_info(slot, nullptr, nullptr, nullptr, &d);
        return d;
    }
    // Byte i is seed + 3i modulo 256. Within the 128 bytes no value repeats, so a shifted or
    // partly copied frame does not compare equal, and two different seeds differ at every byte.
    static std::string frame_pattern(uint8_t seed) {
        std::string f(MEMCARD_FRAME_SIZE, '\0');
        for (int i = 0; i < MEMCARD_FRAME_SIZE; ++i)
            f[i] = char(seed + i * 3);
        return f;
    }
};

TEST_F(MemcardFilesTest, NewCardFileEqualsThePythonBuiltBlankCard) {
    const std::string blank = python_blank();
    // 1024 frames of 128 bytes. Checking this first keeps a failed script from passing as an empty
    // reference.
    ASSERT_EQ(blank.size(), 131072u);
    open_cards(true, true);
    EXPECT_EQ(read_file_bytes(card(1)), blank);
    EXPECT_EQ(read_file_bytes(card(2)), blank);
    EXPECT_TRUE(memcard_is_present(0) && memcard_is_present(1));
    EXPECT_EQ(temporaries(), 0);
    std::string formatted(MEMCARD_SIZE, '\0');
    // The same blank image has to come out of three routes: opening a missing card, formatting a
    // buffer and formatting a file.
    memcard_format(reinterpret_cast<uint8_t*>(formatted.data()));
    EXPECT_EQ(formatted, blank);
    ASSERT_EQ(memcard_format_file((dir() / "f.mcd").c_str()), 0);
    EXPECT_EQ(read_file_bytes(dir() / "f.mcd"), blank);
    EXPECT_EQ(memcard_format_file(""), -1);
}

TEST_F(MemcardFilesTest, ExistingFilesAreNeverReplacedByABlankCard) {
    struct Case {
        const char* what;
        bool make_dir; // a folder where the card file should be: it exists but cannot be read
        std::string bytes;
        bool present;
    } cases[] = {
        {"short file", false, std::string(100, 'x'), false},
        {"empty file", false, "", false},
        {"unreadable", true, "", false},
        {"full image", false, std::string(MEMCARD_SIZE, '\x5A'), true},
        {"longer file", false, std::string(MEMCARD_SIZE + 10, '\x11'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all and not remove, because one case leaves a folder at this path.
        fs::remove_all(card(1));
        if (c.make_dir)
            fs::create_directory(card(1));
        else
            write_file("card1.mcd", c.bytes);
        testing::internal::CaptureStderr();
        open_cards(true, false);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(memcard_is_present(0), c.present ? 1 : 0);
        // The folder case has no size to report, so its message is not compared.
        if (!c.make_dir && !c.present) {
            EXPECT_EQ(told, "corvane: memory card 1: " + card(1) + " is " +
                                std::to_string(c.bytes.size()) +
                                " bytes, not a 131072-byte card image; card left out, file "
                                "untouched\n");
        }
        // A refused card takes no frame, and no flush touches its file.
        const std::string f = frame_pattern(2);
        EXPECT_EQ(memcard_write_sector(0, 7, reinterpret_cast<const uint8_t*>(f.data())),
                  c.present ? 0 : -1);
        // The accepted card has just taken frame 7 in memory. Reloading drops that change; without
        // it the flush below would write the frame, and the file would no longer match the case's
        // bytes.
        if (c.present) memcard_reload_bound();
        memcard_flush_all();
        if (c.make_dir) {
            EXPECT_TRUE(fs::is_directory(card(1)));
        } else {
            EXPECT_EQ(read_file_bytes(card(1)), c.bytes) << "file untouched";
        }
    }
}

TEST_F(MemcardFilesTest, DisabledSlotAndGivenPaths) {
    open_cards(true, false);
    EXPECT_TRUE(fs::exists(card(1)));
    EXPECT_FALSE(fs::exists(card(2)));
    EXPECT_EQ(memcard_is_present(1), 0);
    const std::string mine = (dir() / "sub" / "mine.mcd").string();
    fs::create_directories(dir() / "sub");
    // Slot 1, enabled a moment ago, is now off and must read as absent: each init replaces the
    // earlier bindings completely.
    open_cards(false, true, nullptr, mine.c_str());
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 1);
    EXPECT_TRUE(fs::exists(mine));
    const std::string nested = (dir() / "a" / "b" / "c").string();
    // A null path table enables both slots with their default names. The two trailing slashes must
    // not disturb the resulting file names.
    memcard_init_slots((nested + "//").c_str(), nullptr);
    EXPECT_TRUE(fs::exists(nested + "/card1.mcd")) << "the folder is made with its parents";
    EXPECT_TRUE(fs::exists(nested + "/card2.mcd"));
}

TEST_F(MemcardFilesTest, FrameWritesRewriteTheFileAndRefuseOutOfRange) {
    open_cards(true, false);
    const std::string f = frame_pattern(7);
    const auto* fb = reinterpret_cast<const uint8_t*>(f.data());
    // Frames run from 0 to 1023, so 1024 is the first one refused. Slot 1 is valid but disabled
    // here, and slot 2 does not exist; both give the same -1.
    struct Case {
        uint32_t slot, frame;
        int rc;
    } cases[] = {{0, 1023, 0}, {0, 1024, -1}, {1, 5, -1}, {2, 0, -1}, {0, 64, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(memcard_write_sector(c.slot, c.frame, fb), c.rc) << c.slot << "/" << c.frame;
    uint8_t back[MEMCARD_FRAME_SIZE];
    EXPECT_EQ(memcard_read_sector(0, 1024, back), -1);
    ASSERT_EQ(memcard_read_sector(0, 1023, back), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), MEMCARD_FRAME_SIZE), f);
    const std::string before = read_file_bytes(card(1));
    EXPECT_EQ(memcard_flush(0), 0);
    const std::string after = read_file_bytes(card(1));
    // The last frame starts at 1023 * 128 = 130944. Taking everything from there to the end also
    // proves that the file did not grow.
    EXPECT_EQ(after.substr(1023 * 128), f);
    EXPECT_EQ(after.substr(64 * 128, 128), f);
    // Frames 0 to 63 were not written, so the rewrite must carry them over unchanged.
    EXPECT_EQ(after.substr(0, 64 * 128), before.substr(0, 64 * 128));
    // Set to 1 beforehand, so the 0 expected below has to come from the call.
    int32_t dirty = 1;
    memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
}

// A full disk: the write fails, is told once however often it is tried, and the card stays
// dirty with the old file whole until a write gets through.
TEST_F(MemcardFilesTest, FailedRewriteIsToldOnceStaysDirtyAndIsRetried) {
    open_cards(true, false);
    const std::string before = read_file_bytes(card(1));
    const std::string f = frame_pattern(1);
    ASSERT_EQ(memcard_write_sector(0, 3, reinterpret_cast<const uint8_t*>(f.data())), 0);
    std::string image(MEMCARD_SIZE, '\x33');
    testing::internal::CaptureStderr();
    {
        // Allows 4096 bytes where a card needs 131072, so the rewrite breaks off partway. The
        // limit ends with this block, which is what lets the later flush succeed.
        const FileWriteLimit full(4096);
        EXPECT_EQ(memcard_flush(0), -1);
        EXPECT_EQ(memcard_flush(0), -1);
        // The import reports failure because the file could not be written, yet the image does
        // replace the card in memory: the retry below writes this image and not the earlier frame.
        EXPECT_EQ(memcard_import_raw(0, reinterpret_cast<const uint8_t*>(image.data())), -1);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test. The text stops at the dot after the card path
    // because a varying temporary name follows it.
    EXPECT_EQ(told.rfind("corvane: memory card 1: cannot save: cannot write " + card(1) + ".", 0),
              0u)
        << told;
    // The search starts at 1 to skip the first message's own prefix; a hit would mean that a
    // second message was printed.
    EXPECT_EQ(told.find("corvane:", 1), std::string::npos) << "told once: " << told;
    EXPECT_NE(told.find("File too large; the card is kept in memory and saving is tried again\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(dirty(0), 1);
    EXPECT_EQ(memcard_unsaved_slots(), 1u);
    EXPECT_EQ(memcard_failing_slots(), 1u);
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(read_file_bytes(card(1)), before) << "the old card stays whole";
    EXPECT_EQ(temporaries(), 0);
    // Recovery is announced once as well, so the user learns that the earlier warning no longer
    // holds.
    testing::internal::CaptureStderr();
    EXPECT_EQ(memcard_flush(0), 0) << "the next flush writes it";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: memory card 1: saved to " + card(1) + " again\n");
    EXPECT_EQ(read_file_bytes(card(1)), image);
    EXPECT_EQ(memcard_unsaved_slots(), 0u);
    EXPECT_EQ(memcard_failing_slots(), 0u);
}

// Another process holds the card folder: the cards work from memory, their files are neither
// created nor rewritten, and the unsaved changes are reported. Two cards in one folder of this
// process share one lock and never shut each other out.
TEST_F(MemcardFilesTest, AFolderHeldByAnotherInstanceIsNeverWritten) {
    write_file("card1.mcd", std::string(MEMCARD_SIZE, '\x21'));
    // flock locks belong to the open file description, so a separate open in this same process
    // conflicts just as one in another process would. No second process is needed to play the
    // other instance.
    const int other =
        open((dir() / kCardFolderLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    testing::internal::CaptureStderr();
    open_cards(true, true);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("corvane: memory card 1: the folder of " + card(1) +
                        " is in use by another instance"),
              std::string::npos)
        << told;
    EXPECT_EQ(memcard_is_present(0), 1);
    // Card 2 has no file and none may be created, so it begins as a blank card held in memory
    // alone.
    EXPECT_EQ(memcard_is_present(1), 1) << "a blank card in memory";
    EXPECT_FALSE(fs::exists(card(2)));
    const std::string f = frame_pattern(4);
    ASSERT_EQ(memcard_write_sector(0, 9, reinterpret_cast<const uint8_t*>(f.data())), 0);
    EXPECT_EQ(memcard_flush(0), -1);
    memcard_flush_all();
    EXPECT_EQ(read_file_bytes(card(1)), std::string(MEMCARD_SIZE, '\x21'));
    EXPECT_EQ(memcard_unsaved_slots(), 1u);
    EXPECT_EQ(memcard_failing_slots(), 1u);
    // The refused flush must not cost the player the data: the frame is still readable from
    // memory.
    uint8_t back[MEMCARD_FRAME_SIZE];
    ASSERT_EQ(memcard_read_sector(0, 9, back), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), MEMCARD_FRAME_SIZE), f);
    // Closing the only descriptor of that open file releases its lock.
    close(other);

    // The lock is tried again on init, so the cards become writable here without restarting the
    // process.
    open_cards(true, true); // the folder is free again
    EXPECT_TRUE(fs::exists(card(2)));
    ASSERT_EQ(memcard_write_sector(1, 9, reinterpret_cast<const uint8_t*>(f.data())), 0);
    memcard_flush_all();
    EXPECT_EQ(read_file_bytes(card(2)).substr(9 * 128, 128), f);
    // A fresh descriptor stands in for another instance. Its refusal shows that the lock outlasts
    // the flush and is held for as long as the cards are bound.
    const int probe = open((dir() / kCardFolderLockName).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << "this process holds the folder now";
    close(probe);
}

// A card file that is a symbolic link: the target gets the bytes and the link stays. A link to
// nothing is refused, never replaced by a new file.
TEST_F(MemcardFilesTest, ALinkedCardIsWrittenThroughItsLink) {
    fs::create_directories(dir() / "store");
    write_file("store/real.mcd", std::string(MEMCARD_SIZE, '\x42'));
    fs::create_symlink(dir() / "store/real.mcd", card(1));
    // The target does not exist, so the link is dangling. Unlike a plain missing file, this must
    // not lead to a new blank card.
    fs::create_symlink(dir() / "store/gone.mcd", card(2));
    testing::internal::CaptureStderr();
    open_cards(true, true);
    // An exact match also proves that the valid link on card 1 opens without a message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: memory card 2: " + card(2) +
                  " is a link to a missing file; card left out\n");
    ASSERT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(memcard_is_present(1), 0);
    const std::string f = frame_pattern(5);
    ASSERT_EQ(memcard_write_sector(0, 100, reinterpret_cast<const uint8_t*>(f.data())), 0);
    ASSERT_EQ(memcard_flush(0), 0);
    // A rename onto the link's own path would put a regular file in its place, so the rewrite has
    // to go to the link's target.
    EXPECT_TRUE(fs::is_symlink(card(1)));
    EXPECT_EQ(read_file_bytes(dir() / "store/real.mcd").substr(100 * 128, 128), f);
    EXPECT_TRUE(fs::is_symlink(card(2)));
    EXPECT_FALSE(fs::exists(dir() / "store/gone.mcd"));
}

// Frame writes handed to the writer thread reach the file without a flush on this thread.
TEST_F(MemcardFilesTest, TheWriterThreadWritesHandedFrames) {
    open_cards(true, true);
    // The expected image starts from the blank card on disk and receives each frame as it is
    // handed over, so lost, misplaced and stale frames all show up in one comparison.
    std::string expect = read_file_bytes(card(2));
    for (uint8_t n = 0; n < 20; ++n) {
        const std::string f = frame_pattern(n);
        ASSERT_EQ(memcard_write_sector(1, 200 + n, reinterpret_cast<const uint8_t*>(f.data())), 0);
        expect.replace((200 + n) * 128, 128, f);
        // Asked for after each frame, while the thread may still be writing an earlier one. How
        // many rewrites result is left open; the test depends on the final contents alone.
        memcard_flush_later(1);
    }
    // Polls for at most 500 * 10 ms, about five seconds. If the time runs out, the check below
    // fails instead of the test hanging.
    for (int i = 0; i < 500 && memcard_unsaved_slots() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(memcard_unsaved_slots(), 0u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole card images.
    EXPECT_TRUE(read_file_bytes(card(2)) == expect);
}

TEST_F(MemcardFilesTest, TooLongPathsAreRefusedNotTruncated) {
    // Each folder name has 200 characters, which is within the usual limit of 255 for one name. It
    // is the total of over 600 that has to be refused.
    const std::string longdir = (dir() / std::string(200, 'd')).string() + "/" +
                                std::string(200, 'e') + "/" + std::string(200, 'f');
    memcard_init_slots(longdir.c_str(), nullptr);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
    open_cards(true, true);
    const char* path = nullptr;
    memcard_debug_info(0, &path, nullptr, nullptr, nullptr);
    // Copied before the rebind calls, so the later comparisons do not depend on what the returned
    // pointer refers to by then.
    const std::string was = path;
    const std::string toolong(600, 'p');
    // A failed rebind must leave the old binding working, which is why the path is read back after
    // each attempt.
    EXPECT_EQ(memcard_rebind_paths(toolong.c_str(), nullptr), -1);
    memcard_debug_info(0, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), was);
    EXPECT_EQ(memcard_rebind_dir(longdir.c_str()), -1);
    memcard_debug_info(0, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), was);
}

TEST_F(MemcardFilesTest, RebindDirRefusesToOverwriteAnotherCard) {
    open_cards(true, true);
    const std::string f = frame_pattern(9);
    memcard_write_sector(0, 70, reinterpret_cast<const uint8_t*>(f.data()));
    // Flushed first, so that the file read next equals the card in memory and can serve as the
    // reference for the moves.
    memcard_flush(0);
    const std::string mine = read_file_bytes(card(1));
    fs::create_directories(dir() / "other");
    const std::string theirs(MEMCARD_SIZE, '\x44');
    write_file("other/card1.mcd", theirs);
    // Only card 1 conflicts there, and card 2 could have moved. Both targets therefore have to be
    // checked before either is written, or the pair would end up split between two folders.
    EXPECT_EQ(memcard_rebind_dir((dir() / "other").c_str()), -1);
    EXPECT_EQ(read_file_bytes(dir() / "other" / "card1.mcd"), theirs);
    EXPECT_FALSE(fs::exists(dir() / "other" / "card2.mcd")) << "nothing moved at all";

    EXPECT_EQ(memcard_rebind_dir((dir() / "fresh").c_str()), 0);
    EXPECT_EQ(read_file_bytes(dir() / "fresh" / "card1.mcd"), mine);
    // An identical card at the target does not block the move. Card 1 is missing there and gets
    // written.
    write_file("same/card2.mcd", read_file_bytes(card(2)));
    EXPECT_EQ(memcard_rebind_dir((dir() / "same").c_str()), 0) << "the same card may stay";
    EXPECT_EQ(read_file_bytes(dir() / "same" / "card1.mcd"), mine);
}

TEST_F(MemcardFilesTest, ImportExportAndReload) {
    open_cards(true, false);
    std::string image(MEMCARD_SIZE, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 13);
    EXPECT_EQ(memcard_import_raw(0, reinterpret_cast<const uint8_t*>(image.data())), 0);
    EXPECT_EQ(read_file_bytes(card(1)), image);
    std::string out(MEMCARD_SIZE, '\0');
    EXPECT_EQ(memcard_export_raw(0, reinterpret_cast<uint8_t*>(out.data())), 0);
    EXPECT_EQ(out, image);
    EXPECT_EQ(memcard_export_raw(1, reinterpret_cast<uint8_t*>(out.data())), -1);
    EXPECT_EQ(memcard_import_raw(1, reinterpret_cast<const uint8_t*>(image.data())), -1)
        << "slot 2 has no file";
    uint8_t buf[1000];
    // The card ends at 131072, so a read of 1000 bytes from 131000 is cut to the remaining 72.
    EXPECT_EQ(memcard_debug_read_buffer(0, 131000, 1000, buf), 72u);
    EXPECT_EQ(buf[0], uint8_t(131000 * 13));
    // 0x20000 is 131072, the first offset past the end, so nothing is read.
    EXPECT_EQ(memcard_debug_read_buffer(0, 0x20000, 4, buf), 0u);
    EXPECT_EQ(memcard_debug_read_buffer(1, 0, 4, buf), 0u);

    write_file("card1.mcd", std::string(50, 'x'));
    // Returns 0 even though the card is lost: a file of the wrong size shows in the presence flag,
    // not in the result.
    EXPECT_EQ(memcard_reload_bound(), 0);
    EXPECT_EQ(memcard_is_present(0), 0) << "a short file makes the card absent";
}

TEST_F(MemcardFilesTest, SummaryOfCardFiles) {
    open_cards(true, false);
    MemcardSummary s{};
    ASSERT_EQ(memcard_summary_path(card(1).c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_count, 0);
    EXPECT_EQ(s.dir_frames, 15);
    EXPECT_EQ(s.bytes_read, 131072);
    EXPECT_GT(s.mtime, 0);
    for (uint8_t u : s.in_use)
        EXPECT_EQ(u, 0);

    std::string used = read_file_bytes(card(1));
    // Changes the first byte of frames 2 and 5. Directory frames start at 1 while in_use starts at
    // 0, so these are entries 1 and 4.
    used[2 * 128] = char(0x51);
    used[5 * 128] = char(0x53);
    write_file("used.mcd", used);
    ASSERT_EQ(memcard_summary_path((dir() / "used.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.used_count, 2);
    EXPECT_EQ(s.in_use[1], 1);
    EXPECT_EQ(s.in_use[4], 1);

    // The right size with the wrong contents: the file exists and is read in full, but it is not
    // valid as a card.
    write_file("other.mcd", std::string(MEMCARD_SIZE, 'Z'));
    ASSERT_EQ(memcard_summary_path((dir() / "other.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 0);
    EXPECT_EQ(s.bytes_read, 131072);
    // A missing file is an ordinary answer, so the call succeeds and has to clear the exists flag
    // left at 1 by the previous summary. The same result is expected for a null path; a null
    // output is the error.
    ASSERT_EQ(memcard_summary_path((dir() / "missing.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(memcard_summary_path(nullptr, &s), 0);
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
}

// A writer killed at each point of a rewrite: the card file is the old image, whole, until the
// temporary is renamed over it, and the new one after.
TEST_F(MemcardFilesTest, KilledWriterLeavesTheOldOrTheNewCard) {
    using Stage = platform::AtomicWriteStage;
    open_cards(true, false);
    std::string a(MEMCARD_SIZE, '\0'), b(MEMCARD_SIZE, '\0');
    // Both patterns vary along the card and start differently (1 against 5), so a cut or partly
    // written image equals neither.
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = char(i * 7 + 1);
        b[i] = char(i * 11 + 5);
    }
    const struct {
        Stage stage;
        bool new_card;
    } cases[] = {{Stage::opened, false},
                 {Stage::written, false},
                 {Stage::flushed, false},
                 {Stage::renamed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stage " + std::to_string(int(c.stage)));
        // Every case starts from image a again, since a case that reaches the rename leaves b in
        // the file.
        ASSERT_EQ(memcard_import_raw(0, reinterpret_cast<const uint8_t*>(a.data())), 0);
        ASSERT_TRUE(kill_writer_at(
            c.stage, [&] { memcard_import_raw(0, reinterpret_cast<const uint8_t*>(b.data())); }));
        const std::string now = read_file_bytes(card(1));
        EXPECT_EQ(now.size(), a.size());
        EXPECT_TRUE(now == (c.new_card ? b : a)) << "the card is not the expected image whole";
        // A kill before the rename leaves the temporary behind, and the rename uses it up. The
        // count thus proves that the kill came during the write and not before it began.
        EXPECT_EQ(temporaries(), c.new_card ? 0 : 1) << "the kill landed outside the write";
        // Leftovers are removed here, or the next case would count them as its own.
        for (const auto& e : fs::directory_iterator(dir()))
            if (e.path().extension() == ".tmp") fs::remove(e.path());
    }
}

} // namespace
