// The launcher's keybinds.ini store: what it reads, when it rewrites the file, and that the
// runtime's reader and this store read each other's files to the same bindings.
#include <gtest/gtest.h>

#include <string>

#include "input/keybinds.h"
#include "setup/launcher_psx_keybinds.h"
#include "tests/input/fake_host_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// The store's input order, as its file lists them.
constexpr const char* kStoreOrder[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
constexpr int kUp = 0, kTriangle = 4, kCircle = 5, kCross = 6, kSquare = 7, kStart = 14;

int runtime_index(const char* name) {
    for (int i = 0; i < psx_keybinds_button_count(); ++i)
        if (std::string(psx_keybinds_button_name(i)) == name) return i;
    return -1;
}

class LauncherPsxKeybinds : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        psx_keybinds_reset_all();
        fake_host::install();
        path_ = (dir() / "keybinds.ini").string();
    }
    void TearDown() override {
        fake_host::uninstall();
        psx_keybinds_reset_all();
        TempDirTest::TearDown();
    }
    std::string file() const { return read_file_bytes(path_); }
    uint32_t get(int player, int input, int slot = 0) {
        return lmk_psx_binds_get_slot(path_.c_str(), player, input, slot);
    }
    // Every binding of the store equals the runtime reader's after it read the same file.
    void expect_runtime_agrees() {
        psx_keybinds_reset_all();
        ASSERT_EQ(psx_keybinds_init_path(path_.c_str()), 1);
        for (int p = 0; p < 5; ++p)
            for (int i = 0; i < 24; ++i) {
                SCOPED_TRACE(std::string(kStoreOrder[i]) + " of player " + std::to_string(p + 1));
                const int r = runtime_index(kStoreOrder[i]);
                ASSERT_GE(r, 0);
                EXPECT_EQ(int32_t(get(p, i, 0)), psx_keybinds_get_button(p + 1, r));
                EXPECT_EQ(int32_t(get(p, i, 1)), psx_keybinds_get_button_alt(p + 1, r));
            }
    }
    std::string path_;
};

TEST_F(LauncherPsxKeybinds, LoadsWhatTheFileSaysAndRewritesOnlyForeignFiles) {
    const std::string psx_player1 =
        "# mine\n[player1]\ncross = X, Mouse1\ntriangle = LMB\ncircle = Escape\nsquare = esc\n"
        "start = X # note\n";
    const struct {
        const char* name;
        std::string text;
        bool rewritten;
        int player, input, slot;
        uint32_t code;
    } cases[] = {
        {"foreign_file_gets_defaults", "[player1]\nup = W\nstart = Return\n", true, 0, kUp, 0, 82},
        {"empty_file_gets_defaults", "", true, 0, kCross, 0, 27},
        {"primary_and_mouse_alternate", psx_player1, false, 0, kCross, 0, 27},
        {"alternate_mouse", psx_player1, false, 0, kCross, 1, 513},
        {"mouse_alias", psx_player1, false, 0, kTriangle, 0, 513},
        {"escape_name", psx_player1, false, 0, kCircle, 0, 41},
        {"escape_alias", psx_player1, false, 0, kSquare, 0, 41},
        {"text_after_value_unbinds", psx_player1, false, 0, kStart, 0, 0},
        {"untouched_input_keeps_default", psx_player1, false, 0, kUp, 0, 82},
        {"all_none_player_gets_defaults",
         psx_player1 + "[player2]\nup = None\ndown = None\nleft = None\nright = None\n"
                       "triangle = None\ncircle = None\ncross = None\nsquare = None\nl1 = None\n"
                       "l2 = None\nr1 = None\nr2 = None\nl3 = None\nr3 = None\nstart = None\n"
                       "select = None\nls_up = None\nls_down = None\nls_left = None\n"
                       "ls_right = None\nrs_up = None\nrs_down = None\nrs_left = None\n"
                       "rs_right = None\n",
         false, 1, kCross, 0, 27},
        {"lines_outside_players_ignored",
         "cross = Q\n[player6]\ncross = Q\n[player0]\ncross = Q\n"
         "[player2]\ncircle = F1\n",
         false, 1, kCross, 0, 27},
        {"alternate_cleared_by_plain_line", "[player3]\ncross = X, Y\ncross = Z\n", false, 2,
         kCross, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("keybinds.ini", c.text);
        lmk_psx_binds_init(path_.c_str());
        EXPECT_EQ(get(c.player, c.input, c.slot), c.code);
        EXPECT_EQ(file() != c.text, c.rewritten);
        if (c.rewritten) {
            EXPECT_NE(file().find("[player5]\nup        = Up\n"), std::string::npos);
        }
        expect_runtime_agrees();
    }
}

TEST_F(LauncherPsxKeybinds, MissingFileIsWrittenWithTheDefaults) {
    lmk_psx_binds_init(path_.c_str());
    const std::string text = file();
    EXPECT_EQ(text.rfind("# Corvane Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("\n\n[player1]\nup        = Up\ndown      = Down\nleft      = Left\n"
                        "right     = Right\ntriangle  = A\ncircle    = S\ncross     = X\n"
                        "square    = Z\nl1        = Q\nl2        = E\nr1        = W\n"
                        "r2        = R\nl3        = T\nr3        = Y\nstart     = Return\n"
                        "select    = Right Shift\nls_up     = Up\n"),
              std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n\n[player2]\n"), std::string::npos);
    expect_runtime_agrees();
}

TEST_F(LauncherPsxKeybinds, ChangesRewriteTheFileAndOutOfRangeChangesNothing) {
    lmk_psx_binds_init(path_.c_str());
    EXPECT_TRUE(lmk_psx_binds_set_slot(path_.c_str(), 0, kCross, 1, 513));
    EXPECT_TRUE(lmk_psx_binds_set_slot(path_.c_str(), 4, kStart, 0, 0));
    EXPECT_NE(file().find("cross     = X, Mouse1\n"), std::string::npos);
    EXPECT_NE(file().find("start     = None\n"), std::string::npos);
    const std::string before = file();
    EXPECT_FALSE(lmk_psx_binds_set_slot(path_.c_str(), 5, kCross, 0, 4));
    EXPECT_FALSE(lmk_psx_binds_set_slot(path_.c_str(), 0, 24, 0, 4));
    EXPECT_FALSE(lmk_psx_binds_set_slot(path_.c_str(), -1, kCross, 0, 4));
    EXPECT_EQ(file(), before);
    lmk_psx_binds_reset(path_.c_str(), 0);
    EXPECT_EQ(get(0, kCross, 1), 0u);
    EXPECT_EQ(get(4, kStart), 0u);
    expect_runtime_agrees();
}

TEST_F(LauncherPsxKeybinds, RuntimeFileReadsTheSameInTheStore) {
    psx_keybinds_init_path(path_.c_str()); // writes the runtime's own default file
    const struct {
        int player;
        const char* input;
        int32_t primary, alternate;
    } binds[] = {{1, "cross", 4, 515}, {2, "triangle", 517, 0}, {3, "rs_left", 54, 55},
                 {5, "select", 0, 69}, {4, "l2", 133, 0},       {1, "start", 44, 513}};
    for (const auto& b : binds) {
        psx_keybinds_set_button(b.player, runtime_index(b.input), b.primary);
        psx_keybinds_set_button_alt(b.player, runtime_index(b.input), b.alternate);
    }
    ASSERT_EQ(psx_keybinds_save(), 1);
    const std::string written = file();
    lmk_psx_binds_init(path_.c_str());
    EXPECT_EQ(file(), written) << "a file with this console's names is not rewritten";
    expect_runtime_agrees();
    // And the store's own file of the same bindings reads back the same in the runtime.
    ASSERT_TRUE(psx_kb_write_ini(path_.c_str()));
    EXPECT_NE(file(), written);
    expect_runtime_agrees();
}

} // namespace
