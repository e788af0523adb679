// The switch store: the values the TOML files and the debug server may give a switch, the order
// in which the environment, the files and the debug server win, and what a reader sees once it
// has read a switch. The settings file's [switches] table survives a save, as Python's own TOML
// reader sees it.
#include "config/switch_store.h"
#include "config/toml_text.h"
#include "config/user_settings.h"
#include "config/env_switch.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace CorvaneV4;

namespace {

// Switch values and their read marks live in state shared by the whole process. The fixture clears
// it before and after each test, so that a value set or read in one test cannot decide the next.
class SwitchStore : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        psx_env_reset_cache();
    }
    void TearDown() override {
        psx_env_reset_cache();
        TempDirTest::TearDown();
    }

    // Takes the table from text in memory. The name f.toml only labels the messages, so no such
    // file is needed.
    std::vector<std::string> read_table(const std::string& text, PsxSwitchLayer layer) {
        return switch_store_read_table(parse_toml_text(text, "f.toml"), "f.toml", layer);
    }
};

SwitchValue boolean(bool b) {
    SwitchValue v;
    v.kind = SwitchValue::Kind::boolean;
    v.boolean = b;
    return v;
}
SwitchValue integer(long long n) {
    SwitchValue v;
    v.kind = SwitchValue::Kind::integer;
    v.integer = n;
    return v;
}
SwitchValue string(std::string text) {
    SwitchValue v;
    v.kind = SwitchValue::Kind::string;
    v.text = std::move(text);
    return v;
}

} // namespace

// What each type takes, as the readers will see it, and what it refuses (null).
TEST_F(SwitchStore, EachTypeTakesItsOwnValuesOnly) {
    // A null text means refused, which is not the same as the empty text that a text switch
    // accepts. Numbers given as strings keep their spelling, must be numeric to the end and must
    // fit the integer type. Strings with an inner zero byte are refused, since the C string
    // readers would stop there and see "4\0" followed by 2 as 4. That literal is split because \02
    // would be a single octal escape, and its length is passed to keep the zero byte.
    const struct {
        SwitchType type;
        SwitchValue value;
        const char* text;
    } cases[] = {
        {SwitchType::flag, boolean(true), "1"},
        {SwitchType::flag, boolean(false), "0"},
        {SwitchType::flag, integer(1), nullptr},
        {SwitchType::flag, string("1"), nullptr},
        {SwitchType::number, integer(-12), "-12"},
        {SwitchType::number, integer(9223372036854775807LL), "9223372036854775807"},
        {SwitchType::number, string("0x80010000"), "0x80010000"},
        {SwitchType::number, string("42"), "42"},
        {SwitchType::number, string("42x"), nullptr},
        {SwitchType::number, string(""), nullptr},
        {SwitchType::number, string("99999999999999999999"), nullptr},
        {SwitchType::number,
         string(std::string("4\0"
                            "2",
                            3)),
         nullptr},
        {SwitchType::number, boolean(true), nullptr},
        {SwitchType::number, SwitchValue{}, nullptr},
        {SwitchType::text, string("fr"), "fr"},
        {SwitchType::text, string(""), ""},
        {SwitchType::text, string(std::string("a\0b", 3)), nullptr},
        {SwitchType::text, integer(3), nullptr},
        {SwitchType::text, boolean(false), nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> text = switch_value_text(c.type, c.value);
        SCOPED_TRACE(std::string(switch_type_name(c.type)) + " " + c.value.text);
        if (c.text) {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.text);
        } else {
            // The streamed text is evaluated only when the check fails, which is when the optional
            // holds a value.
            EXPECT_FALSE(text.has_value()) << *text;
        }
    }
}

// The first source that holds the switch wins: debug server, environment, game file, user file.
TEST_F(SwitchStore, SourcesWinInTheirOrder) {
    // A text switch, so the one-letter values in the rows can name the source they came from.
    const char* name = "PSX_LANG";
    // Null means that the source does not hold the switch. An empty environment variable does hold
    // it: in the row with user "u" and env "", the empty text wins over the file.
    const struct {
        const char* user;
        const char* game;
        const char* env;
        const char* debug;
        const char* value;
        PsxSwitchLayer layer;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, PSX_SWITCH_DEFAULT},
        {"u", nullptr, nullptr, nullptr, "u", PSX_SWITCH_USER_FILE},
        {"u", "g", nullptr, nullptr, "g", PSX_SWITCH_GAME_FILE},
        {nullptr, "g", nullptr, nullptr, "g", PSX_SWITCH_GAME_FILE},
        {"u", "g", "e", nullptr, "e", PSX_SWITCH_ENVIRONMENT},
        {"u", nullptr, "", nullptr, "", PSX_SWITCH_ENVIRONMENT},
        {"u", "g", "e", "d", "d", PSX_SWITCH_DEBUG_SERVER},
        {nullptr, nullptr, nullptr, "d", "d", PSX_SWITCH_DEBUG_SERVER},
    };
    for (const auto& c : cases) {
        // Needed on every pass, because the previous row has read the switch and a read value
        // stays fixed.
        psx_env_reset_cache();
        const ScopedEnv env(name, c.env);
        psx_switch_layer_set(name, PSX_SWITCH_USER_FILE, c.user);
        psx_switch_layer_set(name, PSX_SWITCH_GAME_FILE, c.game);
        psx_switch_layer_set(name, PSX_SWITCH_DEBUG_SERVER, c.debug);
        // Taken before any reader runs, so that the read mark can be seen unset. Asking for the
        // state does not count as a read.
        const PsxSwitchState state = psx_switch_state(name);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(state.layer, c.layer);
        EXPECT_FALSE(state.read);
        if (c.value) {
            EXPECT_STREQ(state.value, c.value);
            EXPECT_STREQ(psx_env_str(name), c.value);
            EXPECT_STREQ(psx_env_live(name), c.value);
        } else {
            EXPECT_EQ(state.value, nullptr);
            EXPECT_EQ(psx_env_str(name), nullptr);
        }
        // Also holds for the row without any source: reading a switch that is not set marks it as
        // read too.
        EXPECT_TRUE(psx_switch_state(name).read);
    }
    // The environment is not a layer this call can write.
    psx_env_reset_cache();
    // The write is ignored. Since the last row left a debug server value, the default layer here
    // also shows that the reset drops written layers, not just the cached reads.
    psx_switch_layer_set(name, PSX_SWITCH_ENVIRONMENT, "x");
    EXPECT_EQ(psx_switch_state(name).layer, PSX_SWITCH_DEFAULT);
}

// A read switch keeps the value it was first read with; a later write says it comes too late,
// and only the live reader and the store's own view show it.
TEST_F(SwitchStore, AWriteAfterTheFirstReadWaitsForTheNextRun) {
    // Gives the switch a lower layer to be read from first, so that the later write has something
    // to override.
    psx_switch_layer_set("PSX_REWIND_INTERVAL", PSX_SWITCH_USER_FILE, "8");
    const SwitchSetResult early = switch_store_set("PSX_LANG", string("de"));
    EXPECT_TRUE(early.ok);
    // True because nothing has read this switch yet, so the next reader gets the new value.
    EXPECT_TRUE(early.now);
    EXPECT_STREQ(psx_env_str("PSX_LANG"), "de");

    // This first read fixes the value at 8 for the cached readers. The 15 is the default for an
    // unset switch and must not appear.
    EXPECT_EQ(psx_env_int("PSX_REWIND_INTERVAL", 15), 8);
    // Fetched before the late write and compared after it, so the store may not free or overwrite
    // text it has handed out.
    const char* first = psx_env_str("PSX_REWIND_INTERVAL");
    const SwitchSetResult late = switch_store_set("PSX_REWIND_INTERVAL", integer(4));
    EXPECT_TRUE(late.ok);
    EXPECT_FALSE(late.now);
    EXPECT_EQ(psx_env_int("PSX_REWIND_INTERVAL", 15), 8);
    EXPECT_STREQ(first, "8"); // still valid, still the same text
    EXPECT_STREQ(psx_env_live("PSX_REWIND_INTERVAL"), "4");
    EXPECT_EQ(psx_switch_state("PSX_REWIND_INTERVAL").layer, PSX_SWITCH_DEBUG_SERVER);
}

// Refusal has to come with the exact message and must leave the store as it was. A null name is
// reported like an empty one.
TEST_F(SwitchStore, TheDebugServerIsRefusedUnknownNamesAndWrongTypes) {
    const struct {
        const char* name;
        SwitchValue value;
        const char* error;
    } cases[] = {
        {"PSX_NOT_A_SWITCH", boolean(true), "unknown switch: PSX_NOT_A_SWITCH"},
        {nullptr, boolean(true), "unknown switch: "},
        {"PSX_HEADLESS", string("yes"),
         "PSX_HEADLESS is a flag switch: expected a boolean (true or false)"},
        {"PSX_DEBUG_PORT", string("many"),
         "PSX_DEBUG_PORT is a number switch: expected an integer (or a string holding one)"},
        {"PSX_LANG", integer(2), "PSX_LANG is a text switch: expected a string"},
    };
    for (const auto& c : cases) {
        const SwitchSetResult r = switch_store_set(c.name, c.value);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        if (c.name) {
            // A refused write must not leave an entry behind, not even for a name the program does
            // not know.
            EXPECT_EQ(psx_switch_state(c.name).layer, PSX_SWITCH_DEFAULT) << c.name;
        }
    }
    // A debug switch is the debug server's to set.
    EXPECT_TRUE(switch_store_set("PSX_FORCE_INTERP", boolean(true)).ok);
    // The boolean is stored as the text a reader expects, so true becomes "1".
    EXPECT_STREQ(psx_switch_state("PSX_FORCE_INTERP").value, "1");
}

// Every refused key is named with its file and the type wanted; the others are set all the same.
TEST_F(SwitchStore, AFileTableSetsItsGoodKeysAndNamesEachBadOne) {
    // Mixes three good keys with a wrong flag value, a fraction, a debug switch and an unknown
    // name. The [video] table must be passed over without a message.
    const std::vector<std::string> errors = read_table("[video]\nrenderer = \"software\"\n"
                                                       "[switches]\n"
                                                       "PSX_IDLE_SKIP = true\n"
                                                       "PSX_REWIND_INTERVAL = \"0x8\"\n"
                                                       "PSX_LANG = \"fr\"\n"
                                                       "PSX_HEADLESS = \"yes\"\n"
                                                       "PSX_REWIND_DEPTH = 1.5\n"
                                                       "PSX_FORCE_INTERP = true\n"
                                                       "PSX_NOPE = 1\n",
                                                       PSX_SWITCH_GAME_FILE);
    // Kept in alphabetical order, because it is compared with the sorted messages.
    const std::vector<std::string> wanted = {
        "f.toml: [switches] PSX_FORCE_INTERP: a debug switch, set only from the environment or "
        "the debug server",
        "f.toml: [switches] PSX_HEADLESS: expected a boolean (true or false) for a flag switch",
        "f.toml: [switches] PSX_NOPE: not a switch of this program (see corvane --help-switches)",
        "f.toml: [switches] PSX_REWIND_DEPTH: expected an integer (or a string holding one) for a "
        "number switch",
    };
    // Sorting keeps the test independent of the order in which the table's keys are visited.
    std::vector<std::string> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, wanted);
    // Null marks a key that was refused, which must still be at its default.
    const struct {
        const char* name;
        const char* value;
    } set[] = {
        {"PSX_IDLE_SKIP", "1"},    {"PSX_REWIND_INTERVAL", "0x8"}, {"PSX_LANG", "fr"},
        {"PSX_HEADLESS", nullptr}, {"PSX_REWIND_DEPTH", nullptr},  {"PSX_FORCE_INTERP", nullptr}};
    for (const auto& s : set) {
        const PsxSwitchState state = psx_switch_state(s.name);
        if (s.value) {
            EXPECT_STREQ(state.value, s.value) << s.name;
            EXPECT_EQ(state.layer, PSX_SWITCH_GAME_FILE) << s.name;
        } else {
            EXPECT_EQ(state.layer, PSX_SWITCH_DEFAULT) << s.name;
        }
    }
    // The file's text "0x8" is stored as written and turned into a number only by this reader.
    EXPECT_EQ(psx_env_int("PSX_REWIND_INTERVAL", 15), 8);
}

// A file without the table is normal and gives no message. A key of that name that is not a table
// gives one message for the whole file.
TEST_F(SwitchStore, FilesWithoutAUsableTableGiveNothingOrOneError) {
    EXPECT_TRUE(read_table("[video]\nrenderer = \"software\"\n", PSX_SWITCH_USER_FILE).empty());
    EXPECT_EQ(read_table("switches = 3\n", PSX_SWITCH_USER_FILE),
              std::vector<std::string>{"f.toml: [switches] must be a table of switch names"});
    // Absent, a folder, or not TOML: the file's own loader has its say.
    write_file("broken.toml", "[switches\nPSX_LANG = \"fr\"\n");
    // A folder with a file's name can be found but not read as text, and must be handled like an
    // absent file.
    std::filesystem::create_directories(dir() / "folder.toml");
    for (const char* file : {"absent.toml", "folder.toml", "broken.toml", ""})
        EXPECT_TRUE(switch_store_load_file(file, PSX_SWITCH_USER_FILE).empty()) << file;
    // The broken file names this switch after its damaged header, so a reader that kept going
    // after the error could show up here.
    EXPECT_EQ(psx_switch_state("PSX_LANG").layer, PSX_SWITCH_DEFAULT);
    write_file("settings.toml", "[switches]\nPSX_LANG = \"it\"\n");
    // The bare name must resolve in the test's own folder, so this relies on the working directory
    // being the one write_file writes to.
    EXPECT_TRUE(switch_store_load_file("settings.toml", PSX_SWITCH_USER_FILE).empty());
    EXPECT_STREQ(psx_switch_state("PSX_LANG").value, "it");
    EXPECT_EQ(psx_switch_state("PSX_LANG").layer, PSX_SWITCH_USER_FILE);
}

// The launcher rewrites settings.toml from its record: the [switches] table, refused keys and
// awkward texts included, must read back the same with Python's TOML reader.
TEST_F(SwitchStore, TheSettingsFilesSwitchTableSurvivesASave) {
    // Five keys chosen to be hard to write back: escapes in a string, a hex integer, a fraction
    // that a number switch refuses, and a quoted key with a space that holds an array.
    const std::string table = "[switches]\n"
                              "PSX_LANG = \"quote \\\" tab \\t \\u00e9\"\n"
                              "PSX_IDLE_SKIP = false\n"
                              "PSX_REWIND_INTERVAL = 0x10\n"
                              "PSX_REWIND_DEPTH = 1.5\n"
                              "\"odd key\" = [1, 2]\n";
    write_file("before.toml", "[video]\nrenderer = \"software\"\n" + table);
    const UserSettings loaded = load_user_settings("before.toml");
    ASSERT_FALSE(loaded.parse_failed) << loaded.parse_error;
    // Counts the refused and unknown keys as well. Dropping them on load would delete them from
    // the user's file at the next save.
    EXPECT_EQ(loaded.switches.size(), 5u);
    ASSERT_TRUE(save_user_settings("after.toml", loaded));
    // Compares through the program's own reader first. An error made alike in writing and reading
    // would pass here, which is why the Python check follows.
    EXPECT_EQ(load_user_settings("after.toml").switches, loaded.switches);
    // Python compares values, not spelling, so 0x10 may come back as 16. The length test keeps two
    // equally incomplete tables from passing as equal.
    write_file("check.py", "import sys, tomllib\n"
                           "a = tomllib.load(open(sys.argv[1], 'rb'))['switches']\n"
                           "b = tomllib.load(open(sys.argv[2], 'rb'))['switches']\n"
                           "sys.exit(0 if a == b and len(a) == 5 else 1)\n");
    const std::string cmd = std::string(CORVANE_PYTHON) + " check.py before.toml after.toml";
    // Any non-zero status fails the test, whether the tables differ or the reader rejects a file.
    // The saved text is then printed to show what was written.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file_bytes("after.toml");
}
