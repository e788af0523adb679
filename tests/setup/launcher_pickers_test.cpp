// File pickers: the filter check of a picked file with its warning, cancels and buffer limits
// through the test hook, and the zenity path through a stand-in zenity on PATH that answers
// with the title it was given (passed as an argument, never through a shell).
#include "setup/launcher_pickers.h"

#include "platform/process_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string g_next_pick;
std::vector<std::string> g_messages;
std::vector<std::string> g_titles;

int fake_pick(int, const char* title, const char* const*, int, const char*, char* out,
              size_t size) {
    g_titles.push_back(title != nullptr ? title : "(null)");
    std::snprintf(out, size, "%s", g_next_pick.c_str());
    return !g_next_pick.empty();
}

void fake_message(const char* title, const char* text) {
    g_messages.push_back(std::string(title) + "|" + text);
}

class LauncherPickers : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_messages.clear();
        g_titles.clear();
        launcher_pickers_set_hooks(fake_pick, fake_message);
    }
    void TearDown() override {
        launcher_pickers_set_hooks(nullptr, nullptr);
        TempDirTest::TearDown();
    }
};

TEST_F(LauncherPickers, PickedFileMustMatchTheFilter) {
    const char* cue[] = {"*.cue"};
    const char* any[] = {"*.*"};
    const char* odd[] = {nullptr, "", "cue", "*.", "*.BIN"};
    struct Row {
        const char* picked;
        const char* const* patterns;
        int count;
        int result;
    };
    const Row rows[] = {
        {"/d/Game.CUE", cue, 1, 1}, {"/d/game.cue.bak", cue, 1, 0}, {"/d/game.bin", cue, 1, 0},
        {"/d/noext", any, 1, 1},    {"/d.cue/noext", cue, 1, 0},    {"C:\\x\\disc.bin", odd, 5, 1},
        {"/d/disc.cue", odd, 5, 0}, {"/d/game.bin", cue, 0, 1},     {"/d/game.bin", nullptr, 3, 1},
    };
    for (const Row& row : rows) {
        g_next_pick = row.picked;
        g_messages.clear();
        char out[64] = "old";
        EXPECT_EQ(
            launcher_try_pick_file("Pick disc", row.patterns, row.count, "Discs", out, sizeof out),
            row.result)
            << row.picked;
        EXPECT_STREQ(out, row.result ? row.picked : "") << row.picked;
        ASSERT_EQ(g_messages.size(), row.result ? 0u : 1u) << row.picked;
        if (!row.result) {
            EXPECT_EQ(g_messages[0], "Pick disc|That file type is not allowed for this picker.\n"
                                     "Please choose a file matching the filter (for PlayStation "
                                     "discs, select the .cue sheet).");
        }
    }
}

TEST_F(LauncherPickers, CancelsTitlesAndBuffers) {
    g_next_pick = "";
    char out[16] = "old";
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 16), -1);
    EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, out, 0), -1);
    g_next_pick = "/a/very/long/path/name.cue";
    EXPECT_EQ(launcher_pick_rom(out, sizeof out), 1);
    EXPECT_STREQ(out, "/a/very/long/pa"); // cut to the buffer
    EXPECT_EQ(launcher_pick_folder(nullptr, out, sizeof out), 1);
    EXPECT_EQ(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_EQ(g_titles, (std::vector<std::string>{"Select file", "Select game file",
                                                  "Select folder", "Save file"}));
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
}

TEST_F(LauncherPickers, ZenityGetsItsArgumentsWithoutAShell) {
    launcher_pickers_set_hooks(nullptr, fake_message);
    const std::filesystem::path bin = dir() / "bin";
    std::filesystem::create_directory(bin);
    write_file("bin/zenity",
               "#!/bin/sh\n"
               "for a; do case \"$a\" in --title=*) t=\"${a#--title=}\";; esac; done\n"
               "printf '%s.cue\\n' \"$t\"\n");
    ::chmod((bin / "zenity").c_str(), 0755);
    const std::optional<std::string> old_path = platform::env_get("PATH");
    platform::env_set("PATH", bin.string() + ":/usr/bin:/bin");
    char out[128];
    const char* cue[] = {"*.cue"};
    const int r =
        launcher_try_pick_file("Disc $(touch pwned) `x`", cue, 1, "Discs", out, sizeof out);
    platform::env_set("PATH", old_path);
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(out, "Disc $(touch pwned) `x`.cue");
    EXPECT_FALSE(std::filesystem::exists(dir() / "pwned"));
}

} // namespace
