// input.ini: the default file of a first run, the source-name grammar, the file's sections and
// keys, and hostile files that must load without bindings of their own making.
#include <gtest/gtest.h>

#include <fstream>

#include "frontend/frontend_state.h"
#include "input/controller_map.h"
#include "input/ini_text.h"
#include "input/keybinds.h"
#include "input/player_input.h"
#include "tests/support/temp_dir.h"

namespace {

using Sources = std::vector<ControllerSource>;
constexpr int32_t B = kSourceButton, P = kSourceAxisPos, N = kSourceAxisNeg;

class InputIniTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        frontend_state_reset();
        controller_map = blank_controller_map();
        controller_maps_by_guid.clear();
        psx_keybinds_reset_all();
    }
    void TearDown() override {
        controller_map = blank_controller_map();
        controller_maps_by_guid.clear();
        psx_keybinds_reset_all();
        TempDirTest::TearDown();
    }
    void load(const std::string& ini) {
        write_file("input.ini", ini);
        load_input_config_in(dir());
    }
    static const Sources& sources(const ControllerMap& map, const char* name) {
        return map[controller_input_index(name)].sources;
    }
};

std::string expected(const char* name) {
    return read_file_bytes(std::filesystem::path(CORVANE_SOURCE_DIR) / "tests/input/expected" /
                           name);
}

TEST_F(InputIniTest, FirstRunWritesBothDefaultFilesAndReadsThemBack) {
    load_input_config_in(dir());
    const std::string ini = read_file_bytes(dir() / "input.ini");
    const std::string keys = read_file_bytes(dir() / "keybinds.ini");
    ASSERT_FALSE(expected("input.ini").empty());
    EXPECT_EQ(ini, expected("input.ini"));
    EXPECT_EQ(keys, expected("keybinds.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "input.ini.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir() / "keybinds.ini.tmp"));
    for (int i = 0; i < kPadInputCount; ++i)
        EXPECT_EQ(controller_map[i].sources, default_controller_map()[i].sources) << i;

    // A second start reads what the first wrote and changes neither file nor map.
    controller_map = blank_controller_map();
    psx_keybinds_set_button(1, 4, 0);
    load_input_config_in(dir());
    EXPECT_EQ(read_file_bytes(dir() / "input.ini"), ini);
    EXPECT_EQ(read_file_bytes(dir() / "keybinds.ini"), keys);
    for (int i = 0; i < kPadInputCount; ++i)
        EXPECT_EQ(controller_map[i].sources, default_controller_map()[i].sources) << i;
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27); // cross back on X from the file
}

TEST_F(InputIniTest, SourceNamesBecomeButtonsAndAxisDirections) {
    const struct {
        const char* text;
        Sources want;
    } cases[] = {
        {"a, x", {{B, 0}, {B, 2}}},
        {"B ,Y", {{B, 1}, {B, 3}}},
        {"back,view,select,guide,start,menu", {{B, 4}, {B, 4}, {B, 4}, {B, 5}, {B, 6}, {B, 6}}},
        {"leftstick,rightstick", {{B, 7}, {B, 8}}},
        {"leftshoulder,lb,l1,rightshoulder,rb,r1",
         {{B, 9}, {B, 9}, {B, 9}, {B, 10}, {B, 10}, {B, 10}}},
        {"dpup,dpadup,dpdown,dpaddown", {{B, 11}, {B, 11}, {B, 12}, {B, 12}}},
        {"dpleft,dpadleft,dpright,dpadright", {{B, 13}, {B, 13}, {B, 14}, {B, 14}}},
        {"lefttrigger,lt-,l2+,righttrigger-,rt,r2",
         {{P, 4}, {N, 4}, {P, 4}, {N, 5}, {P, 5}, {P, 5}}},
        {"leftx-,lefty+,rightx+,righty-", {{N, 0}, {P, 1}, {P, 2}, {N, 3}}},
        {"leftx,righty", {}}, // a stick axis needs its direction
        {"lsright,lsleft,lsdown,lsup", {{P, 0}, {N, 0}, {P, 1}, {N, 1}}},
        {"rsright,rsleft,rsdown,rsup", {{P, 2}, {N, 2}, {P, 3}, {N, 3}}},
        {"none, disabled, ,", {}},
        {"misc1,paddle1", {{B, 15}, {B, 16}}}, // SDL's own button names
        {"a+", {{B, 0}}},                      // a sign on a button is dropped
        {"+,-,nonsense,x-ray", {}},
        {"A\r", {{B, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_source_list(c.text), c.want) << c.text;
}

TEST_F(InputIniTest, SectionsKeysCommentsAndControllerSettings) {
    load("# a comment line\n"
         "cross = b\n" // before any section: ignored
         "[mapping]\n"
         "cross = a, x\n"
         "l2 = lt-\n"
         "ls_left = leftx\n"
         "up = none\n"
         "down = dpdown ; comment after the value\n"
         "circle = b # another\n"
         "TRIANGLE = y, b\n"
         "unknown = a\n"
         "[controller]\n"
         "deadzone = 99999\n"
         "device = 3\n"
         "[gamepads]\n"
         "r1 = a\n");
    EXPECT_EQ(sources(controller_map, "cross"), (Sources{{B, 0}, {B, 2}}));
    EXPECT_EQ(sources(controller_map, "l2"), (Sources{{N, 4}}));
    EXPECT_EQ(sources(controller_map, "ls_left"), Sources{});
    EXPECT_EQ(sources(controller_map, "up"), Sources{});
    EXPECT_EQ(sources(controller_map, "down"), (Sources{{B, 12}}));
    EXPECT_EQ(sources(controller_map, "circle"), (Sources{{B, 1}}));
    EXPECT_EQ(sources(controller_map, "triangle"), (Sources{{B, 3}, {B, 1}}));
    EXPECT_EQ(sources(controller_map, "r1"), (Sources{{B, 10}}));
    EXPECT_EQ(controller_deadzone, 32767);

    const struct {
        const char* value;
        int32_t want;
    } deadzones[] = {
        {"-5", 0}, {"abc", 0}, {"4000x", 4000}, {"+12", 12}, {"123456789012345", 32767}};
    for (const auto& d : deadzones) {
        controller_deadzone = 77;
        load(std::string("[controller]\ndeadzone = ") + d.value + "\n");
        EXPECT_EQ(controller_deadzone, d.want) << d.value;
    }
}

TEST_F(InputIniTest, DeviceSectionsCopyTheMapAsItStandsAtTheirHeader) {
    const std::string guid = "03000000de280000ff11000001000000";
    load("[mapping]\n"
         "cross = x\n"
         "[MAPPING.03000000DE280000FF11000001000000]\n"
         "circle = a\n"
         "name = Pad\n"
         "deadzone = 5\n"
         "[mapping]\n"
         "square = y\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    const ControllerMap& dev = controller_maps_by_guid.at(guid);
    EXPECT_EQ(sources(dev, "cross"), (Sources{{B, 2}}));  // from before the header
    EXPECT_EQ(sources(dev, "circle"), (Sources{{B, 0}})); // its own
    EXPECT_EQ(sources(dev, "square"), (Sources{{B, 2}})); // the later [mapping] line missed it
    EXPECT_EQ(sources(controller_map, "square"), (Sources{{B, 3}}));
    EXPECT_EQ(sources(controller_map, "circle"), (Sources{{B, 1}}));
    EXPECT_EQ(controller_deadzone, 3277);

    PlayerInput p{};
    std::snprintf(p.device_guid, sizeof p.device_guid, "%s", guid.c_str());
    EXPECT_EQ(&controller_map_for(p), &dev);
    p.device_guid[0] = 0;
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

TEST_F(InputIniTest, ControllerSwitchedOffUnbindsEveryGamepadButKeepsKeys) {
    for (const char* off : {"off", "0", "No", "FALSE"}) {
        load(std::string("[controller]\nenabled = ") + off +
             "\n[mapping.0123456789abcdef0123456789abcdef]\ncross = a\n");
        for (int i = 0; i < kPadInputCount; ++i)
            EXPECT_TRUE(controller_map[i].sources.empty()) << off << " " << i;
        for (const PsxButtonMap& e : controller_maps_by_guid.at("0123456789abcdef0123456789abcdef"))
            EXPECT_TRUE(e.sources.empty()) << off;
        EXPECT_EQ(psx_keybinds_get_button(1, 4), 27) << off;
    }
    load("[controller]\nenabled = off\nenabled = maybe\n"); // anything else keeps the setting
    EXPECT_TRUE(controller_map[0].sources.empty());
    load("[controller]\nenabled = off\nenabled = yes\n");
    EXPECT_EQ(controller_map[0].sources, (Sources{{B, 11}}));
}

TEST_F(InputIniTest, HostileFileLoadsWithoutInjectedBindings) {
    const std::string valid = "fedcba9876543210fedcba9876543210";
    std::string ini = "[mapping]\n"
                      "name = Evil\r[mapping]\rcross = guide\n" // CR inside a line
                      "cross = a\r\n"                           // CRLF line end is fine
                      "[mapping.zz000000000000000000000000000000]\ncircle = guide\n"   // not hex
                      "[mapping.0123]\ncircle = guide\n"                               // too short
                      "[mapping.0123456789abcdef0123456789abcdef00]\ncircle = guide\n" // too long
                      "[mapping.]\ncircle = guide\n"
                      "[mapping.01234567 89abcdef0123456789abcdef]\ncircle = guide\n"
                      "[mapping.." +
                      valid +
                      "]\ncircle = guide\n"
                      "[mapping." +
                      valid + "\n]\ncircle = guide\n"; // header split by LF
    // An over-long line whose tail would be a binding if the line were cut.
    ini += "[mapping]\n" + std::string(4096, ' ') + "cross = guide\n" + "triangle = y" +
           std::string(8000, 'a') + "\n[mapping]\nl1 = guide\n";
    ini += "[mapping.fedcba9876543210fedcba9876543210\x01]\nr1 = guide\n";
    ini += "[unknown]\nl1 = a\n[mapping." + valid + "]\nname = Pad\n\x1b[2J\n[\n]\n=\n= =\n";
    ini += std::string("\0\0[mapping]\0r2 = guide\n", 23);
    ini += "[mapping." + valid + "]\r\nr3 = guide\r\n";
    load(ini);

    ControllerMap want = default_controller_map();
    apply_sources_to_map(want, "l1", "guide"); // the one honest line after the long ones
    for (int i = 0; i < kPadInputCount; ++i)
        EXPECT_EQ(controller_map[i].sources, want[i].sources) << controller_map[i].name;
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    apply_sources_to_map(want, "r3", "guide");
    const ControllerMap& dev = controller_maps_by_guid.begin()->second;
    EXPECT_EQ(controller_maps_by_guid.begin()->first, valid);
    for (int i = 0; i < kPadInputCount; ++i)
        EXPECT_EQ(dev[i].sources, want[i].sources) << dev[i].name;
}

TEST(IniText, OnlyHexGuidsAndNamesWithoutControlCharacters) {
    const struct {
        const char* text;
        bool guid;
    } guids[] = {
        {"0123456789abcdef0123456789abcdef", true},   {"0123456789ABCDEF0123456789ABCDEF", true},
        {"0123456789abcdef0123456789abcde", false},   {"0123456789abcdef0123456789abcdef0", false},
        {"0123456789abcdef0123456789abcdeg", false},  {"0123456789abcdef 123456789abcdef", false},
        {"0123456789abcdef]\n[mapping]\ncro", false}, {"", false},
    };
    for (const auto& g : guids)
        EXPECT_EQ(ini_is_hex_guid(g.text), g.guid) << g.text;
    EXPECT_EQ(ini_strip_controls("Pad\r\n[mapping]\ncross = a\x7f\x01\t!"),
              "Pad[mapping]cross = a!");
    EXPECT_EQ(ini_strip_controls(std::string("a\0b\xC3\xA9", 5)), "ab\xC3\xA9"); // UTF-8 kept
}

TEST_F(InputIniTest, AnUnreadableFileIsNotReplaced) {
    std::filesystem::create_directory(dir() / "input.ini"); // exists but cannot be read
    load_input_config_in(dir());
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "input.ini"));
    EXPECT_EQ(controller_map[4].sources, (Sources{{B, 0}}));
}

} // namespace
