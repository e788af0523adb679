// The launcher's input.ini store: the sections it owns and keeps, profile names and deadzones,
// the pad cap, and that the runtime's mapper applies the profiles it writes.
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend_state.h"
#include "input/controller_map.h"
#include "input/keybinds.h"
#include "setup/launcher_psx_pad_binds.h"
#include "input/player_input.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kGuidA = "030000005e0400008e02000010010000";
constexpr const char* kGuidB = "03000000de280000ff11000001000000";
constexpr int kUp = 0, kCross = 6, kSquare = 7, kStart = 14, kLsUp = 16;

constexpr const char* kStoreOrder[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};

class LauncherPsxPadBinds : public TempDirTest {
  protected:
    // The runtime's maps and key bindings, which the mapper half of these tests loads.
    static void reset_runtime_input() {
        frontend_state_reset();
        controller_map = blank_controller_map();
        controller_maps_by_guid.clear();
        psx_keybinds_reset_all();
    }
    void SetUp() override {
        TempDirTest::SetUp();
        reset_runtime_input();
        path_ = (dir() / "input.ini").string();
    }
    void TearDown() override {
        reset_runtime_input();
        TempDirTest::TearDown();
    }
    const char* p() const { return path_.c_str(); }
    std::string file() const { return read_file_bytes(path_); }
    std::string label(const char* guid, int input) {
        char out[64] = "?";
        lmk_psx_pad_binds_label(p(), guid, input, out, sizeof out);
        return out;
    }
    std::string known_name(int i) {
        char guid[48] = "", name[80] = "";
        return lmk_psx_pad_binds_known_at(p(), i, guid, sizeof guid, name, sizeof name) ? name
                                                                                        : "(none)";
    }
    std::string path_;
};

TEST_F(LauncherPsxPadBinds, OldFileGainsStickLinesAndKeepsWhatItDoesNotOwn) {
    write_file("input.ini", "; my pads\r\n\r\n[controller]\r\nenabled = true\r\ndeadzone = 900\r\n"
                            "\r\n[mapping]\r\ncross = a, x\r\nsquare = disabled\r\n\r\n"
                            "[Extra]\r\nkeep = 1\r\n");
    lmk_psx_pad_binds_init(p());
    std::string expected = "; my pads\n[controller]\nenabled = true\ndeadzone = 900\n"
                           "[Extra]\nkeep = 1\n\n[mapping]\n";
    for (int i = 0; i < 24; ++i) {
        std::string line = kStoreOrder[i];
        line.resize(9, ' ');
        const char* v = i == kCross ? "a" : i == kSquare ? "none" : nullptr;
        expected += line + " = " + (v ? v : label(nullptr, i)) + "\n";
    }
    EXPECT_EQ(file(), expected + "\n");
    EXPECT_EQ(label(nullptr, kSquare), "x") << "an unbound global input shows the default";
    EXPECT_EQ(label(nullptr, kLsUp), "lefty-");
    // A file that has them is read, not rewritten.
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(file(), expected + "\n");
    // A missing file is made with the default head.
    std::filesystem::remove(path_);
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(file().rfind("; Corvane input mapping. PSX buttons are active when any listed\n"
                           "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                           "; [gamepads] lists previously used pads (guid = display name).\n\n"
                           "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n"
                           "[mapping]\nup        = dpup\n",
                           0),
              0u);
}

TEST_F(LauncherPsxPadBinds, ProfilesWrittenAreAppliedByTheRuntimeMapper) {
    write_file("input.ini", "[mapping]\nup = dpup\nls_up = lefty-\nstart = back\n");
    lmk_psx_pad_binds_init(p());
    lmk_psx_pad_binds_save_profile(p(), kGuidA, "Pad\n[mapping]\rcross=b", false, 250);
    lmk_psx_pad_binds_set(p(), kGuidA, kCross, 2, 1, -1);  // axis 1 is "lefty"
    lmk_psx_pad_binds_set(p(), kGuidA, kUp, 1, 3, 0);      // button 3 is "y"
    lmk_psx_pad_binds_set(p(), kGuidA, kSquare, 1, 99, 0); // no such button: unbound
    lmk_psx_pad_binds_remember(p(), kGuidB, "Gamepad", -5);
    EXPECT_EQ(label(kGuidA, kCross), "lefty-");
    EXPECT_EQ(label(kGuidA, kUp), "y");
    EXPECT_EQ(label(kGuidA, kStart), "back") << "a new profile starts from the global mapping";
    EXPECT_EQ(label(kGuidA, kSquare), "x") << "unbound shows the global or default source";
    EXPECT_NE(file().find("\n[gamepads]\n" + std::string(kGuidA) + " = Pad[mapping]cross=b\n\n"),
              std::string::npos);
    EXPECT_NE(file().find("square    = none\n"), std::string::npos);

    load_input_config_in(dir());
    ASSERT_EQ(controller_maps_by_guid.count(kGuidA), 1u);
    const ControllerMap& a = controller_maps_by_guid.at(kGuidA);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(kStoreOrder[i]);
        const auto& got = a[controller_input_index(kStoreOrder[i])].sources;
        if (i == kSquare)
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got, parse_source_list(label(kGuidA, i)));
        EXPECT_EQ(controller_map[controller_input_index(kStoreOrder[i])].sources,
                  parse_source_list(label(nullptr, i)));
    }
    EXPECT_EQ(controller_maps_by_guid.count(kGuidB), 1u);

    // What the store alone keeps survives its own reload.
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), kGuidA), 100);
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), kGuidB), 10) << "a negative deadzone keeps it";
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), "ffff"), 10);
    EXPECT_FALSE(lmk_psx_pad_binds_name_is_custom(p(), kGuidA));
    EXPECT_EQ(known_name(0), "Pad[mapping]cross=b");
    EXPECT_EQ(known_name(1), "Controller \xE2\x80\xA6"
                             "01000000")
        << "\"Gamepad\" is no name";
    EXPECT_EQ(known_name(2), "(none)");
    EXPECT_EQ(label(kGuidA, kUp), "y");
    EXPECT_EQ(label(kGuidA, 24), "(unbound)");
}

TEST_F(LauncherPsxPadBinds, NamesDeadzonesAndDeletes) {
    write_file("input.ini", "[gamepads]\n" + std::string(kGuidA) + " = Listed\n\n[mapping." +
                                kGuidA +
                                "]\nname = Ignored\nname_custom = 1\ndeadzone = -5\nls_up = none\n"
                                "[MAPPING." +
                                kGuidB +
                                "]\nname = From Section\ndeadzone = 250\n"
                                "rs_up = rightx+\n");
    lmk_psx_pad_binds_init(p());
    char name[64];
    lmk_psx_pad_binds_name(p(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Listed");
    EXPECT_TRUE(lmk_psx_pad_binds_name_is_custom(p(), kGuidA));
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), kGuidA), 0);
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), kGuidB), 100);
    EXPECT_EQ(known_name(1), "From Section");
    // A user-given name stays when the pad reports its own.
    lmk_psx_pad_binds_remember(p(), kGuidA, "Reported", 30);
    lmk_psx_pad_binds_name(p(), kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Listed");
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), kGuidA), 30);
    lmk_psx_pad_binds_rename(p(), kGuidB, "Mine");
    EXPECT_TRUE(lmk_psx_pad_binds_name_is_custom(p(), kGuidB));

    const std::string before = file();
    lmk_psx_pad_binds_delete(p(), "0123456789abcdef0123456789abcdef");
    lmk_psx_pad_binds_rename(p(), kGuidA, "");
    EXPECT_EQ(file(), before) << "nothing to change writes nothing";
    lmk_psx_pad_binds_delete(p(), kGuidA);
    EXPECT_EQ(file().find(kGuidA), std::string::npos);
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 1);
    lmk_psx_pad_binds_reset(p(), kGuidB);
    EXPECT_EQ(label(kGuidB, 20), "righty-");
}

TEST_F(LauncherPsxPadBinds, SixteenPadsAtMost) {
    lmk_psx_pad_binds_init(p());
    for (int i = 0; i < 16; ++i) {
        char guid[40];
        std::snprintf(guid, sizeof guid, "%032x", i + 1);
        lmk_psx_pad_binds_remember(p(), guid, "Pad", 10);
    }
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 16);
    const std::string before = file();
    testing::internal::CaptureStderr();
    lmk_psx_pad_binds_rename(p(), kGuidA, "Seventeenth");
    lmk_psx_pad_binds_save_profile(p(), kGuidA, "Seventeenth", true, 5);
    lmk_psx_pad_binds_set(p(), kGuidA, kCross, 1, 1, 0);
    lmk_psx_pad_binds_reset(p(), kGuidA);
    lmk_psx_pad_binds_remember(p(), kGuidA, "Seventeenth", 5);
    const std::string told = testing::internal::GetCapturedStderr();
    // Every dropped change is named, with the pad and what makes room.
    const std::string sentence = "launcher: " + std::string(p()) +
                                 " already holds the mappings of 16 gamepads; the change for "
                                 "gamepad " +
                                 kGuidA +
                                 " is not stored (delete a gamepad's mapping to make "
                                 "room)\n";
    size_t count = 0;
    for (size_t at = told.find(sentence); at != std::string::npos; at = told.find(sentence, at + 1))
        ++count;
    EXPECT_EQ(count, 5u) << told;
    EXPECT_EQ(file(), before);
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 16);
    EXPECT_EQ(label(kGuidA, kCross), "a");
    // A freed slot takes the next pad.
    lmk_psx_pad_binds_delete(p(), "00000000000000000000000000000003");
    lmk_psx_pad_binds_rename(p(), kGuidA, "Seventeenth");
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 16);
    EXPECT_EQ(known_name(2), "Seventeenth");
}

// A file with more pads than the store holds: the pads past the sixteenth keep their sections and
// their "[gamepads]" lines through every rewrite, the runtime still applies all of them, and a
// pad that gets a freed slot comes back with its own mapping and name.
TEST_F(LauncherPsxPadBinds, PadsPastTheSixteenthAreKeptAsTheyAre) {
    auto guid = [](int i) {
        char g[40];
        std::snprintf(g, sizeof g, "%032x", i + 1);
        return std::string(g);
    };
    const char* kButtons[] = {"a", "b", "x", "y", "back", "start"};
    std::string listed = "[gamepads]\n", sections;
    for (int i = 0; i < 18; ++i) {
        listed += guid(i) + " = Pad " + std::to_string(i) + "\n";
        sections += "[mapping." + guid(i) + "]\ndeadzone = " + std::to_string(i) +
                    "\ncross = " + kButtons[i % 6] + "\n\n";
    }
    write_file("input.ini", listed + "\n" + sections);
    lmk_psx_pad_binds_init(p());
    ASSERT_EQ(lmk_psx_pad_binds_known_count(p()), 16);
    lmk_psx_pad_binds_set(p(), guid(0).c_str(), kUp, 1, 3, 0); // any change rewrites the file
    lmk_psx_pad_binds_rename(p(), kGuidA, "No Room");          // a seventeenth pad is refused
    const std::string text = file();
    for (int i = 16; i < 18; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(text.find(guid(i) + " = Pad " + std::to_string(i) + "\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("[mapping." + guid(i) + "]\ndeadzone = " + std::to_string(i) +
                            "\ncross = " + kButtons[i % 6] + "\n"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(text.find(kGuidA), std::string::npos);
    load_input_config_in(dir());
    EXPECT_EQ(controller_maps_by_guid.size(), 18u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(controller_maps_by_guid.at(guid(i))[controller_input_index("cross")].sources,
                  parse_source_list(kButtons[i % 6]))
            << i;

    // A slot freed: the seventeenth pad takes it with what the file kept for it, once only.
    lmk_psx_pad_binds_delete(p(), guid(3).c_str());
    lmk_psx_pad_binds_remember(p(), guid(16).c_str(), "Reported", -1);
    EXPECT_EQ(label(guid(16).c_str(), kCross), kButtons[16 % 6]);
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), guid(16).c_str()), 16);
    char name[64];
    lmk_psx_pad_binds_name(p(), guid(16).c_str(), name, sizeof name);
    EXPECT_STREQ(name, "Reported");
    const std::string after = file();
    const std::string header = "[mapping." + guid(16) + "]";
    EXPECT_EQ(after.find(header), after.rfind(header)) << after;
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 16);
    EXPECT_NE(file().find("[mapping." + guid(17) + "]\ndeadzone = 17\n"), std::string::npos);
}

// What the file format cannot carry never goes in: a GUID with a bracket, an "=" or a comment
// sign is refused (the pads read back are the pads written), and a name cut to its 63 bytes
// loses the blank the cut leaves at its end.
TEST_F(LauncherPsxPadBinds, OnlyWhatReadsBackIsWritten) {
    lmk_psx_pad_binds_init(p());
    const char* kRefused[] = {"ab]cd", "[ab", "ab=cd", ";ab", "#ab", "a]"};
    for (int i = 0; i < 4; ++i) {
        char g[40];
        std::snprintf(g, sizeof g, "%032x", i + 1);
        lmk_psx_pad_binds_remember(p(), g, "Pad", 10);
    }
    for (const char* g : kRefused) {
        SCOPED_TRACE(g);
        testing::internal::CaptureStderr();
        lmk_psx_pad_binds_save_profile(p(), g, "Odd", true, 20);
        lmk_psx_pad_binds_set(p(), g, kCross, 1, 1, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot be stored in input.ini"), std::string::npos) << err;
        EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 4);
    }
    const std::string name = std::string(62, 'n') + " tail";
    lmk_psx_pad_binds_rename(p(), kGuidA, name.c_str());
    char held[80];
    lmk_psx_pad_binds_name(p(), kGuidA, held, sizeof held);
    EXPECT_EQ(std::string(held), std::string(62, 'n'));
    const std::string written = file();
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 5);
    lmk_psx_pad_binds_name(p(), kGuidA, held, sizeof held);
    EXPECT_EQ(std::string(held), std::string(62, 'n'));
    lmk_psx_pad_binds_remember(p(), kGuidA, "", -1); // rewrites what it holds
    EXPECT_EQ(file(), written) << "what was read back is what was written";
}

} // namespace
