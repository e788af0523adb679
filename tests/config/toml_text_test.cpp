// TOML text is UTF-8 by definition: every loader refuses other bytes, naming the file and the
// offset, before the TOML library reads them.
#include "config/bios_config.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/toml_bounds.h"
#include "config/toml_text.h"
#include "config/user_settings.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_runtime_session.h"
#include "mods/text_xlate_state.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace CorvaneV4;

// Expected offsets are UnicodeDecodeError.start from Python's own UTF-8 decoder; -1 is valid.
TEST(Utf8Check, FirstBadByteMatchesPythonsDecoder) {
    struct Case {
        std::string bytes;
        long expected;
    };
    const Case cases[] = {
        {"", -1},
        {"plain", -1},
        {"caf\xc3\xa9", -1},
        {"\xe2\x98\x83", -1},
        {"\xf0\x9d\x84\x9e", -1},
        {"\xef\xbf\xbf", -1},
        {"\xf4\x8f\xbf\xbf", -1}, // U+10FFFF, the last code point
        {"'\xa9k'", 1},           // a lone continuation byte
        {"a\xc0\xaf", 1},         // overlong two-byte form
        {"\xc1\xbf", 0},          // overlong two-byte form
        {"\xe0\x9f\xbf", 0},      // overlong three-byte form
        {"\xed\xa0\x80", 0},      // a surrogate
        {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xf5\x80\x80\x80", 0},  // no such lead byte
        {"ab\xe2\x82", 2},        // cut at the end
        {"\xe2\x28\xa1", 0},      // bad second byte
        {"x\xf0\x9d\x84", 1},     // cut four-byte form
        {"\x7f\x80", 1},
        {"ok\xff", 2},
    };
    for (const Case& c : cases) {
        const size_t got = find_invalid_utf8(c.bytes);
        EXPECT_EQ(got == kValidUtf8 ? -1L : long(got), c.expected) << "bytes: " << c.bytes;
    }
}

class TomlUtf8Test : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        write_file("proj/.gitignore", "");
    }
};

// A quoted key holding a byte that is not UTF-8 once read past the end of the library's buffer.
const std::string kBadKey("\x27\xa9\x6b\x27", 4);

TEST_F(TomlUtf8Test, EveryLoaderRefusesTextThatIsNotUtf8WithFileAndOffset) {
    struct Loader {
        const char* file;
        std::function<void(const std::string&)> load;
    };
    const Loader loaders[] = {
        {"proj/game.toml", [](const std::string& p) { (void)load_game_config(p); }},
        {"proj/bios.toml", [](const std::string& p) { (void)load_bios_config(p); }},
        {"proj/game_options.toml", [](const std::string& p) { (void)load_game_options(p); }},
    };
    for (const std::string& text : {kBadKey, std::string("name = \"ok\"\n# caf\xe9\n")}) {
        const size_t offset = text == kBadKey ? 1 : 17;
        for (const Loader& l : loaders) {
            write_file(l.file, text);
            try {
                l.load(l.file);
                ADD_FAILURE() << l.file << " loaded";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(std::string(l.file).substr(5)), std::string::npos) << what;
                EXPECT_NE(what.find("not valid UTF-8 at byte offset " + std::to_string(offset)),
                          std::string::npos)
                    << what;
            }
        }
        write_file("settings.toml", text);
        const UserSettings s = load_user_settings("settings.toml");
        EXPECT_TRUE(s.parse_failed);
        EXPECT_EQ(s.parse_error,
                  "settings.toml: not valid UTF-8 at byte offset " + std::to_string(offset));
    }
}

// The mod store's TOML files go through the same check.
TEST_F(TomlUtf8Test, ModFilesRefuseTextThatIsNotUtf8) {
    write_file("mods/mod.toml", kBadKey);
    ModPackage package;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest("mods/mod.toml", package, &error));
    EXPECT_NE(error.find("mods/mod.toml: not valid UTF-8 at byte offset 1"), std::string::npos)
        << error;

    write_file("mods/state.toml", "format_version = 2\n# \xed\xa0\x80\n");
    ModPackageManager store("mods");
    error.clear();
    EXPECT_FALSE(store.load_state(&error));
    EXPECT_NE(error.find("state.toml: not valid UTF-8 at byte offset 21"), std::string::npos)
        << error;
}

TEST_F(TomlUtf8Test, Utf8TextStillLoads) {
    write_file("settings.toml",
               "[netplay]\nplayer_name = \"Zo\xc3\xab \xe2\x98\x83 \xf0\x9d\x84\x9e\"\n");
    const UserSettings s = load_user_settings("settings.toml");
    EXPECT_FALSE(s.parse_failed) << s.parse_error;
    EXPECT_EQ(s.player_name, "Zo\xc3\xab \xe2\x98\x83 \xf0\x9d\x84\x9e");
}

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// What the bounds refuse and what they leave to the library: nesting counts arrays, inline
// tables, header parts and key parts together; brackets, dots and commas inside strings and
// comments count for nothing. Every accepted text here must parse, so the scan never refuses
// a document the library reads for a reason it does not have.
TEST(TomlBounds, RefuseDeepOrWideTextBeforeTheLibraryReadsIt) {
    struct Case {
        std::string text;
        std::string problem; // empty: accepted
    };
    const std::string deep = "line 1: nested more than 32 levels deep";
    const Case cases[] = {
        {"a = " + repeat("[", 32) + repeat("]", 32) + "\n", ""},
        {"a = " + repeat("[", 33) + repeat("]", 33) + "\n", deep},
        {"a = " + repeat("[", 8000) + repeat("]", 8000) + "\n", deep},
        {"x = 1\nm = " + repeat("[", 100000) + "\n", "line 2: nested more than 32 levels deep"},
        {"a = " + repeat("{b = ", 40) + "1" + repeat("}", 40) + "\n", deep},
        {"a = [\n" + repeat("[\n", 40) + repeat("]\n", 40) + "]\n",
         "line 33: nested more than 32 levels deep"},
        {"a" + repeat(".a", 31) + " = 1\n", ""},
        {"a" + repeat(".a", 32) + " = 1\n", deep},
        {"a" + repeat(".a", 5000) + " = 1\n", deep},
        // A key of thousands of parts that never reaches its '=' (took seconds in the library).
        {"a" + repeat(".a", 4000) + "a" + repeat(".a", 200), deep},
        {"[" + repeat("a.", 5000) + "a]\n", deep},
        {"[[" + repeat("\"q\".", 40) + "z]]\n", deep},
        {"[" + repeat("t.", 19) + "t]\n" + repeat("k.", 12) + "k = 1\n",
         "line 2: nested more than 32 levels deep"},
        {"[" + repeat("t.", 19) + "t]\n" + repeat("k.", 11) + "k = 1\n", ""},
        {"v = {" + repeat("x = {", 15) + repeat("}", 15) + "}\n", ""},
        {"a = [" + repeat("1,", 1024) + "]\n", ""},
        {"a = [" + repeat("1,", 1025) + "]\n", "line 1: more than 1024 values on one line"},
        {"a = [\n" + repeat("1,\n", 20000) + "]\n", ""},
        {"a = {" + repeat("k = 1,", 2000) + "}\n", "line 1: more than 1024 values on one line"},
        {"s = \"" + std::string(kTomlMaxBytes - 6, 'x') + "\"\n",
         std::to_string(kTomlMaxBytes + 1) + " bytes, more than the 1048576 a TOML file may hold"},
        // Strings and comments hold no structure.
        {"s = \"" + repeat("[{", 500) + "\"\n# " + repeat("[", 500) + "\n", ""},
        {"s = '" + repeat("[a.b,", 2000) + "'\n", ""},
        {"s = \"\"\"\n" + repeat("[[[.,\n", 500) + "\"\"\"\n", ""},
        {"s = '''" + repeat("]]]'\"", 100) + "'''\n", ""},
        {"s = \"\\\"[[[\\\\\"\nt = 1\n", ""},
        {"\"" + repeat("a.", 100) + "\" = 1\n", ""},
        {"'a.b'.c = 1\n", ""},
        // A closing run of a multi-line string may end with quotes of its own.
        {"s = \"\"\"x\"\"\"\"\"\nv = " + repeat("[", 33) + repeat("]", 33) + "\n",
         "line 2: nested more than 32 levels deep"},
    };
    EXPECT_EQ(toml_bounds_problem("s = \"" + std::string(kTomlMaxBytes - 7, 'x') + "\"\n"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(toml_bounds_problem(c.text), c.problem);
        if (c.problem.empty()) {
            EXPECT_NO_THROW((void)parse_toml_text(c.text, "t.toml"));
        } else {
            try {
                (void)parse_toml_text(c.text, "t.toml");
                ADD_FAILURE() << "parsed";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "t.toml: " + c.problem + "; not read");
            }
        }
    }
}

// The inputs that once overflowed the stack or took seconds, through every reader of TOML
// files: each is refused with its file named.
TEST_F(TomlUtf8Test, EveryReaderRefusesDeepAndWideTextNamingTheFile) {
    const std::string inputs[] = {
        "a = " + repeat("[", 8000) + repeat("]", 8000) + "\n",
        "a = " + repeat("{b = ", 3000) + "1" + repeat("}", 3000) + "\n",
        "a" + repeat(".a", 5000) + " = 1\n",
        "[" + repeat("a.", 5000) + "a]\n",
        "a = {" + repeat("k = 1,", 10000) + "}\n",
        "s = \"" + std::string(4 << 20, 'x') + "\"\n",
    };
    for (const std::string& text : inputs) {
        SCOPED_TRACE(text.substr(0, 40));
        const std::string why = toml_bounds_problem(text);
        ASSERT_FALSE(why.empty());
        const bool sized = text.size() > kTomlMaxBytes;
        const auto expect_named = [&](const std::string& message, const std::string& file) {
            EXPECT_NE(message.find(file), std::string::npos) << message;
            EXPECT_NE(message.find(sized ? std::to_string(text.size()) + " bytes" : why),
                      std::string::npos)
                << message.substr(0, 300);
        };
        const std::pair<const char*, std::function<void(const std::string&)>> loaders[] = {
            {"proj/game.toml", [](const std::string& p) { (void)load_game_config(p); }},
            {"proj/bios.toml", [](const std::string& p) { (void)load_bios_config(p); }},
            {"proj/game_options.toml", [](const std::string& p) { (void)load_game_options(p); }},
        };
        for (const auto& [file, load] : loaders) {
            write_file(file, text);
            try {
                load(file);
                ADD_FAILURE() << file << " loaded";
            } catch (const std::runtime_error& e) {
                expect_named(e.what(), file);
            }
        }
        write_file("settings.toml", text);
        const UserSettings s = load_user_settings("settings.toml");
        EXPECT_TRUE(s.parse_failed);
        expect_named(s.parse_error, "settings.toml");

        write_file("mods/state.toml", text);
        ModPackageManager store("mods");
        std::string error;
        EXPECT_FALSE(store.load_state(&error));
        expect_named(error, "state.toml");
        write_file("mods/manifest.toml", text);
        ModPackage package;
        EXPECT_FALSE(ModPackageManager::read_manifest("mods/manifest.toml", package, &error));
        expect_named(error, "manifest.toml");

        write_file("proj/translations/table.toml", text);
        testing::internal::CaptureStderr();
        text_xlate_init((dir() / "proj").c_str(), "en");
        const std::string told = testing::internal::GetCapturedStderr();
        expect_named(told, "table.toml");
        text_xlate::reset();
    }
}

} // namespace
