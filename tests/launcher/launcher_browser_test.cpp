// The built-in file browser on temporary folders: what it lists and in which order, which
// folder a request opens in, and that unreadable folders are reported rather than thrown.
#include "launcher/launcher_file_browser.h"
#include "tests/setup/launcher_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Browser : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_rom_picker = BuiltinRomPicker{};
        for (const char* f : {"GAME.CUE", "GAME.BIN", "b.cue", "Notes.txt"})
            write_file(std::string("tree/") + f, "x");
        fs::create_directories(dir() / "tree/Zeta");
        fs::create_directories(dir() / "tree/alpha");
    }
    void TearDown() override {
        g_rom_picker = BuiltinRomPicker{};
        TempDirTest::TearDown();
    }
    std::vector<std::string> listed(const fs::path& folder) {
        std::vector<PickerEntry> entries;
        EXPECT_TRUE(builtin_picker_list(folder, entries));
        std::vector<std::string> names;
        for (const PickerEntry& e : entries)
            names.push_back((e.folder ? "[Folder] " : "") + e.path.filename().string());
        return names;
    }
};

TEST_F(Browser, PatternsFilterFilesAndFoldersComeFirstByLowerCasedName) {
    static const char* const kCue[] = {"*.cue"};
    request_file_picker(nullptr, kPickGameMedia, nullptr, kCue, 1, "Cue sheets", false);
    EXPECT_EQ(listed(dir() / "tree"),
              (std::vector<std::string>{"[Folder] alpha", "[Folder] Zeta", "b.cue", "GAME.CUE"}));
    EXPECT_TRUE(builtin_picker_matches("/x/GAME.CUE"));
    EXPECT_FALSE(builtin_picker_matches("/x/GAME.BIN"));

    const struct {
        std::vector<const char*> patterns;
        const char* name;
        bool match;
    } cases[] = {
        {{}, "anything.xyz", true},
        {{"*"}, "a.b", true},
        {{"*.*"}, "noext", true},
        {{""}, "noext", true},
        {{"SCPH1001.BIN"}, "/bios/scph1001.bin", true},
        {{"SCPH1001.BIN"}, "/bios/xscph1001.bin", false},
        {{"*.iso", "*.CHD"}, "game.chd", true},
        {{"*.iso"}, "game.iso.bak", false},
    };
    for (const auto& c : cases) {
        request_file_picker(nullptr, kPickGameMedia, nullptr, c.patterns.data(),
                            static_cast<int>(c.patterns.size()), nullptr, false);
        EXPECT_EQ(builtin_picker_matches(c.name), c.match) << c.name;
    }
    // No patterns: every file is listed.
    request_file_picker(nullptr, kPickGameMedia, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(listed(dir() / "tree").size(), 6u);
}

TEST_F(Browser, UnreadableOrMissingFoldersAreReportedNotThrown) {
    std::vector<PickerEntry> entries;
    EXPECT_FALSE(builtin_picker_list(dir() / "missing", entries));
    EXPECT_TRUE(entries.empty());
    write_file("plain", "x");
    EXPECT_FALSE(builtin_picker_list(dir() / "plain", entries));
    if (geteuid() != 0) { // root reads any folder
        fs::create_directories(dir() / "locked");
        ASSERT_EQ(chmod((dir() / "locked").c_str(), 0), 0);
        EXPECT_FALSE(builtin_picker_list(dir() / "locked", entries));
        chmod((dir() / "locked").c_str(), 0755);
    }
    // A link to nowhere is left out; a folder the listing cannot enter is still a folder.
    fs::create_symlink(dir() / "nowhere", dir() / "tree/dangling.cue");
    EXPECT_EQ(listed(dir() / "tree").size(), 6u);
}

TEST_F(Browser, RequestsOpenInTheFirstStartFolderThatApplies) {
    ModelBox m;
    RecompLauncherCConfig config = psx_config();
    launcher_model_init(m.get(), nullptr, &config, nullptr);
    const std::string cue = (dir() / "tree/GAME.CUE").string();
    const std::string hint = (dir() / "tree/alpha/hint.bin").string();
    write_file("tree/alpha/hint.bin", "x");
    write_file("app/run.AppImage", "x");
    const std::string appimage = (dir() / "app/run.AppImage").string();
    const std::string home = (dir() / "tree/Zeta").string();

    struct Case {
        const char* label;
        BuiltinPickerKind kind;
        std::string media, bios, disc_hint, app, home;
        std::string directory, selected;
    };
    const std::string cwd = fs::current_path().string();
    const Case cases[] = {
        {"media file", kPickGameMedia, cue, "", hint, appimage, home, (dir() / "tree").string(),
         cue},
        {"missing media, hint", kPickGameMedia, "/nope.cue", "", hint, appimage, home,
         (dir() / "tree/alpha").string(), hint},
        {"bios file", kPickBios, cue, hint, "", appimage, home, (dir() / "tree/alpha").string(),
         hint},
        {"appimage folder", kPickGameMedia, "", "", "", appimage, home, (dir() / "app").string(),
         ""},
        {"home", kPickToolchainZip, "", "", hint, "", home, home, ""},
        {"home that is missing", kPickGameMedia, "", "", "", "", "/no/such/home", cwd, ""},
        {"nothing", kPickGameMedia, "", "", "", "", "", cwd, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv e1("RECOMP_DISC_HINT", c.disc_hint.empty() ? nullptr : c.disc_hint.c_str());
        ScopedEnv e2("RECOMP_APPIMAGE_PATH", c.app.empty() ? nullptr : c.app.c_str());
        ScopedEnv e3("HOME", c.home.empty() ? nullptr : c.home.c_str());
        std::snprintf(m->media_path, sizeof m->media_path, "%s", c.media.c_str());
        std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", c.bios.c_str());
        request_file_picker(m.get(), c.kind, nullptr, nullptr, 0, nullptr, true);
        EXPECT_TRUE(g_rom_picker.open);
        EXPECT_TRUE(g_rom_picker.embed);
        EXPECT_TRUE(g_rom_picker.focus_file);
        EXPECT_EQ(g_rom_picker.directory, c.directory);
        EXPECT_EQ(g_rom_picker.selected, c.selected);
        EXPECT_STREQ(g_rom_picker.error, "");
    }
}

TEST_F(Browser, TitlesFallBackByKindAndLongTextsAreCut) {
    const struct {
        BuiltinPickerKind kind;
        const char* title;
        const char* expected;
    } cases[] = {
        {kPickGameMedia, nullptr, "Select game file"},
        {kPickBios, "", "Select BIOS file"},
        {kPickToolchainZip, nullptr, "Select toolchain zip"},
        {kPickBios, "Pick one", "Pick one"},
    };
    for (const auto& c : cases) {
        request_file_picker(nullptr, c.kind, c.title, nullptr, 0, nullptr, false);
        EXPECT_STREQ(g_rom_picker.title, c.expected);
    }
    const std::string long_title(300, 't');
    request_file_picker(nullptr, kPickGameMedia, long_title.c_str(), nullptr, 0, nullptr, false);
    EXPECT_EQ(std::string(g_rom_picker.title), std::string(95, 't'));
    EXPECT_STREQ(builtin_picker_popup_name(), "Select game file##builtin");
}

// The listing the browser draws every frame is kept until the folder, its patterns or its
// contents change.
TEST_F(Browser, TheKeptListingFollowsTheFolderItsPatternsAndItsContents) {
    const auto names = [&](const fs::path& folder) {
        bool whole = false;
        std::vector<std::string> out;
        for (const PickerEntry& e : builtin_picker_list_cached(folder, &whole))
            out.push_back(e.path.filename().string());
        EXPECT_TRUE(whole);
        return out;
    };
    // Folders last changed an hour ago, so that the listing may be kept.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(dir() / "tree", old);
    g_rom_picker.patterns = {"*.cue"};
    EXPECT_EQ(names(dir() / "tree"),
              (std::vector<std::string>{"alpha", "Zeta", "b.cue", "GAME.CUE"}));
    // The kept listing is used: a file slipped in with the folder's time put back is not seen.
    write_file("tree/hidden.cue", "x");
    fs::last_write_time(dir() / "tree", old);
    EXPECT_EQ(names(dir() / "tree").size(), 4u);
    fs::remove(dir() / "tree/hidden.cue");
    fs::last_write_time(dir() / "tree", old);
    write_file("tree/c.cue", "x");
    EXPECT_EQ(names(dir() / "tree").size(), 5u);
    fs::remove(dir() / "tree/b.cue");
    EXPECT_EQ(names(dir() / "tree"),
              (std::vector<std::string>{"alpha", "Zeta", "c.cue", "GAME.CUE"}));
    g_rom_picker.patterns = {"*.txt"};
    EXPECT_EQ(names(dir() / "tree"), (std::vector<std::string>{"alpha", "Zeta", "Notes.txt"}));
    EXPECT_EQ(names(dir() / "tree/alpha"), std::vector<std::string>{});
    bool whole = true;
    EXPECT_TRUE(builtin_picker_list_cached(dir() / "missing", &whole).empty());
    EXPECT_FALSE(whole);
}

} // namespace
