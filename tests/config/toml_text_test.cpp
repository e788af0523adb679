// TOML text is UTF-8 by definition: every loader refuses other bytes, naming the file and the
// offset, before the TOML library reads them.
#include "config/bios_config.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/toml_text.h"
#include "config/user_settings.h"
#include "mods/mod_package_manager.h"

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

} // namespace
