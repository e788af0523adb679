// Where the real program keeps its own files: beside itself when it may write there (a portable
// install), else in the user's folders, said once; a start-up that fails early leaves its report
// there too, never in the current folder. An install the user cannot write is made by running
// the program as another user (nobody) when the tests run as root, who may write anywhere.
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

using ProgramRun = ChildRun;

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class ProgramFolders : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        as_root_ = geteuid() == 0;
        fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        fs::create_directories(dir() / "bin/bios");
        fs::create_directories(dir() / "work");
        fs::create_directories(home());
        fs::copy_file(CORVANE_PROGRAM, dir() / "bin/corvane");
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      dir() / "bin/bios/corvane_bios.bin");
        // The user's home is theirs; the working folder is nobody's to write into.
        give_to_user(home());
    }
    void TearDown() override {
        // A folder left without write permission must still go away.
        std::error_code ec;
        fs::permissions(dir() / "bin", fs::perms::owner_all, fs::perm_options::add, ec);
        TempDirTest::TearDown();
    }

    fs::path home() const { return dir() / "home"; }

    // The folder and everything below it belong to the user the program runs as.
    void give_to_user(const fs::path& folder) {
        if (!as_root_) return;
        ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
        for (const auto& e : fs::recursive_directory_iterator(folder))
            ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
    }
    // The install folder as a package leaves it: the user may read and run, never write.
    void install_read_only() {
        fs::permissions(dir() / "bin",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    // The program as the user, in "work", with HOME set to the user's and `env` added.
    ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv;
        if (as_root_)
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        argv.push_back((dir() / "bin/corvane").string());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all{"HOME=" + home().string(),
                                     "XDG_CONFIG_HOME=", "XDG_DATA_HOME="};
        all.insert(all.end(), env.begin(), env.end());
        return run_child_program(argv, dir() / "work", dir(), all);
    }

    // A headless run of the portable install whose mod store holds `state` and cannot be
    // written by the user.
    ProgramRun run_with_read_only_store(const std::string& state) {
        write_file("bin/mods/state.toml", state);
        give_to_user(dir() / "bin");
        fs::permissions(dir() / "bin/mods",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        ProgramRun r = run({"--headless"});
        fs::permissions(dir() / "bin/mods", fs::perms::owner_write, fs::perm_options::add);
        return r;
    }

    bool as_root_ = false;
};

// An install folder the user cannot write: the program runs from the user's folders, the XDG
// ones when set, else those under the home folder, says once where, and reads the player's
// settings from there.
TEST_F(ProgramFolders, AnInstallTheUserCannotWriteKeepsItsFilesInTheUsersFolders) {
    install_read_only();
    const struct {
        const char* name;
        std::vector<std::string> env;
        fs::path config, state;
    } cases[] = {
        {"home", {}, home() / ".config/corvane", home() / ".local/share/corvane"},
        {"xdg",
         {"XDG_CONFIG_HOME=" + (home() / "cfg").string(),
          "XDG_DATA_HOME=" + (home() / "data").string()},
         home() / "cfg/corvane",
         home() / "data/corvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run({"--headless"}, c.env);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string where = "corvane: " + (dir() / "bin").string() +
                                  " cannot be written; settings are kept in " + c.config.string() +
                                  ", state in " + c.state.string() + "\n";
        EXPECT_EQ(count(r.out, where), 1u) << r.out;
        EXPECT_EQ(count(r.out, "corvane: diagnostics folder = " +
                                   (c.state / "diagnostics").string() + "\n"),
                  1u)
            << r.out;
        EXPECT_TRUE(fs::is_regular_file(c.state / "diagnostics/psx_last_run_report.json"));
        EXPECT_TRUE(fs::is_regular_file(c.state / "card1.mcd"));
        EXPECT_TRUE(fs::is_empty(dir() / "work"));

        // The player's settings are read from the settings folder.
        write_file((c.config / "settings.toml").lexically_relative(dir()).string(),
                   "[memcard]\ndir = \"" + (home() / "cards").string() + "\"\n");
        give_to_user(home());
        const ProgramRun again = run({"--headless"}, c.env);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(count(again.out, "corvane: diagnostics folder = " +
                                       (home() / "cards/diagnostics").string() + "\n"),
                  1u)
            << again.out;
    }
}

// A folder the user may write stays the portable layout: everything beside the program, nothing
// said. A mod store the user cannot write still launches the selection it holds unchanged.
TEST_F(ProgramFolders, AWritableInstallKeepsEverythingBesideTheProgram) {
    // The store itself is read-only: only its unchanged selection is in it.
    const ProgramRun r = run_with_read_only_store("format_version = 2\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("cannot be written"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out,
                    "corvane: diagnostics folder = " + (dir() / "bin/diagnostics").string() + "\n"),
              1u)
        << r.out;
    EXPECT_TRUE(fs::is_regular_file(dir() / "bin/card1.mcd"));
    EXPECT_EQ(read_file_bytes(dir() / "bin/mods/state.toml"), "format_version = 2\n");
    EXPECT_FALSE(fs::exists(home() / ".config")) << "nothing in the user's folders";
    EXPECT_FALSE(fs::exists(home() / ".local"));
}

// The store's file as the player may have left it (a comment of theirs, their own spacing, the
// older format) holds the same selection as the store would write: a store the user cannot
// write launches it all the same and keeps the file as it is.
TEST_F(ProgramFolders, AStoreTheUserCannotWriteLaunchesItsSelectionInThePlayersOwnWords) {
    const std::string texts[] = {
        "# chosen by hand\nformat_version = 2\n",
        "format_version=2\n\n",
        "format_version = 1\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ProgramRun r = run_with_read_only_store(text);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("cannot launch with selected mods"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("execution completed"), std::string::npos) << r.out;
        EXPECT_EQ(read_file_bytes(dir() / "bin/mods/state.toml"), text);
    }
}

// A start-up that fails before its diagnostics folder is settled leaves its report in the one of
// the program's state folder, never in the folder it was started from.
TEST_F(ProgramFolders, AnEarlyFailureReportsToTheStateFolderNotTheCurrentOne) {
    give_to_user(dir() / "bin");
    write_file("work/file", "");
    // The user may write where the program was started, so nothing but the program keeps a
    // report out of it.
    give_to_user(dir() / "work");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {"bad --game", {"--headless", "--game", "missing.toml"}, "corvane: failed to load --game"},
        {"--memcard-dir under a file",
         {"--headless", "--memcard-dir", (dir() / "work/file/cards").string()},
         "corvane: cannot create --memcard-dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir() / "bin/diagnostics");
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir() / "work/psx_last_run_report.json"));
        EXPECT_TRUE(fs::is_regular_file(dir() / "bin/diagnostics/psx_last_run_report.json"));
    }
}

// An install and a home the user cannot write: the player is told once, before the game runs,
// that nothing of the run is kept, the game still plays, and no report lands in the folder the
// program was started from, though the user may write there.
TEST_F(ProgramFolders, WhenNothingCanBeWrittenThePlayerIsToldAndTheCurrentFolderStaysClean) {
    install_read_only();
    give_to_user(dir() / "work");
    const auto write_bits =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(home(), write_bits, fs::perm_options::remove);
    const std::string told =
        "Nothing Will Be Saved: " + (home() / ".local/share/corvane").string() +
        " cannot be written, so this run keeps no memory cards, savestates "
        "or reports: whatever the game saves is lost when it ends.\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        size_t times_told;
    } cases[] = {
        {"a run that plays", {"--headless"}, 0, 1},
        {"a start-up that fails early", {"--headless", "--game", "missing.toml"}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(count(r.err, told), c.times_told) << r.err;
        EXPECT_TRUE(fs::is_empty(dir() / "work")) << "a report left in the current folder";
        EXPECT_FALSE(fs::exists(home() / ".local"));
    }
    fs::permissions(home(), fs::perms::owner_write, fs::perm_options::add);
}

} // namespace
