// Which folders the program keeps its files in: its own while it may write there, else the XDG
// folders the environment names, with the usual fallbacks. A folder that is not there stands in
// for one that cannot be written (the tests may run as an administrator, who writes anywhere).
#include "platform/program_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ProgramFoldersFor : public TempDirTest {};

TEST_F(ProgramFoldersFor, AWritableFolderIsPortable) {
    const ProgramFolders f = program_folders_for(dir());
    EXPECT_TRUE(f.portable);
    EXPECT_EQ(f.config, dir());
    EXPECT_EQ(f.state, dir());
}

TEST_F(ProgramFoldersFor, OtherwiseTheUsersFoldersWithTheirFallbacks) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const fs::path account = pw->pw_dir;
    const std::string home = (dir() / "home").string(), cfg = (dir() / "cfg").string(),
                      data = (dir() / "data").string();
    const struct {
        const char* name;
        const char* home;
        const char* config_home;
        const char* data_home;
        fs::path config, state;
    } cases[] = {
        {"both set", home.c_str(), cfg.c_str(), data.c_str(), dir() / "cfg/corvane",
         dir() / "data/corvane"},
        {"unset", home.c_str(), nullptr, nullptr, dir() / "home/.config/corvane",
         dir() / "home/.local/share/corvane"},
        {"relative and empty are ignored", home.c_str(), "cfg", "", dir() / "home/.config/corvane",
         dir() / "home/.local/share/corvane"},
        {"no home", nullptr, nullptr, nullptr, account / ".config/corvane",
         account / ".local/share/corvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv h("HOME", c.home), x("XDG_CONFIG_HOME", c.config_home),
            d("XDG_DATA_HOME", c.data_home);
        const ProgramFolders f = program_folders_for(dir() / "not-there");
        EXPECT_FALSE(f.portable);
        EXPECT_EQ(f.config, c.config);
        EXPECT_EQ(f.state, c.state);
    }
}

} // namespace
