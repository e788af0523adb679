/*
 * Drives the [controller] flag editor on real files and compares the bytes left on disk. The
 * fixture gives each test an empty folder, into which the test writes the old text before it calls
 * the editor and reads the file back. Successful edits are checked against the shared table of
 * cases, and refused ones against the untouched original.
 */
#include "config/game_toml_edit.h"
#include "game_toml_edit_cases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class GameTomlEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("corvane_toml_edit_" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same seed and test name may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void write(const fs::path& p, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the editor opens the file. Binary mode keeps \r\n as written.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(GameTomlEdit, EditsMatchHandWrittenResults) {
    for (const auto& c : kGameTomlEditCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / (std::string(c.name) + ".toml");
        write(file, c.before);
        EXPECT_TRUE(CorvaneV4::upsert_game_toml_controller_bool(file, c.key, c.value));
        EXPECT_EQ(read(file), c.after);
        // A second edit to the same value finds the line it wrote and changes nothing.
        EXPECT_TRUE(CorvaneV4::upsert_game_toml_controller_bool(file, c.key, c.value));
        EXPECT_EQ(read(file), c.after);
        // The sibling with the added .tmp suffix must not remain after a successful edit.
        EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    }
}

TEST_F(GameTomlEdit, MissingFileIsCreated) {
    const fs::path file = dir_ / "game.toml";
    ASSERT_TRUE(CorvaneV4::upsert_game_toml_controller_bool(file, "multitap_analog", false));
    EXPECT_EQ(read(file), "\n[controller]\nmultitap_analog = false\n");
}

TEST_F(GameTomlEdit, RefusesWithoutTouchingTheFile) {
    const fs::path file = dir_ / "game.toml";
    // CRLF makes even a plain rewrite visible, because a successful edit would turn these line
    // ends into LF.
    const std::string before = "[controller]\r\nplayers = 2\r\n";
    write(file, before);
    // None of these is a bare TOML key. The third would even open a table of its own if it were
    // pasted into the file.
    for (const char* key : {"", "multi tap", "a\n[b]", "x=y", "\"q\""}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(CorvaneV4::upsert_game_toml_controller_bool(file, key, true));
        EXPECT_EQ(read(file), before);
    }
    // Something that exists but cannot be read as the file is left as it is.
    const fs::path folder = dir_ / "folder.toml";
    // The child lets the test see that the folder was neither replaced nor emptied.
    fs::create_directories(folder / "inside");
    EXPECT_FALSE(CorvaneV4::upsert_game_toml_controller_bool(folder, "multitap_analog", true));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    // A file in a folder that does not exist cannot be written: reported, nothing made.
    EXPECT_FALSE(CorvaneV4::upsert_game_toml_controller_bool(dir_ / "no" / "game.toml",
                                                             "multitap_analog", true));
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

} // namespace
