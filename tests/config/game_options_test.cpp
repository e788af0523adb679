#include "config/game_options.h"
#include "config/game_options_store.h"
#include "core/memory.h"
#include "tests/config/crash_before_rename.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <vector>

using CorvaneV4::load_game_options;

namespace {

// Guest memory as the options see it: bytes by physical address, 0 elsewhere.
std::map<uint32_t, uint8_t> s_guest;

uint32_t fake_read_byte(uint32_t address) {
    auto it = s_guest.find(address & 0x1FFFFFFF);
    return it == s_guest.end() ? 0 : it->second;
}

class GameOptionsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        s_guest.clear();
        game_options_set_guest_reader(fake_read_byte);
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    void TearDown() override {
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        game_options_set_guest_reader(nullptr);
        TempDirTest::TearDown();
    }

    // Arms one option "speed", one byte at 0x800A0000 with range 0..5, and a two-byte option
    // "volume" at 0x800A0010 with no range.
    void arm_two(const char* path = "game.options") {
        const uint32_t addrs[] = {0x800A0000, 0x800A0010};
        const uint8_t sizes[] = {1, 2};
        const char* names[] = {"speed", "volume"};
        const int32_t mins[] = {0, INT32_MIN};
        const int32_t maxs[] = {5, INT32_MAX};
        game_options_configure(path, addrs, sizes, names, mins, maxs, 2);
    }

    std::string json(int capacity = 3072) {
        std::vector<char> buf(static_cast<size_t>(capacity));
        game_options_debug_json(buf.data(), capacity);
        return buf.data();
    }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(GameOptionsTest, LoaderReadsEntriesInFileOrder) {
    EXPECT_TRUE(load_game_options("missing.toml").options.empty());
    EXPECT_TRUE(load_game_options("").options.empty());
    write_file("none.toml", "[other]\nx = 1\n");
    EXPECT_TRUE(load_game_options("none.toml").options.empty());

    write_file("game_options.toml", "[[option]]\nname = \"speed\"\naddr = \"0x800A0000\"\n"
                                    "size = 1\nmax = 5\ninit_store_pc = \"80012345\"\n"
                                    "[[option]]\nname = \"music\"\naddr = \"800a0010\"\n"
                                    "size = 2\nmin = -3\n");
    auto list = load_game_options("game_options.toml").options;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "speed");
    EXPECT_EQ(list[0].addr, 0x800A0000u);
    EXPECT_EQ(list[0].init_store_pc, 0x80012345u);
    EXPECT_TRUE(list[0].has_range);
    EXPECT_EQ(list[0].min, 0);
    EXPECT_EQ(list[0].max, 5);
    EXPECT_EQ(list[1].size, 2u);
    // A minimum without a maximum gives no range at all.
    EXPECT_FALSE(list[1].has_range);
    EXPECT_EQ(list[1].min, 0);
}

TEST_F(GameOptionsTest, LoaderRejectsTheWholeFileOnOneBadEntry) {
    struct Case {
        const char* entry;
        const char* message;
    };
    const Case cases[] = {
        {"name = \"speed\"\naddr = \"0\"\nsize = 3\n",
         "game_options [[option]] 'speed' size must be 1 or 2: 3"},
        {"name = \"speed\"\naddr = \"0\"\nsize = 1\nmax = 1\nmin = 2\n",
         "game_options 'speed' max (1) < min (2)"},
        {"name = \"speed\"\naddr = \"zz\"\nsize = 1\n",
         "config field 'game_options [[option]] 'speed' addr': expected hex string, got 'zz'"},
        {"name = \"speed\"\naddr = \"0\"\nsize = 1\ninit_store_pc = \"-\"\n",
         "config field 'game_options 'speed' init_store_pc'"},
    };
    for (const Case& c : cases) {
        write_file("game_options.toml",
                   std::string("[[option]]\nname = \"ok\"\naddr = \"1\"\nsize = 1\n[[option]]\n") +
                       c.entry);
        try {
            load_game_options("game_options.toml");
            ADD_FAILURE() << c.entry;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(has(e.what(), c.message)) << e.what();
        }
    }
    write_file("game_options.toml", "[[option]]\naddr = \"1\"\nsize = 1\n");
    EXPECT_ANY_THROW(load_game_options("game_options.toml")); // name is required
    write_file("game_options.toml", "[[option]\n");
    EXPECT_ANY_THROW(load_game_options("game_options.toml"));
}

TEST_F(GameOptionsTest, DisarmedOptionsChangeNothing) {
    EXPECT_EQ(psx_game_option_store(0x800A0000, 9), 9u);
    s_guest[0xA0000] = 3;
    game_options_save_now();
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
    EXPECT_TRUE(has(json(), "\"count\":0,"));
}

TEST_F(GameOptionsTest, FirstRunServesTheGameAndSavesOnlyWhatWasSet) {
    arm_two();
    EXPECT_TRUE(has(json(), "\"fopen\":0"));
    EXPECT_EQ(psx_game_option_store(0x800A0000, 4), 4u);
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists("game.options")); // every value still 0

    s_guest[0xA0010] = 0x34;
    s_guest[0xA0011] = 0x12;
    game_options_save_now();
    EXPECT_EQ(read_file_bytes("game.options"),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\nspeed=0\nvolume=4660\n");
    EXPECT_EQ(interrupted_temporary("game.options"), "") << "no temporary is left";
}

// Until start-up installs the machine's bus there is no guest to read: every option would read
// 0, so the exit handler keeps the saved file rather than writing zeroes over it.
TEST_F(GameOptionsTest, WithoutAGuestToReadTheSavedFileIsKept) {
    const std::string before = "format_version=1\nspeed=3\nvolume=0x1234\n";
    write_file("game.options", before);
    arm_two();
    game_options_set_guest_reader(nullptr);
    game_options_install_guest_bus(nullptr);
    testing::internal::CaptureStderr();
    game_options_save_now();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string state = json();
    game_options_install_guest_bus(psx_read_byte); // as start-up leaves it
    EXPECT_EQ(read_file_bytes("game.options"), before);
    EXPECT_EQ(err, "corvane: game options not saved: no guest memory to read them from\n");
    EXPECT_TRUE(has(state, "\"loaded\":4660,\"valid\":1,\"cur\":0}")) << state;

    // With the bus back the values are read and saved again.
    game_options_set_guest_reader(fake_read_byte);
    s_guest[0xA0000] = 2;
    game_options_save_now();
    EXPECT_EQ(read_file_bytes("game.options"),
              "# Persistent game options (issue #5). Written by the runtime on exit.\n"
              "format_version=1\nspeed=2\nvolume=0\n");
}

TEST_F(GameOptionsTest, CrashBetweenWriteAndRenameKeepsThePreviousFile) {
    const std::string before = "format_version=1\nspeed=3\nvolume=0\n";
    write_file("game.options", before);
    arm_two();
    s_guest[0xA0000] = 5;
    EXPECT_EXIT(
        {
            die_at_next_rename();
            game_options_save_now();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(read_file_bytes("game.options"), before);
    EXPECT_NE(interrupted_temporary("game.options").find("speed=5\n"), std::string::npos);
}

TEST_F(GameOptionsTest, SavedValuesAreServedForEverySegmentOfTheAddress) {
    write_file("game.options", "# c\nformat_version=1\nspeed=3\nvolume=0x1234\nother=1\n");
    arm_two();
    const std::string j = json();
    EXPECT_TRUE(has(j, "\"have_file\":1,\"fopen\":1,\"matched\":2,\"rejected\":0")) << j;
    EXPECT_EQ(psx_game_option_store(0x800A0000, 1), 3u);
    EXPECT_EQ(psx_game_option_store(0xA00A0000, 1), 3u);
    EXPECT_EQ(psx_game_option_store(0x000A0000, 1), 3u);
    EXPECT_EQ(psx_game_option_store(0x800A0010, 1), 0x1234u);
    EXPECT_EQ(psx_game_option_store(0x800A0004, 1), 1u);
}

TEST_F(GameOptionsTest, OutOfRangeValueIsRejectedAndTheGameKeepsItsOwn) {
    write_file("game.options", "speed=7\n");
    arm_two();
    EXPECT_TRUE(has(json(), "\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":1"));
    EXPECT_EQ(psx_game_option_store(0x800A0000, 2), 2u);
}

TEST_F(GameOptionsTest, NewerFormatLoadsNothingAndIsRewrittenAtExit) {
    write_file("game.options", "speed=3\nformat_version=2\nvolume=9\n");
    arm_two();
    const std::string j = json();
    EXPECT_TRUE(has(j, "\"matched\":0,\"rejected\":0,\"version_rejected\":1")) << j;
    EXPECT_EQ(psx_game_option_store(0x800A0000, 1), 1u);
    s_guest[0xA0000] = 2;
    game_options_save_now();
    EXPECT_TRUE(has(read_file_bytes("game.options"), "format_version=1\nspeed=2\nvolume=0\n"));
}

TEST_F(GameOptionsTest, LineParsingRules) {
    // Saturation, octal, blanks, a line without "=", a later line overwriting an earlier one,
    // and a malformed number reading as 0 (in range for volume).
    write_file("game.options",
               "speed=1\n\r\nno equals here\nspeed= 04\nvolume=99999999999\nvolume=abc\n");
    arm_two();
    EXPECT_EQ(psx_game_option_store(0x800A0000, 1), 4u);
    EXPECT_EQ(psx_game_option_store(0x800A0010, 1), 0u);
    EXPECT_TRUE(has(json(), "\"matched\":4")) << json();
}

TEST_F(GameOptionsTest, OverlongLineIsSkippedWhole) {
    // The tail of a long line must never be taken as a line of its own.
    std::string text = "speed=2\n#" + std::string(254, 'x') + "speed=5\nvolume=3\n";
    text += "# " + std::string(300, 'y') + "\n";
    write_file("game.options", text);
    arm_two();
    EXPECT_EQ(psx_game_option_store(0x800A0000, 9), 2u);
    EXPECT_EQ(psx_game_option_store(0x800A0010, 9), 3u);

    // A line that exactly fills the buffer is still a line.
    write_file("game.options", "speed=" + std::string(248, '0') + "1\n");
    arm_two();
    EXPECT_EQ(psx_game_option_store(0x800A0000, 9), 1u);
}

TEST_F(GameOptionsTest, ArmingKeepsTheFirst32AndCutsLongNames) {
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<std::string> texts;
    std::vector<const char*> names;
    for (int i = 0; i < 40; ++i) {
        addrs.push_back(0x80100000u + static_cast<uint32_t>(i));
        sizes.push_back(5); // anything but 2 is one byte
        texts.push_back("option_" + std::to_string(i));
    }
    texts[0] = std::string(40, 'n');
    for (auto& t : texts)
        names.push_back(t.c_str());
    names[1] = nullptr;
    game_options_configure("game.options", addrs.data(), sizes.data(), names.data(), nullptr,
                           nullptr, 40);
    const std::string j = json(1 << 16);
    EXPECT_TRUE(has(j, "\"count\":32,"));
    EXPECT_TRUE(has(j, "\"name\":\"" + std::string(31, 'n') + "\",\"addr\":\"0x80100000\""));
    EXPECT_TRUE(has(j, "\"name\":\"f\","));
    EXPECT_TRUE(has(j, "option_31"));
    EXPECT_FALSE(has(j, "option_32"));
    EXPECT_TRUE(has(j, "\"size\":1,\"min\":-2147483648,\"max\":2147483647"));

    s_guest[0x100000] = 9;
    game_options_save_now();
    const std::string saved = read_file_bytes("game.options");
    EXPECT_TRUE(has(saved, "\n" + std::string(31, 'n') + "=9\n"));
    game_options_configure("game.options", addrs.data(), sizes.data(), names.data(), nullptr,
                           nullptr, 40);
    EXPECT_EQ(psx_game_option_store(0x80100000, 0), 9u); // matched under the cut name
}

TEST_F(GameOptionsTest, DebugJsonIsCutToTheCapacityAndCountsTheWholeText) {
    arm_two("C:\\saves\\game.options");
    char full[3072];
    const int length = game_options_debug_json(full, sizeof full);
    ASSERT_EQ(static_cast<size_t>(length), std::strlen(full));
    EXPECT_TRUE(has(full, "\"path\":\"C:/saves/game.options\""));
    EXPECT_EQ(std::string(full).substr(std::strlen(full) - 2), "]}");

    char small[40];
    std::memset(small, '#', sizeof small);
    const int cut = game_options_debug_json(small, sizeof small);
    EXPECT_GE(cut, static_cast<int>(sizeof small));
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    EXPECT_EQ(std::string(small), std::string(full).substr(0, sizeof small - 1));
}

TEST_F(GameOptionsTest, DebugJsonEscapesNamesAndPaths) {
    const uint32_t addrs[] = {0x800A0000};
    const uint8_t sizes[] = {1};
    const char* names[] = {"say \"hi\"\\\t"};
    game_options_configure("dir\"x\"/game.options", addrs, sizes, names, nullptr, nullptr, 1);
    const std::string j = json();
    EXPECT_TRUE(has(j, "\"name\":\"say \\\"hi\\\"\\\\\\t\"")) << j;
    EXPECT_TRUE(has(j, "\"path\":\"dir\\\"x\\\"/game.options\"")) << j;
}

} // namespace
