// keybinds.ini: binding names, player sections, the words, sticks and d-pad test the keys give,
// and the file the runtime writes (beside the executable, through a ".tmp" and a rename).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <vector>

#include "platform/runtime_paths.h"
#include "input/keybinds.h"
#include "tests/input/fake_host_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// The binding table belongs to the process and not to a test object, so it is put back to the
// defaults before and after each test; otherwise one test's bindings would show up in the next.
// The fake host supplies the mouse buttons and a key array that tests fill by hand.
class KeybindsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        psx_keybinds_reset_all();
        fake_host::install();
    }
    void TearDown() override {
        fake_host::uninstall();
        psx_keybinds_reset_all();
        TempDirTest::TearDown();
    }
    // Writes the text as keybinds.ini in the test's folder and parses it from there, so a later
    // save goes to that same file. The result is the parser's own; 1 means the file was read.
    int load(const std::string& text) {
        write_file("keybinds.ini", text);
        return psx_keybinds_init_path((dir() / "keybinds.ini").c_str());
    }
};

// Positions in the 24-entry button order: d-pad 0 to 3, cross 4, circle 5, square 6, triangle 7,
// l1 8, r1 9, start 14, select 15, then the two sticks from 16.
constexpr int kCross = 4, kStart = 14;

// Keys map to SDL scancodes and mouse buttons to 512 plus the SDL button number, so Mouse1 is 513
// and the right button, number 3, is 515. Case does not matter, and 0 stands for both "None" and
// an unknown name.
TEST_F(KeybindsTest, BindingNamesGiveScancodesAndMouseButtons) {
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"", 0},
        {"None", 0},
        {"X", 27},
        {"x", 27},
        {"Return", 40},
        {"enter", 40},
        {"Right Shift", 229},
        {"rshift", 229},
        {"LShift", 225},
        {"lctrl", 224},
        {"RCTRL", 228},
        {"lalt", 226},
        {"ralt", 230},
        {"tab", 43},
        {"Space", 44},
        {"backslash", 49},
        {"esc", 41},
        {"Escape", 41},
        {"backspace", 42},
        {"Mouse1", 513},
        {"mouse5", 517},
        {"LMB", 513},
        {"mmb", 514},
        {"Mouse Right", 515},
        {"mouse x1", 516},
        {"Mouse X2", 517},
        {"Mouse6", 0},
        {"X ; comment", 0},
        {"F12", 69},
        {"Keypad Enter", 88},
        {"nonsense", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_to_scancode(c.name), c.code) << c.name;
    EXPECT_EQ(name_to_scancode(nullptr), 0);
}

TEST_F(KeybindsTest, PlayerSectionsAndValues) {
    // The bad section headers each carry a cross line that would leave a trace if it were applied.
    // After [player6], for example, a line still credited to player 2 would make its cross 517.
    // Button names ignore case, but the section name does not: [Player3] is not accepted.
    ASSERT_EQ(load("# comment\n"
                   "cross = Mouse3\n" // before a section: ignored
                   "[player1]\n"
                   "  CROSS = X, Mouse1  \n"
                   "circle = Mouse2\n"
                   "square = Z ; trailing text\n"
                   "l1 = , Q\n"
                   "bogus = A\n"
                   "[player2]\n"
                   "up=None\ndown=None\nleft=None\nright=None\ncross=None\ncircle=None\n"
                   "square=None\ntriangle=None\nl1=None\nr1=None\nl2=None\nr2=None\nl3=None\n"
                   "r3=None\nstart=None\nselect=None\nls_up=None\nls_down=None\nls_left=None\n"
                   "ls_right=None\nrs_up=None\nrs_down=None\nrs_left=None\nrs_right=None\n"
                   "cross = None, Mouse4\n"
                   "[player6]\ncross = Mouse5\n"
                   "[Player3]\ncross = Mouse5\n"
                   "[player0]\ncross = Mouse5\n"
                   "[player 4]\ncross = Mouse5\n"
                   "[player5\ncircle = Tab\n" +
                   std::string(300, ' ') + "start = Tab\n"),
              1);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 27);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 514);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 0); // a name with text after it is unknown
    // "l1 = , Q" has an empty first name, so the primary is unbound and Q (20) goes to the
    // alternate.
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 8), 20);
    // Every primary None: back to the default keys, the alternate kept.
    const int32_t defaults[24] = {82, 81, 80, 79,  27, 22, 29, 4,  20, 26, 8, 21,
                                  23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};
    // The arrow keys appear twice in the defaults, at 0 to 3 for the d-pad and at 16 to 19 for the
    // left stick. The right stick, 20 to 23, has no default keys.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(psx_keybinds_get_button(2, i), defaults[i]) << i;
    EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), 516);
    EXPECT_EQ(psx_keybinds_get_button(3, kCross), 27);
    EXPECT_EQ(psx_keybinds_get_button(4, kCross), 517); // the number is read like atoi
    EXPECT_EQ(psx_keybinds_get_button(5, 5), 43);       // "[player5" without "]" still names it
    // Had the end of that line been read as a line of its own, start would be 43 (Tab) here.
    EXPECT_EQ(psx_keybinds_get_button(5, kStart), 40);  // the over-long line is dropped whole
}

// The pad word is active low: a held button clears its bit, and 0xFFFF means nothing is held.
// Cross is bit 14, so holding it gives 0xFFFF - 0x4000 = 0xBFFF; circle is bit 13 and gives
// 0xDFFF.
TEST_F(KeybindsTest, HeldKeysAndMouseButtonsMakeTheWordSticksAndDpad) {
    load("[player1]\ncross = X, Mouse1\nrs_up = I\nrs_down = K\nrs_left = J\nrs_right = L\n"
         "[player2]\ncircle = Mouse2\n");
    using fake_host::keys;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    keys[27] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xBFFF);
    keys[27] = 0;
    // Bit n of the fake mouse mask is button n + 1, so bit 0 is Mouse1, the alternate for player
    // 1's cross. Either binding alone is enough to press the button.
    fake_host::mouse = 1u << 0;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xBFFF);
    fake_host::mouse = 1u << 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 2), 0xDFFF);
    fake_host::mouse = 0;
    keys[40] = keys[229] = keys[82] = 1; // Return, Right Shift, Up
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF & ~0x0008 & ~0x0001 & ~0x0010);
    // The three keys are still down here, so 0xFFFF shows that a player number outside 1 to 5
    // reads no bindings at all.
    for (int bad : {0, 6, -1})
        EXPECT_EQ(psx_keybinds_pad_word(keys, bad), 0xFFFF) << bad;
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);

    // The four bytes are left X, left Y, right X, right Y. A held direction writes 0x00 for left
    // or up and 0xFF for right or down; an axis with no key held keeps the caller's byte, so an
    // analog value survives.
    const struct {
        std::vector<int> held;
        std::array<uint8_t, 4> want;
    } sticks[] = {
        {{}, {0x11, 0x22, 0x33, 0x44}}, // nothing held: the caller's bytes stay
        {{80}, {0x00, 0x22, 0x33, 0x44}},
        {{80, 79}, {0xFF, 0x22, 0x33, 0x44}}, // right wins
        {{82, 81}, {0x11, 0xFF, 0x33, 0x44}}, // down wins
        {{12, 14, 13}, {0x11, 0x22, 0x00, 0xFF}},
        {{14, 15}, {0x11, 0x22, 0xFF, 0xFF}},
    };
    for (const auto& c : sticks) {
        std::memset(keys, 0, sizeof keys);
        for (int k : c.held)
            keys[k] = 1;
        std::array<uint8_t, 4> out = {0x11, 0x22, 0x33, 0x44};
        psx_keybinds_sticks(keys, 1, out.data());
        EXPECT_EQ(out, c.want) << c.held.size();
    }
    std::memset(keys, 0, sizeof keys);
    EXPECT_FALSE(psx_keybinds_dpad_active(keys, 1));
    keys[80] = 1;
    EXPECT_TRUE(psx_keybinds_dpad_active(keys, 1));
    EXPECT_FALSE(psx_keybinds_dpad_active(keys, 7));
    // Left is still held, so there is a value to store; a null output has to be tolerated.
    psx_keybinds_sticks(keys, 1, nullptr);
}

TEST_F(KeybindsTest, SavedFileNamesEveryBindingAndReplacesTheOldFileWhole) {
    load("[player1]\ncross = X, Mouse1\n");
    psx_keybinds_set_button(1, 5, 0);    // unbound
    psx_keybinds_set_button(1, 6, 300);  // a scancode SDL has no name for
    psx_keybinds_set_button(1, 7, 9999); // no code at all
    psx_keybinds_set_button_alt(1, 8, 517);
    psx_keybinds_set_button(9, 5, 40);     // no such player: ignored
    psx_keybinds_set_button_alt(9, 9, 44); // an alternate outside 1..5 lands on player 1
    const std::filesystem::path path = dir() / "keybinds.ini";
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(psx_keybinds_save(), 1);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed over the old one
    EXPECT_FALSE(std::filesystem::exists(dir() / "keybinds.ini.tmp"));
    const std::string text = read_file_bytes(path);
    // Names are padded to ten columns. An alternate of 0 is left out along with its comma, and a
    // code without a name is written as None.
    for (const char* line : {"cross     = X, Mouse1\n", "circle    = None\n", "square    = None\n",
                             "triangle  = None\n", "l1        = Q, Mouse5\n",
                             "r1        = W, Space\n", "rs_right  = None\n\n[player2]\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(psx_keybinds_get_button(9, 5), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(0, 9), 44);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_EQ(psx_keybinds_button_count(), 24);

    // The comma keys' names hold a comma; they survive a rewrite in either place.
    psx_keybinds_set_button(2, 5, 54);      // ","
    psx_keybinds_set_button_alt(2, 5, 133); // "Keypad ,"
    psx_keybinds_set_button(2, 6, 133);
    psx_keybinds_set_button_alt(2, 6, 54);
    // A lone "," has to read back as the comma key, although ", Q" means an empty primary followed
    // by Q.
    psx_keybinds_set_button(2, 7, 54);
    ASSERT_EQ(psx_keybinds_save(), 1);
    EXPECT_NE(read_file_bytes(path).find("circle    = ,, Keypad ,\n"), std::string::npos);

    // Reading it back gives what was saved; a reset slot is the defaults again.
    psx_keybinds_reset_all();
    // The table was reset just before, so the values checked below can come from nowhere but the
    // file.
    ASSERT_EQ(psx_keybinds_init_path(path.c_str()), 1);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 8), 517);
    // Scancode 300 was saved as None, so it comes back as 0 and not as 300.
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 0);
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 29);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 8), 0);
    EXPECT_EQ(psx_keybinds_get()[4], 27);
    EXPECT_EQ(psx_keybinds_get_button(2, 5), 54);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 5), 133);
    EXPECT_EQ(psx_keybinds_get_button(2, 6), 133);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 6), 54);
    EXPECT_EQ(psx_keybinds_get_button(2, 7), 54);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 7), 0);
}

TEST_F(KeybindsTest, FileIsFoundBesideTheExecutableWhateverTheArgumentSays) {
    // This is the real folder of the test program, not the temporary one, so a file that was
    // already there must be left in place at the end.
    const std::filesystem::path beside = exe_dir_from_argv(nullptr) / "keybinds.ini";
    const bool existed = std::filesystem::exists(beside);
    for (const char* argv0 : {"/no/such/folder/corvane", "corvane.exe", "dir/", ""}) {
        psx_keybinds_init(argv0);
        EXPECT_EQ(std::filesystem::path(psx_keybinds_path()), beside) << argv0;
    }
    EXPECT_TRUE(std::filesystem::exists(beside));
    EXPECT_FALSE(std::filesystem::exists(dir() / "keybinds.ini"));
    if (!existed) std::filesystem::remove(beside);
}

} // namespace
