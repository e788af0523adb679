// The launcher's generic two-player keyboard store: its default file, the names it reads and the
// button word the keys give.
#include <gtest/gtest.h>

#include <string>

#include "setup/launcher_generic_keybinds.h"
#include "tests/support/temp_dir.h"

namespace {

// The store is shared by the whole process, so each test has to hand it back in its default state.
// path() names a file that is not created: the tests show that just its folder counts, with
// keybinds.ini placed next to it.
class LauncherGenericKeybinds : public TempDirTest {
  protected:
    void TearDown() override {
        loomkit_keybinds_init(nullptr); // back to the defaults
        // This is the working directory, not the temporary folder. It comes after the call above,
        // so a file left there by that call goes too.
        std::filesystem::remove("keybinds.ini");
        TempDirTest::TearDown();
    }
    std::string path() const { return (dir() / "sub" / "any.cfg").string(); }
};

TEST_F(LauncherGenericKeybinds, WithoutAFileTheDefaultsAreWrittenInTheFolderOfThePath) {
    std::filesystem::create_directories(dir() / "sub");
    ASSERT_EQ(loomkit_keybinds_init(path().c_str()), 1);
    const std::string text = read_file_bytes(dir() / "sub" / "keybinds.ini");
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("# keyboard player.\n\n\n[player1]\na       = X\nb       = Z\n"
                        "x       = S\ny       = A\nl       = C\nr       = V\n"
                        "start   = Return\nselect  = Right Shift\nup      = Up\n"
                        "down    = Down\nleft    = Left\nright   = Right\nl2      = Q\n"
                        "r2      = E\nl3      = None\nr3      = None\n\n[player2]\n"
                        "a       = None\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 16), "r3      = None\n\n");
}

TEST_F(LauncherGenericKeybinds, NamesPlayersAndTheButtonWord) {
    std::filesystem::create_directories(dir() / "sub");
    write_file("sub/keybinds.ini",
               "[player1]\na = Escape\nb = esc\nx = Mouse1\ny =\nstart = enter\n"
               "bogus = Q\n[player2]\nleft = Left\n[player3]\nup = W\n");
    ASSERT_EQ(loomkit_keybinds_init(path().c_str()), 1);
    // Escape and esc share code 41, while an unknown name and an empty value both give 0. Players
    // 0 and 7 read player 1's keys. The last case keeps the default Up, 82, because the [player3]
    // section changes nothing for player 1.
    const struct {
        int player, button;
        uint32_t code;
    } cases[] = {{1, 0, 41}, {1, 1, 41}, {1, 2, 0},   {1, 3, 0}, {1, 6, 40},
                 {0, 6, 40}, {7, 6, 40}, {2, 10, 80}, {2, 8, 0}, {1, 8, 82}};
    for (const auto& c : cases)
        EXPECT_EQ(loomkit_keybinds_get_button(c.player, c.button), c.code)
            << c.player << "/" << loomkit_keybinds_button_name(c.button);
    // The file gave player 1 Escape for a; after the reset X is a again and Return is start, worth
    // 0x0008 and 0x0100, together 0x0108.
    loomkit_keybinds_reset_player(1);
    uint8_t keys[512] = {};
    keys[27] = keys[40] = 1; // X and Return
    EXPECT_EQ(loomkit_keybinds_read_player(keys, 1), 0x0108);
    EXPECT_EQ(loomkit_keybinds_read_player(nullptr, 1), 0);
    loomkit_keybinds_set_button(2, 0, 27);
    EXPECT_EQ(loomkit_keybinds_read_player(keys, 2), 0x0008);
    ASSERT_EQ(loomkit_keybinds_save(), 1);
    EXPECT_NE(read_file_bytes(dir() / "sub" / "keybinds.ini").find("[player2]\na       = X\n"),
              std::string::npos);
}

} // namespace
