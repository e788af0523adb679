// The table of environment switches against the code that reads them and the README that lists
// them, and its typed reads.
#include "config/switch_table.h"
#include "config/game_workarounds.h"
#include "config/env_switch.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace CorvaneV4;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The prefixes of the program's own switches: PSX_, and the older names the launcher's driver,
// its picker and the audio clock keep.
const char* const kSwitchPrefixes[] = {"PSX_", "ZOR_", "CORVANE_AUDIO_", "RECOMP_DISC_"};

bool name_char(char c) {
    return std::isupper(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '_';
}

// Calls on every runtime source file's path and text.
template <class Visit> void for_each_source(Visit visit) {
    static const char* const kFolders[] = {"core",  "gpu",   "render",   "config",   "frontend",
                                           "media", "input", "state",    "overlay",  "mods",
                                           "debug", "setup", "launcher", "platform", "generated"};
    const fs::path root = CORVANE_SOURCE_DIR;
    for (const char* folder : kFolders) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".c" && ext != ".cpp" && ext != ".h") continue;
            if (entry.path().filename() == "switch_list.h") continue;
            visit(fs::relative(entry.path(), root).string(), read_text(entry.path()));
        }
    }
}

// Every quoted name with a switch prefix in the runtime's sources, with one file that holds it.
std::map<std::string, std::string> switch_names_in_sources() {
    std::map<std::string, std::string> names;
    for_each_source([&](const std::string& file, const std::string& text) {
        for (const char* prefix : kSwitchPrefixes) {
            const std::string quoted = std::string("\"") + prefix;
            for (size_t at = text.find(quoted); at != std::string::npos;
                 at = text.find(quoted, at + 1)) {
                size_t end = at + 1;
                while (end < text.size() && name_char(text[end]))
                    ++end;
                names.emplace(text.substr(at + 1, end - at - 1), file);
            }
        }
    });
    return names;
}

// Quoted PSX_ names that are not switches the program reads.
const std::set<std::string> kNotSwitches = {
    "PSX_SHARD_RESULT",             // a line the overlay compiler prints, parsed from its output
    "PSX_SHARD_PUBLISHED",          // the same
    "PSX_OVERLAY_CACHE_DIR",        // set for the overlay compiler, read by it alone
    "PSX_OVERLAY_LIVE_AUTOCOMPILE", // the same
    "PSX_OVERLAY_FLAVOR",           // the same
    "PSX_OVERLAY_CONFIG_HASH",      // the same
};

class SwitchTable : public ::testing::Test {
  protected:
    void SetUp() override { psx_env_reset_cache(); }
    void TearDown() override {
        for (const char* name : {"PSX_DEBUG_PORT", "PSX_HEADLESS", "PSX_LANG"})
            unsetenv(name);
        psx_env_reset_cache();
    }
};

} // namespace

TEST_F(SwitchTable, EverySwitchTheSourcesNameHasARowAndEveryRowIsRead) {
    const std::map<std::string, std::string> found = switch_names_in_sources();
    for (const auto& [name, file] : found) {
        if (kNotSwitches.count(name)) continue;
        EXPECT_NE(switch_find(name.c_str()), nullptr)
            << name << " (read in " << file << ") has no row in config/switch_list.h";
    }
    size_t count = 0;
    const SwitchRow* rows = switch_rows(&count);
    ASSERT_GT(count, 100u);
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(found.count(rows[i].name))
            << rows[i].name << " has a row but no source reads it";
}

// The process environment read past the switch table: the desktop's and the system's own
// variables, and the paths a package or the mod patcher's tool are found by. A switch read this
// way would skip the table's layers (debug server, settings files) and its help text.
TEST_F(SwitchTable, NoSourceReadsASwitchPastTheTable) {
    const std::set<std::string> kNotSwitchVariables = {
        "HOME",          "DISPLAY",  "WAYLAND_DISPLAY",      "SDL_VIDEODRIVER", "XDG_CONFIG_HOME",
        "XDG_DATA_HOME", "APPIMAGE", "RECOMP_APPIMAGE_PATH", "CORVANE_XDELTA3"};
    for_each_source([&](const std::string& file, const std::string& text) {
        if (file.rfind("config/", 0) == 0 || file.rfind("platform/", 0) == 0) return;
        const std::string call = "env_read(\"";
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            size_t end = at + call.size();
            while (end < text.size() && name_char(text[end]))
                ++end;
            const std::string name = text.substr(at + call.size(), end - at - call.size());
            EXPECT_TRUE(kNotSwitchVariables.count(name))
                << file << " reads the environment variable " << name
                << " directly: give it a row in config/switch_list.h and read it through "
                   "psx_env_*, or list it here as the system's";
        }
    });
}

TEST_F(SwitchTable, RowsAreInNameOrderOnceEachAndComplete) {
    size_t count = 0;
    const SwitchRow* rows = switch_rows(&count);
    for (size_t i = 0; i < count; ++i) {
        const SwitchRow& row = rows[i];
        EXPECT_TRUE(std::any_of(
            std::begin(kSwitchPrefixes), std::end(kSwitchPrefixes),
            [&](const char* prefix) { return std::string(row.name).rfind(prefix, 0) == 0; }))
            << row.name;
        EXPECT_NE(row.fallback[0], '\0') << row.name;
        const std::string description = row.description;
        EXPECT_FALSE(description.empty()) << row.name;
        // One line each, so the help text and the README table stay one row per switch.
        EXPECT_EQ(description.find_first_of("\n|"), std::string::npos) << row.name;
        if (i > 0) {
            EXPECT_LT(std::string(rows[i - 1].name), std::string(row.name));
        }
    }
    EXPECT_EQ(switch_find("PSX_NOT_A_SWITCH"), nullptr);
    EXPECT_EQ(switch_find(nullptr), nullptr);
}

TEST_F(SwitchTable, TheReadmeSectionsAreTheTables) {
    const fs::path readme = fs::path(CORVANE_SOURCE_DIR) / "README.md";
    std::string text = read_text(readme);
    const std::string original = text;
    const struct {
        const char* tag;
        std::string table;
    } sections[] = {{"switches", switch_readme_table()},
                    {"workarounds", workaround_readme_table()}};
    for (const auto& section : sections) {
        const std::string begin = std::string("<!-- ") + section.tag + ":begin -->\n";
        const std::string end = std::string("<!-- ") + section.tag + ":end -->";
        const size_t from = text.find(begin);
        const size_t to = text.find(end);
        ASSERT_NE(from, std::string::npos) << "README.md has no " << section.tag << " section";
        ASSERT_NE(to, std::string::npos) << section.tag;
        ASSERT_LT(from, to) << section.tag;
        text = text.substr(0, from + begin.size()) + section.table + text.substr(to);
    }
    if (text != original) {
        // The README as it should read, for the developer to copy over the source's.
        const fs::path wanted = fs::path(CORVANE_BINARY_DIR) / "README.md.switches";
        std::ofstream(wanted, std::ios::binary) << text;
        ADD_FAILURE() << "README.md's switch tables differ from config/switch_list.h and "
                         "config/game_workarounds.cpp; the updated README is "
                      << wanted;
    }
}

TEST_F(SwitchTable, HelpTextHasOneAlignedLinePerRow) {
    size_t count = 0;
    const SwitchRow* rows = switch_rows(&count);
    std::istringstream lines(switch_help_text());
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Environment switches (name, type, default, scope, description):");
    size_t description_column = std::string::npos;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << rows[i].name;
        std::istringstream fields(line);
        std::string name, type, fallback;
        fields >> name >> type;
        EXPECT_EQ(name, rows[i].name);
        EXPECT_EQ(type, switch_type_name(rows[i].type));
        const size_t at = line.rfind(rows[i].description);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(at + std::string(rows[i].description).size(), line.size());
        // The descriptions start in one column.
        if (description_column == std::string::npos) description_column = at;
        EXPECT_EQ(at, description_column) << line;
        const std::string middle = line.substr(0, at);
        EXPECT_NE(middle.find(std::string(" ") + rows[i].fallback + " "), std::string::npos);
        EXPECT_NE(middle.find(std::string(" ") + switch_scope_name(rows[i].scope) + " "),
                  std::string::npos);
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "Per-game workarounds (name, switch, while unset, reason):");
    for (int id = 0; id < PSX_WORKAROUND_COUNT; ++id) {
        const GameWorkaround* fix = psx_game_workaround(GameWorkaroundId(id));
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(std::string("  ") + fix->name + ": " + fix->switch_name, 0), 0u);
    }
    // Closing: where else the switches may be set, after one blank line.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "");
    std::string closing;
    while (std::getline(lines, line))
        closing += line + "\n";
    EXPECT_NE(closing.find("[switches] table"), std::string::npos) << closing;
}

TEST_F(SwitchTable, TypedReadsGoThroughTheCachedReader) {
    EXPECT_EQ(switch_number("PSX_DEBUG_PORT", 0), 0);
    setenv("PSX_DEBUG_PORT", "0x2000", 1);
    // Cached until the cache is dropped, like every switch read.
    EXPECT_EQ(switch_number("PSX_DEBUG_PORT", 0), 0);
    psx_env_reset_cache();
    EXPECT_EQ(switch_number("PSX_DEBUG_PORT", 0), 0x2000);
    setenv("PSX_HEADLESS", "0", 1);
    setenv("PSX_LANG", "fr", 1);
    psx_env_reset_cache();
    EXPECT_FALSE(switch_flag("PSX_HEADLESS"));
    EXPECT_STREQ(switch_text("PSX_LANG"), "fr");
    setenv("PSX_HEADLESS", "yes", 1);
    EXPECT_STREQ(psx_env_live("PSX_HEADLESS"), "yes");
    psx_env_reset_cache();
    EXPECT_TRUE(switch_flag("PSX_HEADLESS"));
}

TEST_F(SwitchTable, ReadingASwitchWithoutARowStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(switch_flag("PSX_NOT_IN_THE_TABLE"), "PSX_NOT_IN_THE_TABLE has no row");
}

TEST_F(SwitchTable, EveryWorkaroundHasAGameSwitchAReasonAndItsFile) {
    for (int id = 0; id < PSX_WORKAROUND_COUNT; ++id) {
        const GameWorkaround* fix = psx_game_workaround(GameWorkaroundId(id));
        ASSERT_NE(fix, nullptr);
        const SwitchRow* row = switch_find(fix->switch_name);
        ASSERT_NE(row, nullptr) << fix->switch_name;
        EXPECT_EQ(row->scope, SwitchScope::game) << fix->switch_name;
        if (fix->alias) {
            EXPECT_NE(switch_find(fix->alias), nullptr) << fix->alias;
        }
        EXPECT_GT(std::string(fix->reason).size(), 20u) << fix->name;
        EXPECT_TRUE(fs::exists(fs::path(CORVANE_SOURCE_DIR) / fix->where)) << fix->where;
    }
    EXPECT_EQ(psx_game_workaround(PSX_WORKAROUND_COUNT), nullptr);
}

// Every fix's switch is read by the flag switches' one truth rule, with the caller's default
// while it is unset or empty.
TEST_F(SwitchTable, WorkaroundSwitchesFollowTheOneTruthRule) {
    struct Case {
        GameWorkaroundId id;
        const char* value; // null: unset
        int unset;
        int on;
    };
    const Case cases[] = {
        {PSX_WORKAROUND_LOW_RAM_GUARD, nullptr, 1, 1},
        {PSX_WORKAROUND_LOW_RAM_GUARD, "0", 1, 0},
        {PSX_WORKAROUND_LOW_RAM_GUARD, "", 1, 1},
        {PSX_WORKAROUND_LOW_RAM_GUARD, "00", 1, 0},
        {PSX_WORKAROUND_LOW_RAM_GUARD, "no", 1, 0},
        {PSX_WORKAROUND_CARD_EVENT_GUARD, nullptr, 0, 0},
        {PSX_WORKAROUND_CARD_EVENT_GUARD, "1", 0, 1},
        {PSX_WORKAROUND_CARD_EVENT_GUARD, "10", 0, 1},
        {PSX_WORKAROUND_CARD_EVENT_GUARD, "yes", 0, 1},
        {PSX_WORKAROUND_CARD_EVENT_GUARD, "false", 0, 0},
        {PSX_WORKAROUND_CARD_UNSTICK, nullptr, 1, 1},
        {PSX_WORKAROUND_CARD_UNSTICK, nullptr, 0, 0},
        {PSX_WORKAROUND_CARD_UNSTICK, "", 1, 1},
        {PSX_WORKAROUND_CARD_UNSTICK, "0", 1, 0},
        {PSX_WORKAROUND_CARD_UNSTICK, "yes", 0, 1},
        {PSX_WORKAROUND_VBLANK_POLL, "1", 0, 1},
        {PSX_WORKAROUND_VBLANK_POLL, "12", 0, 1},
        {PSX_WORKAROUND_VBLANK_POLL, "on", 0, 1},
        {PSX_WORKAROUND_VBLANK_POLL, "0", 0, 0},
        {PSX_WORKAROUND_PAD_SYNC_RX, nullptr, 0, 0},
        {PSX_WORKAROUND_PAD_SYNC_RX, "1", 0, 1},
        {PSX_WORKAROUND_D44_WATCH, nullptr, 1, 1},
        {PSX_WORKAROUND_D44_WATCH, "0", 1, 0},
        {PSX_WORKAROUND_D44_WATCH, "off", 1, 0},
    };
    for (const Case& c : cases) {
        const char* name = psx_game_workaround(c.id)->switch_name;
        const ScopedEnv value(name, c.value);
        psx_env_reset_cache();
        EXPECT_EQ(psx_game_workaround_on(c.id, c.unset), c.on)
            << name << "=" << (c.value ? c.value : "(unset)") << " unset=" << c.unset;
    }
    // The older name of the flap switch counts while the new one is unset or empty.
    const Case flap[] = {{PSX_WORKAROUND_SIBLING_FLAP_SKIP, nullptr, 0, 1},
                         {PSX_WORKAROUND_SIBLING_FLAP_SKIP, "", 0, 1},
                         {PSX_WORKAROUND_SIBLING_FLAP_SKIP, "0", 0, 0}};
    const ScopedEnv older("PSX_QJ_OT_OPAQUE_LAST", "1");
    for (const Case& c : flap) {
        const ScopedEnv value("PSX_QJ_SIB_FLAP_LAST", c.value);
        psx_env_reset_cache();
        EXPECT_EQ(psx_game_workaround_on(c.id, c.unset), c.on) << (c.value ? c.value : "(unset)");
    }
    psx_env_reset_cache();
}
