// The selections file: what a hand-edited file may hold, what is refused, and that a write
// replaces the old file whole or not at all.
#include "mods/mod_package_manager.h"
#include "tests/support/killed_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_limit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace CorvaneV4;
namespace fs = std::filesystem;

// Works on a state file alone, with no package installed. Ids in the file are therefore judged by
// their form, not by whether such a package exists.
class StateFile : public TempDirTest {
  protected:
    // The root can be set only after the base fixture has prepared the temporary folder.
    void SetUp() override {
        TempDirTest::SetUp();
        store.set_root(dir() / "mods");
    }
    fs::path state_path() const { return dir() / "mods/state.toml"; }
    // Replaces the state file with the given text and reads it through the shared store, so one
    // test can load several texts in turn.
    bool load(const std::string& text, std::string* error = nullptr) {
        write_file("mods/state.toml", text);
        return store.load_state(error);
    }
    // Shared by the steps of a test: selections put in by hand or by a load stay in memory until
    // the next load replaces them.
    ModPackageManager store;
};

TEST_F(StateFile, RefusalsNameTheFileAndTheRule) {
    // Versions on both sides of the accepted 1 and 2 are refused, as are a missing one and one
    // given as a string. Ids fail on a leading dot, a capital letter or too great a length.
    // Floats, arrays and dates are refused as values. A feature entry must say whether it is
    // enabled, which a package entry may leave out.
    const struct {
        const char* text;
        const char* message; // empty: the TOML library's own text
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 0\n", "unsupported state format_version"},
        {"[[package]]\nid = \"a\"\n", ""},
        {"format_version = \"2\"\n", ""},
        {"format_version = 2\n[[package]]\nid = \".a\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n",
         "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n",
         "state option values must be scalar"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = [1] }\n",
         "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"B\"\nenabled = true\n",
         "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\n", ""},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "values = { x = 1979-05-27 }\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "resources = { \"Tex\" = \"/x\" }\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "resources = { tex = 5 }\n",
         "state feature resource paths must be strings"},
        {"format_version = 2\npackage = 5\n", ""},
        {"format_version = 2\n[[package]\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(load(c.text, &error));
        // Both kinds of message start with the full path of the file, so the player can tell which
        // file to mend.
        const std::string prefix = state_path().string() + ": ";
        if (*c.message) {
            EXPECT_EQ(error, prefix + c.message);
        } else {
            // rfind with position 0 can match only at the very start, which makes this a test for
            // a prefix. The rest of the text belongs to the library, so it is merely required to
            // be there.
            EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
            EXPECT_GT(error.size(), prefix.size());
        }
        EXPECT_EQ(read_file_bytes(state_path()), c.text) << "a refused file is left as it was";
    }
}

TEST_F(StateFile, HandEditedValuesAndRepeatedEntries) {
    ASSERT_TRUE(load("format_version = 2\n"
                     "[[package]]\nid = \"a\"\nenabled = true\nversion = \"1.0.0\"\n"
                     "[[package]]\nid = \"a\"\nvalues = { n = -12, b = true, s = \"x\" }\n"
                     "[[package]]\nid = \"c\"\nenabled = \"yes\"\nversion = 3\n"
                     "[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = false\n"
                     "[[feature]]\npackage_id = \"a\"\nid = \"g\"\nenabled = true\n"));
    // Two entries for a count once, c has its own, and b comes from its feature entry: three
    // selections from five tables.
    ASSERT_EQ(store.selections.size(), 3u);
    // A reference into a std::map stays valid when other keys are inserted, so a can still be used
    // after the lookups of b and c.
    const ModSelection& a = store.selections["a"];
    EXPECT_FALSE(a.enabled) << "the second entry replaces the first whole";
    EXPECT_EQ(a.version, "");
    // Integers and booleans are held as text, so -12 becomes "-12" and true becomes "true".
    EXPECT_EQ(a.values,
              (std::map<std::string, std::string>{{"n", "-12"}, {"b", "true"}, {"s", "x"}}));
    EXPECT_TRUE(a.features.at("g").enabled_set);
    const ModSelection& b = store.selections["b"]; // only a feature entry names it
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.version, "");
    EXPECT_FALSE(b.features.at("f").enabled);
    // Being listed in the file is what marks a feature as set; an entry that says false is still
    // an explicit choice.
    EXPECT_TRUE(b.features.at("f").enabled_set);
    EXPECT_FALSE(store.selections["c"].enabled) << "mistyped keys take their defaults";
    EXPECT_EQ(store.selections["c"].version, "");
}

// The feature entry has a capital in its id and no enabled key. Either would be refused in format
// 2, so a successful load shows that format 1 does not even check these entries.
TEST_F(StateFile, FirstFormatIgnoresFeatureEntries) {
    ASSERT_TRUE(load("format_version = 1\n[[package]]\nid = \"a\"\nenabled = true\n"
                     "[[feature]]\npackage_id = \"a\"\nid = \"B\"\n"));
    EXPECT_TRUE(store.selections["a"].enabled);
    EXPECT_TRUE(store.selections["a"].features.empty());
}

TEST_F(StateFile, NoFileIsNoSelectionAndAnEmptyStoreWritesOneLine) {
    // Put in so that the load has something to clear: a missing file must empty the store, not
    // leave it as it was.
    store.selections["stale"] = {};
    ASSERT_TRUE(store.load_state(nullptr));
    EXPECT_TRUE(store.selections.empty());
    ASSERT_TRUE(store.save_state(nullptr));
    // With nothing chosen and no file yet, the save still creates the file, holding just the
    // version line.
    EXPECT_EQ(read_file_bytes(state_path()), "format_version = 2\n");
    EXPECT_FALSE(fs::exists(dir() / "mods/state.toml.tmp"));
}

TEST_F(StateFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    write_file("mods/state.toml", "format_version = 2\n# old\n");
    // The old file holds no package, so this selection differs from it and the failed write cannot
    // pass as an unchanged one.
    store.selections["a"] = {};
    std::string error;
    {
        // Even the version line alone is 19 characters long, so no complete state text fits. The
        // inner block lifts the limit again before the checks.
        const FileWriteLimit full_disk(8); // the new text cannot be written whole
        EXPECT_FALSE(store.save_state(&error));
    }
    // The wording depends on the platform, so the test asks only that the message names the
    // folder.
    EXPECT_NE(error.find((dir() / "mods").string()), std::string::npos) << error;
    EXPECT_EQ(read_file_bytes(state_path()), "format_version = 2\n# old\n");
    for (const auto& e : fs::directory_iterator(dir() / "mods"))
        EXPECT_EQ(e.path().filename(), "state.toml") << "a temporary was left behind";
}

// A store that cannot be written (a full disk stands in for a folder the player may not write)
// still saves what it already holds: the selection the file has, or nothing chosen and no file.
// A selection that differs is refused as before.
TEST_F(StateFile, AnUnchangedSelectionSavesWithoutWriting) {
    // Saved before the limit is set, so that the file and the store agree when writing stops
    // working.
    store.selections["a"].version = "1.0.0";
    ASSERT_TRUE(store.save_state(nullptr));
    const std::string held = read_file_bytes(state_path());
    // Stays in force until the end of the test and so covers all three saves below.
    const FileWriteLimit full_disk(8);
    std::string error;
    EXPECT_TRUE(store.save_state(&error)) << error;
    EXPECT_EQ(read_file_bytes(state_path()), held);

    // A different root, where no state file exists. An empty store matches that absence, so the
    // save counts as done.
    ModPackageManager empty(dir() / "empty-mods");
    EXPECT_TRUE(empty.save_state(&error)) << error;

    // One more package makes the store differ from the file, and the same limit now leads to a
    // refusal.
    store.selections["b"].version = "2.0.0";
    EXPECT_FALSE(store.save_state(&error));
    EXPECT_EQ(read_file_bytes(state_path()), held);
}

// The same holds for a file in the player's own words: what it says, not how, is compared.
TEST_F(StateFile, AnUnchangedSelectionInThePlayersWordsSavesWithoutWriting) {
    // Comments, blank lines, key order and a feature placed ahead of its package all differ from
    // what the store would write, while the choices are the same.
    const std::string mine = "# my choices\nformat_version = 2\n\n[[feature]]\nid = \"f\"\n"
                             "package_id = \"a\"  # on\nenabled = true\n"
                             "[[package]]\nversion = \"1.0.0\"\nid = \"a\"\n";
    ASSERT_TRUE(load(mine));
    const FileWriteLimit full_disk(8);
    std::string error;
    EXPECT_TRUE(store.save_state(&error)) << error;
    // The player's comments and layout survive because the file is not rewritten when the choices
    // agree.
    EXPECT_EQ(read_file_bytes(state_path()), mine);

    // Flipping one flag changes what the file should say, so the save needs a real write and
    // fails.
    store.selections["a"].features["f"].enabled = false;
    EXPECT_FALSE(store.save_state(&error));
    EXPECT_EQ(read_file_bytes(state_path()), mine);
}

// A writer killed at each point of a save leaves the old file or the new one, never a mix or
// nothing.
TEST_F(StateFile, KillingTheWriterLeavesTheOldOrTheNewFile) {
    using Stage = platform::AtomicWriteStage;
    // Two stores on the same root with different selections: first writes the old text, second the
    // new one.
    ModPackageManager first(dir() / "mods"), second(dir() / "mods");
    first.selections["a"].version = "1.0.0";
    // Two hundred packages make the new text much longer than the old, so a part of it or a mix of
    // both would be told from either.
    for (int i = 0; i < 200; ++i)
        second.selections["pkg" + std::to_string(i)].version = std::to_string(i) + ".0.0";
    // Both texts are taken from completed saves, so the comparison below is with exactly what the
    // store writes.
    ASSERT_TRUE(first.save_state(nullptr));
    const std::string old_text = read_file_bytes(state_path());
    ASSERT_TRUE(second.save_state(nullptr));
    const std::string new_text = read_file_bytes(state_path());
    for (const Stage stage : {Stage::opened, Stage::written, Stage::flushed, Stage::renamed}) {
        SCOPED_TRACE("stage " + std::to_string(int(stage)));
        // Puts the old text back, since an earlier stage may have left the new one. It also shows
        // that a save still works after a writer was killed.
        ASSERT_TRUE(first.save_state(nullptr));
        ASSERT_TRUE(kill_writer_at(stage, [&] { second.save_state(nullptr); }));
        // The rename is the point where the new text takes over; at the three stages before it the
        // old file must be untouched.
        EXPECT_EQ(read_file_bytes(state_path()), stage == Stage::renamed ? new_text : old_text);
        // A fresh store must be able to load what is left, as the next start of the program would.
        ModPackageManager reader(dir() / "mods");
        std::string error;
        EXPECT_TRUE(reader.load_state(&error)) << error;
    }
}

} // namespace
