// The real corvane program, started as a user would: a private copy of it sits in a fresh
// folder, so the files it keeps beside itself (settings.toml and friends) are the test's own.
#include "config/switch_table.h"
#include "media/disc/iso_reader.h"
#include "tests/frontend/sine_measure.h"
#include "tests/frontend/widescreen_mod.h"
#include "tests/support/child_redirect.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/support/raw_sector_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path make_reader_disc(const fs::path& folder, const std::string& boot_name,
                          const std::string& data, const char* program = "disc_reader.exe");

struct ProgramResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

class Program : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "bin");
        exe_ = dir() / "bin/corvane";
        std::error_code ec;
        fs::create_hard_link(CORVANE_PROGRAM, exe_, ec);
        if (ec) fs::copy_file(CORVANE_PROGRAM, exe_);
        fs::create_directories(dir() / "work");
    }

    // Runs the program in the folder "work" with no display, so that nothing can wait for a
    // click, and without the start-up switches of the caller's environment.
    ProgramResult run(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
        const pid_t pid = start(args, env);
        ProgramResult r;
        const int wstatus = wait_status_or_fail(pid, "corvane");
        if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(dir() / "stdout.txt");
        r.err = read_file_bytes(dir() / "stderr.txt");
        return r;
    }

    // A reader disc whose program runs above the project's game text, interpreted, with the
    // project beside the program naming its entry (where the game counts as started) under this
    // game name and id. Returns the disc, or an empty path when it could not be made.
    fs::path high_reader_game(const char* name, const char* id) {
        ship_bundled_bios();
        const fs::path iso =
            make_reader_disc(dir(), "READER.EXE", std::string(4096, 'x'), "disc_reader_high.exe");
        if (iso.empty()) return iso;
        write_file("bin/boot.exe",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "disc_reader_high.exe"));
        write_file("bin/game.toml",
                   std::string("[game]\nname = \"") + name + "\"\nid = \"" + id +
                       "\"\nexe = \"boot.exe\"\n"
                       "load_address = \"0x80010000\"\nentry_pc = \"0x80180000\"\n"
                       "text_size = \"0x1000\"\n[recompiler]\nseeds = \"s.toml\"\n");
        return iso;
    }

    // Starts the program as run() does, without waiting for it.
    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        const fs::path out_file = dir() / "stdout.txt", err_file = dir() / "stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", out_file, err_file)) _exit(127);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS",
                                     "PSX_NO_LAUNCHER", "PSX_LAUNCHER_BOOT_TIMING"})
                unsetenv(name);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            std::vector<char*> argv{const_cast<char*>(exe_.c_str())};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe_.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    fs::path exe_dir() const { return dir() / "bin"; }

    // The BIOS the program ships, beside the private copy as a build leaves it.
    void ship_bundled_bios() {
        fs::create_directories(exe_dir() / "bios");
        fs::copy_file(bundled_image(), exe_dir() / "bios/corvane_bios.bin",
                      fs::copy_options::overwrite_existing);
    }
    static fs::path bundled_image() { return fs::path(CORVANE_GUEST_DIR) / "testbios.bin"; }

    // A project that refuses the built-in BIOS, so the BIOS named by the player is checked.
    void write_project_without_builtin_bios() {
        write_file("bin/game.toml",
                   "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                   "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                   "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                   "[runtime]\nopenbios = false\n");
    }

    // Python's own json module reads the file and prints what the test compares.
    std::string python_json(const fs::path& file, const std::string& expression) {
        const fs::path script = dir() / "check.py", out = dir() / "python.txt";
        write_file("check.py", "import json, sys\nd = json.load(open(sys.argv[1]))\nprint(" +
                                   expression + ")\n");
        const std::string cmd = std::string(CORVANE_PYTHON) + " " + script.string() + " " +
                                file.string() + " > " + out.string();
        if (std::system(cmd.c_str()) != 0) return "(python failed)";
        return read_file_bytes(out);
    }

  private:
    fs::path exe_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Program, HelpGoesToStandardOutputAndSucceeds) {
    for (const char* help : {"--help", "-h"}) {
        const ProgramResult r = run({help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: corvane", 0), 0u) << r.out;
        EXPECT_TRUE(contains(r.out, "--memcard-dir"));
        // Nothing was started, so nothing says it was.
        EXPECT_EQ(r.err, "") << help;
    }
}

TEST_F(Program, HelpSwitchesPrintsTheTableOfEnvironmentSwitches) {
    const ProgramResult r = run({"--help-switches"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, CorvaneV4::switch_help_text());
    // A switch every player may use, with its type, default and scope on its line.
    const size_t at = r.out.find("  PSX_HEADLESS ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    for (const char* field : {" flag ", " off ", " user ", "--headless"})
        EXPECT_TRUE(contains(line, field)) << line;
    // A player reading it learns the switches also live in the TOML files.
    EXPECT_TRUE(contains(r.out, "[switches] table of settings.toml")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(run({"--help"}).out, "--help-switches"));
}

TEST_F(Program, BadCommandLinesGiveTheErrorAndUsageOnStandardError) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--frobnicate"}, "corvane: unknown option --frobnicate\n"},
        {{"--headless", "-v"}, "corvane: unknown option -v\n"},
        {{"--bios"}, "corvane: option --bios needs a value\n"},
        {{"--headless", "--debug-port", "70000"},
         "corvane: option --debug-port needs a port from 1 to 65535, not '70000'\n"},
        {{"--debug-port", "0", "--headless"},
         "corvane: option --debug-port needs a port from 1 to 65535, not '0'\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_TRUE(contains(r.err, "usage: corvane")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Program, AProjectFileThatFailsToLoadEndsWithStatusOne) {
    write_file("work/bad.toml", "[game]\nname = \"Broken\"\nload_address = \n");
    ProgramResult r = run({"--game", "bad.toml", "--headless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "corvane: failed to load --game " +
                                    (dir() / "work/bad.toml").string() + ": "))
        << r.err;
    EXPECT_FALSE(contains(r.out, "loaded game config"));

    // A relative name found nowhere reaches the loader unchanged.
    r = run({"--game", "nowhere/game.toml", "--headless"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "corvane: failed to load --game nowhere/game.toml: ")) << r.err;
}

TEST_F(Program, AProjectFileBesideTheProgramIsFound) {
    write_file("bin/.gitignore", "");
    write_file("bin/game.toml",
               "[game]\nname = \"Beside\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
               "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
               "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n");
    const ProgramResult r = run({"--headless"});
    EXPECT_TRUE(contains(r.out, "corvane: loaded game config " +
                                    (exe_dir() / "game.toml").string() + " (Beside, SLUS-00002)\n"))
        << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: overlay_region_floor = 0x98000 (game text end)\n"));
}

// A [switches] table in the game's or the player's file sets a switch as the environment does;
// where several give it, the environment wins over the game's file and that over the player's.
TEST_F(Program, SwitchesInTheTomlFilesDecideWhatTheEnvironmentLeavesUnset) {
    write_file("bin/.gitignore", "");
    const std::string game = "[game]\nname = \"Sw\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                             "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                             "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n";
    const struct {
        const char* game_switches;
        const char* user_switches;
        std::vector<std::string> env;
        const char* idle_skip; // the line the run prints
    } cases[] = {
        {"", "", {}, "corvane: idle_skip disabled\n"},
        {"PSX_IDLE_SKIP = true\n", "", {}, "corvane: idle_skip enabled ([switches] override)\n"},
        {"", "PSX_IDLE_SKIP = true\n", {}, "corvane: idle_skip enabled ([switches] override)\n"},
        {"PSX_IDLE_SKIP = true\n",
         "PSX_IDLE_SKIP = false\n",
         {},
         "corvane: idle_skip enabled ([switches] override)\n"},
        {"PSX_IDLE_SKIP = false\n",
         "PSX_IDLE_SKIP = true\n",
         {},
         "corvane: idle_skip disabled ([switches] override)\n"},
        {"PSX_IDLE_SKIP = true\n",
         "",
         {"PSX_IDLE_SKIP=0"},
         "corvane: idle_skip disabled (environment override)\n"},
    };
    for (const auto& c : cases) {
        write_file("bin/game.toml", game + "[switches]\n" + c.game_switches);
        write_file("bin/settings.toml", std::string("[switches]\n") + c.user_switches);
        const ProgramResult r = run({"--headless"}, c.env);
        EXPECT_TRUE(contains(r.out, c.idle_skip))
            << c.game_switches << "|" << c.user_switches << "\n"
            << r.out << r.err;
    }
}

// A player's switch read before anything else is loaded (headless, which decides whether the
// launcher runs) obeys the file too; a bad key is named with its file and the type wanted, and
// the rest of the file still applies.
TEST_F(Program, ThePlayersFileSwitchesTheLauncherOffAndABadKeyLosesNothingElse) {
    const std::string settings = (exe_dir() / "settings.toml").string();
    const struct {
        const char* switches;
        std::vector<std::string> env;
        bool attempted;
        const char* error;
    } cases[] = {
        {"PSX_HEADLESS = true\n", {}, false, nullptr},
        {"PSX_HEADLESS = true\n", {"PSX_HEADLESS=0"}, true, nullptr},
        {"PSX_HEADLESS = \"yes\"\nPSX_NO_LAUNCHER = true\n",
         {},
         false,
         ": [switches] PSX_HEADLESS: expected a boolean (true or false) for a flag switch\n"},
        {"PSX_HEADLESS = \"yes\"\n",
         {},
         true,
         ": [switches] PSX_HEADLESS: expected a boolean (true or false) for a flag switch\n"},
        {"PSX_EXIT_HALT = true\nPSX_HEADLESS = true\n",
         {},
         false,
         ": [switches] PSX_EXIT_HALT: a debug switch, set only from the environment or the debug "
         "server\n"},
    };
    for (const auto& c : cases) {
        write_file("bin/settings.toml", std::string("[switches]\n") + c.switches);
        std::vector<std::string> env = c.env;
        env.push_back("PSX_LAUNCHER_BOOT_TIMING=1");
        const ProgramResult r = run({}, env);
        SCOPED_TRACE(c.switches);
        EXPECT_TRUE(contains(r.err, "start-up done")) << r.err;
        EXPECT_EQ(contains(r.err, " host:before_sdl_init\n"), c.attempted) << r.err;
        if (c.error) {
            EXPECT_TRUE(contains(r.err, "corvane: " + settings + c.error)) << r.err;
        } else {
            EXPECT_FALSE(contains(r.err, "[switches]")) << r.err;
        }
        // The table is the player's: nothing rewrote the file.
        EXPECT_EQ(read_file_bytes(exe_dir() / "settings.toml"),
                  std::string("[switches]\n") + c.switches);
    }
}

// A value the program cannot take is named on one line with where it came from, and the run
// goes on without it; a value of the wrong type in the project file names its key and the type
// wanted.
TEST_F(Program, EveryIgnoredValueIsNamedOnOneLineWithItsSource) {
    ship_bundled_bios();
    const std::string settings = (exe_dir() / "settings.toml").string();
    const std::string kept = "; the default is used\n";
    const struct {
        const char* settings;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string line;
    } cases[] = {
        {"[video]\nsupersampling = 9\n",
         {},
         {},
         settings + " [video] supersampling = 9 ignored (outside 1..4)" + kept},
        {"[video]\nsupersampling = \"2\"\n",
         {},
         {},
         settings + " [video] supersampling = \"2\" ignored (not a whole number in 1..4)" + kept},
        {"[video]\nrenderer = \"metal\"\n",
         {},
         {},
         settings + " [video] renderer = \"metal\" ignored (not one of software, opengl, vulkan)" +
             kept},
        {"[video]\ncrt_filter = \"sharp\"\n",
         {},
         {},
         settings + " [video] crt_filter = \"sharp\" ignored (not one of raw, crt, composite, " +
             "trinitron)" + kept},
        {"[video]\nantialiasing = \"yes\"\n",
         {},
         {},
         settings + " [video] antialiasing = \"yes\" ignored (not true or false)" + kept},
        {"[memcard]\nenable1 = 0\n",
         {},
         {},
         settings + " [memcard] enable1 = 0 ignored (not true or false)" + kept},
        {"[launcher]\nskip_launcher = \"true\"\n",
         {},
         {},
         settings + " [launcher] skip_launcher = \"true\" ignored (not true or false)" + kept},
        {"",
         {"--renderer", "Software"},
         {},
         "--renderer 'Software' ignored (not one of software, opengl, vulkan); the renderer comes "
         "from the project and settings.toml\n"},
        {"",
         {"--renderer", "bogus"},
         {},
         "--renderer 'bogus' ignored (not one of software, opengl, vulkan); the renderer comes "
         "from the project and settings.toml\n"},
        {"",
         {},
         {"PSX_DEBUG_PORT=70000"},
         "PSX_DEBUG_PORT=70000 from the environment ignored (a port is 1..65535); the debug server "
         "is not started\n"},
        {"",
         {},
         {"PSX_DEBUG_PORT=-8"},
         "PSX_DEBUG_PORT=-8 from the environment ignored (a port is 1..65535); the debug server "
         "is not started\n"},
        {"",
         {},
         {"PSX_DEBUG_PORT=port"},
         "PSX_DEBUG_PORT=port from the environment ignored (a port is 1..65535); the debug server "
         "is not started\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_file("bin/settings.toml", c.settings);
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run(args, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: " + c.line)) << r.err;
        // One line, once.
        EXPECT_EQ(r.err.find(c.line), r.err.rfind(c.line)) << r.err;
        EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed")) << r.out;
    }
    // Values the program takes say nothing.
    write_file("bin/settings.toml", "[video]\nsupersampling = 2\nrenderer = \"software\"\n"
                                    "antialiasing = false\n[memcard]\nenable1 = true\n");
    const ProgramResult quiet = run({"--headless", "--renderer", "software"}, {"PSX_DEBUG_PORT=0"});
    EXPECT_FALSE(contains(quiet.err, "ignored")) << quiet.err;

    const std::string game = "[game]\nname = \"Typed\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                             "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                             "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n";
    const struct {
        const char* table;
        const char* said;
    } typed[] = {
        {"[widescreen]\nfull_2d = \"yes\"\n",
         "[widescreen] full_2d must be a boolean (true or false), not a string (line 11)"},
        {"[runtime]\nfast_boot = 1\n",
         "[runtime] fast_boot must be a boolean (true or false), not an integer (line 11)"},
    };
    for (const auto& t : typed) {
        write_file("work/game.toml", game + t.table);
        const ProgramResult r = run({"--game", "game.toml", "--headless"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "corvane: failed to load --game " +
                                        (dir() / "work/game.toml").string() + ": " +
                                        (dir() / "work/game.toml").string() + ": " + t.said + "\n"))
            << r.err;
        EXPECT_FALSE(contains(r.err, "bad_cast")) << r.err;
    }
}

// The card-wait workaround reads one game's fixed addresses: only a project that asks gets it.
TEST_F(Program, TheCardWaitWorkaroundIsArmedOnlyByTheProjectThatAsks) {
    const std::string game = "[game]\nname = \"Card\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                             "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                             "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n";
    write_file("bin/game.toml", game);
    EXPECT_FALSE(contains(run({"--headless"}).out, "card_unstick"));
    write_file("bin/game.toml", game + "[runtime]\ncard_unstick = true\n");
    const ProgramResult r = run({"--headless"});
    EXPECT_TRUE(contains(r.out, "corvane: card_unstick requested by the game\n")) << r.out << r.err;
}

TEST_F(Program, WithoutAnythingDefaultsApplyAndStartUpRunsToItsEnd) {
    const ProgramResult r = run({});
    EXPECT_EQ(r.err.rfind("corvane: main() entered\n", 0), 0u) << r.err;
    EXPECT_FALSE(contains(r.out, "loaded game config"));
    EXPECT_TRUE(contains(r.err, "start-up done")) << r.err;
    // The private copy of the program has no BIOS image beside it.
    EXPECT_TRUE(contains(r.err, "Bundled BIOS Missing: This build ships its own BIOS (TESTBIOS), "
                                "but the bundled image is missing or does not match.\n\nExpected "
                                "next to the executable:\nbios/corvane_bios.bin\n\nReinstall or "
                                "rebuild.\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: no BIOS selected; exiting.\n"));
    EXPECT_EQ(r.status, 1);
}

// The boot timing marks show which phases ran: the launcher's start is marked only when the
// launcher is wanted.
TEST_F(Program, LauncherIsAttemptedOnlyWhenWanted) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool attempted;
    } cases[] = {
        {{}, {}, true},
        {{"--bios", "a.bin"}, {}, true},
        {{"--no-launcher"}, {}, false},
        {{"--headless"}, {}, false},
        {{}, {"PSX_NO_LAUNCHER=0"}, false},
        {{}, {"PSX_HEADLESS=1"}, false},
        {{}, {"PSX_HEADLESS=0"}, true},
        {{"--launcher", "--headless"}, {"PSX_NO_LAUNCHER=1"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = c.env;
        env.push_back("PSX_LAUNCHER_BOOT_TIMING=1");
        const ProgramResult r = run(c.args, env);
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        for (const std::string& e : c.env)
            label += e + " ";
        SCOPED_TRACE(label);
        EXPECT_TRUE(contains(r.err, " host:main_enter\n")) << r.err;
        EXPECT_TRUE(contains(r.err, " host:pre_overlay_worker\n")) << r.err;
        EXPECT_EQ(contains(r.err, " host:before_sdl_init\n"), c.attempted) << r.err;
        EXPECT_TRUE(contains(r.err, "start-up done")) << r.err;
    }
}

TEST_F(Program, ABrokenSettingsFileIsSetAsideWithTheReason) {
    write_file("bin/settings.toml", "[video\nrenderer = \"software\"\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless"}, std::vector<std::string>{}}) {
        const ProgramResult r = run(args);
        EXPECT_FALSE(fs::exists(exe_dir() / "settings.toml"));
        EXPECT_EQ(read_file_bytes(exe_dir() / "settings.toml.bad"),
                  "[video\nrenderer = \"software\"\n");
        EXPECT_TRUE(
            contains(r.err, "Settings file ignored: settings.toml has a TOML syntax error, so ALL "
                            "settings in it were ignored this run (renderer, BIOS/disc paths, "
                            "everything).\n\nThe broken file was preserved as:\n" +
                                (exe_dir() / "settings.toml.bad").string() +
                                "\n\nFix the syntax error and restore the file, or set your "
                                "options again from the launcher (a fresh settings.toml will be "
                                "written).\n"))
            << r.err;
        write_file("bin/settings.toml", "[video\nrenderer = \"software\"\n");
    }
}

// A relative --memcard-dir lies below the folder the program was started in, as with any other
// program on this platform.
TEST_F(Program, MemcardDirIsCreatedBelowTheCurrentFolderOrEndsTheStart) {
    ProgramResult r = run({"--headless", "--memcard-dir", "cards/one"});
    EXPECT_TRUE(fs::is_directory(dir() / "work/cards/one"));
    EXPECT_FALSE(fs::exists(exe_dir() / "cards"));
    EXPECT_TRUE(contains(r.out, "corvane: CLI writable-state directory = " +
                                    (dir() / "work/cards/one").string() + "\n"))
        << r.out;

    write_file("work/blocker", "a file where a folder should be");
    r = run({"--headless", "--memcard-dir", "blocker/cards"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "corvane: cannot create --memcard-dir " +
                                    (dir() / "work/blocker/cards").string() + ": "))
        << r.err;
    EXPECT_FALSE(contains(r.err, "start-up done"));
}

// Every report of a run lands in one "diagnostics" folder of the writable-state folder (the
// memory-card folder, else the program's own), said once; the working folder stays clean.
TEST_F(Program, ReportsGoToTheDiagnosticsFolderOfTheWritableState) {
    ship_bundled_bios();
    const struct {
        std::vector<std::string> args;
        fs::path folder;
    } cases[] = {
        {{"--headless", "--memcard-dir", "cards"}, dir() / "work/cards/diagnostics"},
        {{"--headless"}, exe_dir() / "diagnostics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        fs::remove_all(dir() / "work");
        fs::create_directories(dir() / "work");
        const ProgramResult r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string line = "corvane: diagnostics folder = " + c.folder.string() + "\n";
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "said once";
        for (const char* report :
             {"psx_last_run_report.json", "psx_cps_exit_trace.json", "psx_freeze_heartbeat.json"})
            EXPECT_TRUE(fs::is_regular_file(c.folder / report)) << report;
        EXPECT_EQ(python_json(c.folder / "psx_last_run_report.json", "d['exit_origin']"),
                  "scheduler_return\n");
        for (const auto& entry : fs::directory_iterator(dir() / "work"))
            EXPECT_EQ(entry.path().filename(), "cards") << "left in the working folder";
    }
}

// Each vertical blank counts one frame, whether or not the debug server captures it: the demo
// lasts three guest seconds, about 180 blanks of the console's 59.94 Hz.
TEST_F(Program, EachBlankCountsOneFrameWithOrWithoutTheDebugServer) {
    ship_bundled_bios();
    const fs::path report = dir() / "work/cards/diagnostics/psx_last_run_report.json";
    std::string frames[2];
    for (int server = 0; server < 2; ++server) {
        std::vector<std::string> args{"--headless", "--memcard-dir", "cards"};
        if (server) {
            args.push_back("--debug-port");
            args.push_back(std::to_string(free_loopback_port()));
        }
        const ProgramResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        frames[server] = python_json(report, "d['frame']");
        // The re-entry summaries and the cross-probe report ride along in every report.
        EXPECT_EQ(python_json(report, "[k in d for k in ('reentry_interp_8001A954', "
                                      "'dispatch_8001A954', 'dispatch_80046264')], "
                                      "sorted(d['xprobe'])[:3]"),
                  "[True, True, True] ['detail', 'first_depth_cycle', 'first_depth_frame']\n");
    }
    EXPECT_EQ(frames[1], frames[0]);
    const int counted = std::atoi(frames[0].c_str());
    EXPECT_GE(counted, 175) << frames[0];
    EXPECT_LE(counted, 190) << frames[0];
}

// With the idle skip on the demo's waits for the vertical blank are jumped over, and the run ends
// as one without it: the same memory and picture at the end, the same blanks counted.
TEST_F(Program, TheIdleSkipEndsTheDemoAsARunWithoutIt) {
    ship_bundled_bios();
    const fs::path report = dir() / "work/cards/diagnostics/psx_last_run_report.json";
    std::string finals[2], frames[2];
    for (int skip = 0; skip < 2; ++skip) {
        const ProgramResult r = run({"--headless", "--memcard-dir", "cards"},
                                    {skip ? "PSX_IDLE_SKIP=1" : "PSX_IDLE_SKIP=0"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.out.find("corvane runtime: final ");
        ASSERT_NE(at, std::string::npos) << r.out;
        finals[skip] = r.out.substr(at, r.out.find('\n', at) - at);
        frames[skip] = python_json(report, "d['frame']");
    }
    EXPECT_EQ(finals[1], finals[0]);
    EXPECT_EQ(frames[1], frames[0]);
}

// A build that runs only its bundled BIOS says so when the command line names another one, and
// runs its own.
TEST_F(Program, ABiosArgumentIsIgnoredAloudWhenTheBundledBiosRuns) {
    ship_bundled_bios();
    write_file("other.bin", "not looked at");
    const std::string other = (dir() / "other.bin").string();
    for (const std::vector<std::string>& bios :
         {std::vector<std::string>{"--bios", other}, std::vector<std::string>{other}}) {
        std::vector<std::string> args{"--headless", "--memcard-dir", "cards"};
        args.insert(args.end(), bios.begin(), bios.end());
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string line = "corvane: ignoring the BIOS " + other +
                                 " given on the command line: this build runs only its bundled "
                                 "BIOS (TESTBIOS)\n";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said once";
        EXPECT_TRUE(contains(r.out, "corvane runtime: loading BIOS from " +
                                        (exe_dir() / "bios/corvane_bios.bin").string() + "\n"))
            << r.out;
    }
    const ProgramResult plain = run({"--headless", "--memcard-dir", "cards"});
    EXPECT_FALSE(contains(plain.err, "ignoring the BIOS")) << plain.err;
}

// Without a netplay transport an asked-for session cannot start: the run ends with the reason
// instead of playing offline.
TEST_F(Program, NetplayWithoutATransportEndsTheRun) {
    ship_bundled_bios();
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--netplay"},
         "corvane: netplay start failed (-1) \u2014 this build has no netplay transport "
         "(slot=0 bind=0.0.0.0:7777 peer=)\n"},
        {{"--net-slot", "1", "--net-peer", "127.0.0.1:7001"},
         "corvane: netplay start failed (-1) \u2014 this build has no netplay transport "
         "(slot=1 bind=0.0.0.0:7777 peer=127.0.0.1:7001)\n"},
        {{"--net-bind", ""},
         "corvane: netplay refused \u2014 empty bind (bind='' peer='' session=1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args{"--headless", "--memcard-dir", "cards"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_FALSE(contains(r.out, "executing from")) << r.out;
    }
}

// A copy updated by its program alone keeps the bundled image under the name earlier versions
// shipped it as: that image is still run. Another image under that name (the open-source BIOS's
// own file name) is not taken for the bundled one.
TEST_F(Program, TheBundledImageUnderItsFormerNameIsStillRun) {
    fs::create_directories(exe_dir() / "bios");
    fs::copy_file(bundled_image(), exe_dir() / "bios/openbios.bin");
    const ProgramResult r = run({"--headless", "--renderer", "software", "--memcard-dir", "cards"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: loading BIOS from " +
                                    (exe_dir() / "bios/openbios.bin").string() + "\n"))
        << r.out;

    std::string other = read_file_bytes(bundled_image());
    other[0x100] = char(other[0x100] ^ 0x5A);
    write_file("bin/bios/openbios.bin", other);
    const ProgramResult refused = run({"--headless", "--memcard-dir", "cards"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "Expected next to the executable:\nbios/corvane_bios.bin"))
        << refused.err;
}

// The whole main job on the bundled BIOS: the start-up lines in order, the guest run to its end,
// the exit trace and the memory cards.
TEST_F(Program, BundledBiosRunsToItsEndAndShutsDownCleanly) {
    ship_bundled_bios();
    const fs::path cards = dir() / "cards";
    const ProgramResult r =
        run({"--headless", "--renderer", "software", "--memcard-dir", cards.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string lines[] = {
        "corvane runtime: loading BIOS from " + (exe_dir() / "bios/corvane_bios.bin").string() +
            "\n",
        "corvane: renderer backend requested: software\n",
        "corvane: headless frontend enabled\n",
        "corvane runtime: executing from PC=0xBFC00000\n",
        "corvane runtime: execution completed, PC=0x00000000\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << r.out;
        at = found + line.size();
    }
    // Both cards exist in the writable-state folder, whole 128 KiB images.
    for (const char* card : {"card1.mcd", "card2.mcd"}) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(cards / card, ec), 131072u) << card;
    }
    const fs::path trace = cards / "diagnostics/psx_cps_exit_trace.json";
    EXPECT_EQ(python_json(trace, "sorted(d.keys())"),
              "['final_pc', 'final_ra', 'final_sp', 'fntrace_seq', 'game_native_dispatches', "
              "'game_native_refused', 'game_unit', 'stack', 'tail']\n");
    EXPECT_EQ(python_json(trace, "d['final_pc'], d['fntrace_seq'], d['tail']"),
              "0x00000000 0 []\n");
    // Forty stack words, four bytes apart, from 64 bytes below sp (rounded down to a word).
    EXPECT_EQ(python_json(trace, "[int(e['addr'],16)-((int(d['final_sp'],16)&~3)-64) for e in "
                                 "d['stack']] == list(range(0,160,4)), all(len(e['val'])==10 "
                                 "for e in d['stack'])"),
              "True True\n");
}

// The bundled BIOS's generated code: its unit and, when the unit declares it is split, the parts
// beside it that hold its functions.
std::string bundled_unit_code() {
    const fs::path unit = fs::path(CORVANE_BINARY_DIR) / "generated/testbios_unit.cpp";
    std::string code = read_file_bytes(unit);
    const std::string declared = "\n// Functions in ";
    const size_t at = code.find(declared);
    const int parts = at == std::string::npos ? 0 : std::atoi(code.c_str() + at + declared.size());
    for (int n = 1; n <= parts; ++n)
        code += read_file_bytes(unit.parent_path() /
                                ("testbios_unit_part" + std::to_string(n) + ".cpp"));
    return code;
}

// The bundled BIOS's kernel starts with jumps and branches in the delay slots of others: the
// program's generated unit hands each pair to the executor and goes on where it ends, so the run
// reaches its end with status 0, with the kernel compiled and with it interpreted alike.
TEST_F(Program, DelaySlotTransfersInTheBundledBiosRunToTheEnd) {
    const std::string unit = bundled_unit_code();
    ASSERT_TRUE(contains(unit, "psx_gen_slot_branch(cpu, ")) << "the unit holds such a pair";
    ship_bundled_bios();
    for (const char* bless : {"PSX_KERNEL_BLESS=1", "PSX_KERNEL_BLESS=0"}) {
        SCOPED_TRACE(bless);
        const ProgramResult r = run(
            {"--headless", "--renderer", "software", "--memcard-dir", (dir() / "cards").string()},
            {bless});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n"))
            << r.out;
        EXPECT_FALSE(contains(r.out + r.err, "gave up")) << r.out << r.err;
    }
}

TEST_F(Program, TheDemosToneReachesTheAudioDeviceAtItsPitch) {
    // A run with a front end opens the audio device beside its window (on SDL's dummy video
    // driver here); SDL's disk driver, unpaced, writes what the device plays into a file. In
    // lockstep each of its pulls waits for the guest's sound, so the file holds the whole run
    // without a gap however fast this machine runs the demo.
    ship_bundled_bios();
    const fs::path capture = dir() / "device.raw";
    const ProgramResult r = run(
        {"--no-launcher", "--renderer", "software", "--memcard-dir", (dir() / "cards").string()},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture.string(), "SDL_DISKAUDIODELAY=0",
         "SDL_VIDEODRIVER=dummy", "CORVANE_AUDIO_LOCKSTEP=1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: present cadence: wall-clock pacer")) << r.out;
    // The demo's voice plays one 28-sample period per 44,100 Hz sample clock: 1,575 Hz. The
    // tone is measured in 1,024-frame windows; the drift controller may stretch the pitch by up
    // to 0.5 %.
    const std::string report =
        command_output(std::string(CORVANE_PYTHON) + " " + CORVANE_FRONTEND_TESTS +
                       "/check_tone.py " + capture.string() + " 44100");
    double freq = 0;
    int windows = 0, peak = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "freq=%lf windows=%d peak=%d", &freq, &windows, &peak), 3)
        << report;
    EXPECT_GE(windows, 100) << report;
    EXPECT_NEAR(freq, 44100.0 / 28.0, 44100.0 / 28.0 * 0.01) << report;
    EXPECT_GT(peak, 16000) << report;
}

// A BIOS the build was not compiled from never starts the machine, whatever is wrong with it.
TEST_F(Program, AForeignMissingOrShortBiosEndsWithStatusOne) {
    write_project_without_builtin_bios();
    std::string foreign = read_file_bytes(bundled_image());
    foreign[0x1234] = char(foreign[0x1234] ^ 1);
    const std::string truncated = read_file_bytes(bundled_image()).substr(0, 1000);
    const struct {
        const char* name;
        bool present;
        std::string bytes;
    } cases[] = {
        {"foreign.bin", true, foreign},
        {"empty.bin", true, ""},
        {"short.bin", true, truncated},
        {"missing.bin", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.present) write_file(std::string("bin/") + c.name, c.bytes);
        const ProgramResult r = run({"--headless", "--bios", (exe_dir() / c.name).string()});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no BIOS selected; exiting.\n")) << r.err;
        EXPECT_FALSE(contains(r.out, "executing from")) << r.out;
        if (!c.present) {
            EXPECT_TRUE(contains(r.err, "corvane: headless — cannot prompt for '")) << r.err;
            EXPECT_TRUE(contains(r.err, "Supply it on the command line:  --bios <path>")) << r.err;
            continue;
        }
        const std::string& bytes = c.bytes;
        // The size and the CRC-32 zlib gives for the part that was read (nothing below 512 KiB).
        const unsigned long crc =
            bytes.size() >= 524288
                ? crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))
                : 0;
        char expect[512];
        std::snprintf(expect, sizeof expect,
                      "BIOS Mismatch: That BIOS (%zu bytes, CRC32 %08lX) is not an image this "
                      "build was compiled from.\n\nThis build accepts: (this build ships its own "
                      "BIOS)\n\nThe compiled-in code would execute against mismatched data and "
                      "crash.\n",
                      bytes.size(), crc);
        EXPECT_TRUE(contains(r.err, expect)) << r.err;
    }
}

// A windowed start that finds no BIOS and no disc asks for each with the desktop's file dialog
// (a stand-in zenity on PATH that records its titles): the BIOS it answers is checked, used and
// kept in bios.cfg; cancelling the disc dialog ends the start with the reason.
TEST_F(Program, AWindowedStartOffersTheDesktopDialogForTheBiosAndTheDisc) {
    ScopedEnv display_env("DISPLAY", nullptr);
    VirtualDisplay display;
    std::string why;
    ASSERT_TRUE(display.start(&why)) << why;
    write_project_without_builtin_bios();
    write_file("mine.bin", read_file_bytes(bundled_image()));
    const fs::path tools = dir() / "tools", log = dir() / "dialogs.txt";
    fs::create_directories(tools);
    write_file("tools/zenity", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + log.string() +
                                   "\ncase \"$*\" in *'Step 1 of 2'*) echo " +
                                   (dir() / "mine.bin").string() + " ;; *) exit 1 ;; esac\n");
    fs::permissions(tools / "zenity", fs::perms::owner_all);
    const std::string path = "PATH=" + tools.string() + ":" + std::getenv("PATH");
    const std::string shown = "DISPLAY=" + display.name();
    const ProgramResult r = run({"--no-launcher", "--memcard-dir", (dir() / "cards").string()},
                                {path, shown, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string dialogs = read_file_bytes(log);
    EXPECT_TRUE(contains(dialogs, "--file-selection --title=Demo — Step 1 of 2: select "
                                  "PlayStation BIOS"))
        << dialogs;
    EXPECT_TRUE(contains(dialogs, "--title=Demo — Step 2 of 2: select Demo disc image")) << dialogs;
    EXPECT_FALSE(contains(r.err, "cannot prompt")) << r.err;
    EXPECT_EQ(read_file_bytes(exe_dir() / "bios.cfg"), (dir() / "mine.bin").string() + "\n");
    EXPECT_TRUE(contains(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
}

// "bios.cfg" and "disc.cfg" name the files of the last session; a first line ending in CR-LF is
// read without the carriage return.
TEST_F(Program, CachedBiosAndDiscPathsAreReadBack) {
    write_project_without_builtin_bios();
    write_file("bin/mine.bin", read_file_bytes(bundled_image()));
    write_file("bin/bios.cfg", (exe_dir() / "mine.bin").string() + "\r\nignored\n");
    ProgramResult r = run({"--headless", "--memcard-dir", (dir() / "cards").string()});
    EXPECT_FALSE(contains(r.err, "BIOS Mismatch")) << r.err;
    EXPECT_FALSE(contains(r.err, "no BIOS selected")) << r.err;
    // The project wants a disc and none is known yet.
    EXPECT_TRUE(contains(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
    EXPECT_EQ(r.status, 1);

    fs::create_directories(dir() / "root");
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\BOOT.EXE;1\r\n");
    const std::string cmd = "genisoimage -quiet -o " + (dir() / "disc.iso").string() + " -V DEMO " +
                            (dir() / "root").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_file("bin/disc.cfg", (dir() / "disc.iso").string() + "\r\n");
    r = run({"--headless", "--memcard-dir", (dir() / "cards").string()});
    EXPECT_FALSE(contains(r.err, "no disc image selected")) << r.err;
    EXPECT_TRUE(contains(r.out, "corvane runtime: loading BIOS from " +
                                    (exe_dir() / "mine.bin").string() + "\n"))
        << r.out << r.err;
}

// A --disc that cannot be read ends the session with the reason, never a crash.
TEST_F(Program, AnUnreadableDiscEndsWithStatusOne) {
    ship_bundled_bios();
    write_file("empty.iso", "");
    for (const fs::path& disc : {dir() / "nowhere.iso", dir() / "empty.iso"}) {
        SCOPED_TRACE(disc.string());
        const ProgramResult r = run({"--headless", "--disc", disc.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // A file that is there is unreadable, not missing.
        EXPECT_TRUE(contains(r.err, disc == dir() / "nowhere.iso" ? "Disc Image Not Found: "
                                                                  : "Disc Image Unreadable: "))
            << r.err;
        EXPECT_TRUE(contains(r.err, "\n\nSelected path:\n" + disc.string() + "\n")) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
    }
}

// A stop signal during the run ends it through the normal shutdown: the exit trace is written,
// the memory cards are flushed and the status is 0.
TEST_F(Program, StopSignalsEndTheRunThroughTheNormalShutdown) {
    ship_bundled_bios();
    const fs::path cards = dir() / "cards", trace = cards / "diagnostics/psx_cps_exit_trace.json",
                   out_file = dir() / "stdout.txt";
    // One run stopped by the signal; its wait status. The unpaced demo is over in a few seconds
    // and nothing holds it, so a loaded machine may let it end before the signal lands: such a
    // run says so ("execution completed") and is repeated, a bounded number of times.
    const auto stopped_run = [&](int signo) {
        int wstatus = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            fs::remove_all(cards);
            fs::remove(out_file); // what the last run printed must not count for this one
            const pid_t pid = fork();
            if (pid == 0) {
                if (!child_redirect(dir() / "work", out_file, "/dev/null")) _exit(127);
                const std::string exe = (exe_dir() / "corvane").string(), dir_arg = cards.string();
                execl(exe.c_str(), exe.c_str(), "--headless", "--memcard-dir", dir_arg.c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            // Signalled once the guest runs (the wait's bound only ends a broken run: a loaded
            // machine may take long to get there).
            for (int i = 0; i < 12000 && !contains(read_file_bytes(out_file), "executing from");
                 i++)
                usleep(10000);
            if (!contains(read_file_bytes(out_file), "executing from")) {
                kill(pid, SIGKILL);
                wait_status_or_fail(pid, "corvane that never ran its guest");
                ADD_FAILURE() << "the guest never started";
                return -1;
            }
            kill(pid, signo);
            wstatus = wait_status_or_fail(pid, "corvane after a stop signal");
            if (!contains(read_file_bytes(out_file), "execution completed")) return wstatus;
        }
        ADD_FAILURE() << "the demo ended before the stop signal in every run";
        return wstatus;
    };
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        const int wstatus = stopped_run(signo);
        ASSERT_NE(wstatus, -1);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
        EXPECT_FALSE(contains(read_file_bytes(out_file), "execution completed"));
        EXPECT_EQ(python_json(trace, "sorted(d.keys())"),
                  "['final_pc', 'final_ra', 'final_sp', 'fntrace_seq', 'game_native_dispatches', "
                  "'game_native_refused', 'game_unit', 'stack', 'tail']\n");
        EXPECT_EQ(python_json(cards / "diagnostics/psx_last_run_report.json", "d['exit_origin']"),
                  std::string(signo == SIGTERM ? "sigterm" : "sigint") + "\n");
        std::error_code ec;
        EXPECT_EQ(fs::file_size(cards / "card1.mcd", ec), 131072u);
    }
}

// With a project, the guard is armed from the local executable, else from the boot executable
// SYSTEM.CNF names on the disc; an executable with no code after its header arms nothing.
TEST_F(Program, TextImageGuardArmsFromTheLocalOrTheDiscExecutable) {
    const std::string exe = read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe");
    ASSERT_GT(exe.size(), 2048u);
    char code_end[16];
    std::snprintf(code_end, sizeof code_end, "0x%08X", unsigned(0x80010000u + exe.size() - 2048));
    write_file("bin/mine.bin", read_file_bytes(bundled_image()));
    write_file("local.exe", exe);
    write_file("header_only.exe", exe.substr(0, 2048));
    fs::create_directories(dir() / "root");
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 4\r\n");
    write_file("root/BOOT.EXE", exe);
    const std::string iso = (dir() / "disc.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V DEMO " + (dir() / "root").string()).c_str()),
        0);
    // A disc whose SYSTEM.CNF names a file it does not have.
    fs::create_directories(dir() / "other");
    write_file("other/SYSTEM.CNF", "BOOT = cdrom:\\GONE.EXE;1\r\n");
    const std::string other = (dir() / "other.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + other + " -V OTHER " + (dir() / "other").string()).c_str()),
        0);
    const struct {
        std::string local, disc, line;
    } cases[] = {
        {(dir() / "local.exe").string(), iso,
         "corvane: text image guard armed (0x80010000.." + std::string(code_end) +
             ", local EXE)\n"},
        {(dir() / "nowhere.exe").string(), iso,
         "corvane: text image guard armed (0x80010000.." + std::string(code_end) +
             ", disc BOOT.EXE)\n"},
        {(dir() / "header_only.exe").string(), other,
         "corvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native "
         "text dispatch will be conservative\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        write_file("bin/game.toml",
                   "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"" + c.local +
                       "\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                       "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                       "[runtime]\nopenbios = false\n");
        const std::vector<std::string> args{"--headless",
                                            "--bios",
                                            (exe_dir() / "mine.bin").string(),
                                            "--memcard-dir",
                                            (dir() / "cards").string(),
                                            "--disc",
                                            c.disc};
        const ProgramResult r = run(args);
        EXPECT_TRUE(contains(r.out, c.line)) << r.out << r.err;
    }
}

// The exit trace wherever the run put it: its stack words hold what a guest left for the test.
fs::path find_exit_trace(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "psx_cps_exit_trace.json") return entry.path();
    return {};
}

// An ISO image in `folder` whose SYSTEM.CNF boots the disc reader under `boot_name`, with
// DATA.BIN holding `data`.
fs::path make_reader_disc(const fs::path& folder, const std::string& boot_name,
                          const std::string& data, const char* program) {
    const fs::path root = folder / "root", iso = folder / "disc.iso";
    fs::remove_all(root);
    fs::create_directories(root);
    const auto put = [&](const std::string& name, const std::string& bytes) {
        std::FILE* f = std::fopen((root / name).c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    put("SYSTEM.CNF", "BOOT = cdrom:\\" + boot_name + ";1\r\n");
    put(boot_name, read_file_bytes(fs::path(CORVANE_GUEST_DIR) / program));
    put("DATA.BIN", data);
    const std::string cmd = "genisoimage -quiet -o " + iso.string() + " -V READER " + root.string();
    return std::system(cmd.c_str()) == 0 ? iso : fs::path();
}

std::string sha256_hex(const fs::path& file) {
    return command_output(std::string(CORVANE_PYTHON) +
                          " -c \"import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb')"
                          ".read()).hexdigest(), end='')\" " +
                          file.string());
}

// A disc whose program reads DATA.BIN through the drive, as a game reads its files: the selected
// mods' disc patches and derived disc are what it gets, also when the player names the disc
// with --disc.
TEST_F(Program, SelectedModsChangeWhatTheGuestReadsFromTheDisc) {
    ship_bundled_bios();
    std::string data(4096, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + 3) & 0xFF);
    const fs::path iso = make_reader_disc(dir(), "READER.EXE", data);
    ASSERT_FALSE(iso.empty());
    const std::string stock = read_file_bytes(iso);
    const size_t data_at = stock.find(data.substr(0, 64));
    ASSERT_NE(data_at, std::string::npos);
    ASSERT_EQ(data_at % 2048, 0u);
    const std::string disc_sha = sha256_hex(iso);
    ASSERT_EQ(disc_sha.size(), 64u);

    // A derived disc: the stock image with other bytes at the start of DATA.BIN, as the
    // decoder builds it from a VCDIFF patch.
    std::string derived = stock;
    derived.replace(data_at, 4, "DERV");
    write_file("derived.iso", derived);
    ASSERT_EQ(std::system(("xdelta3 -e -f -s " + iso.string() + " " +
                           (dir() / "derived.iso").string() + " " + (dir() / "fix.vcdiff").string())
                              .c_str()),
              0);
    char derived_body[512];
    std::snprintf(derived_body, sizeof derived_body,
                  "[[derived_disc]]\npatch = \"fix.vcdiff\"\npatch_sha256 = \"%s\"\n"
                  "output_size = %zu\noutput_sha256 = \"%s\"\n",
                  sha256_hex(dir() / "fix.vcdiff").c_str(), derived.size(),
                  sha256_hex(dir() / "derived.iso").c_str());

    // A patch of bytes 4..7 of DATA.BIN, guarded by the bytes the stock disc holds there (or,
    // for the refused plan, by bytes it does not hold).
    auto patch_body = [&](bool guard_holds) {
        char hex[9];
        const unsigned char b4 = (unsigned char)stock[data_at + 4];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", guard_holds ? b4 : b4 ^ 1u,
                      (unsigned char)stock[data_at + 5], (unsigned char)stock[data_at + 6],
                      (unsigned char)stock[data_at + 7]);
        return "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n\n"
               "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
               std::to_string(data_at + 4) + "\nexpected = \"" + hex +
               "\"\nreplace = \"c0ffee11\"\n";
    };
    auto word_at = [&](const std::string& bytes, size_t at) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X%02X%02X%02X", (unsigned char)bytes[at + 3],
                      (unsigned char)bytes[at + 2], (unsigned char)bytes[at + 1],
                      (unsigned char)bytes[at]);
        return std::string(text);
    };
    const std::string stock_words = word_at(stock, data_at) + " " + word_at(stock, data_at + 4);

    const struct {
        const char* name;
        int format;             // 0: no package installed
        std::string body;       // the manifest after its target
        std::string extra_file; // a file of the package beside its manifest
        std::string seen;       // the first two words the guest read from DATA.BIN
    } cases[] = {
        {"no mods", 0, "", "", stock_words},
        {"disc patch", 5, patch_body(true), "", word_at(stock, data_at) + " 0x11EEFFC0"},
        {"refused patch", 5, patch_body(false), "", stock_words},
        {"derived disc", 1, derived_body, "fix.vcdiff",
         word_at(derived, data_at) + " " + word_at(stock, data_at + 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exe_dir() / "mods");
        fs::remove_all(dir() / "work");
        fs::create_directories(dir() / "work");
        if (c.format != 0) {
            const fs::path package = exe_dir() / "mods/packages/t.mod/1.0.0";
            fs::create_directories(package);
            write_file("bin/mods/packages/t.mod/1.0.0/manifest.toml",
                       "format_version = " + std::to_string(c.format) +
                           "\nid = \"t.mod\"\nversion = \"1.0.0\"\nname = \"T\"\n\n[[target]]\n"
                           "game_id = \"*\"\ndisc_sha256 = \"" +
                           disc_sha + "\"\n\n" + c.body);
            if (!c.extra_file.empty()) fs::copy_file(dir() / c.extra_file, package / c.extra_file);
            // A package without features is switched on by the player's saved choice.
            write_file("bin/mods/state.toml",
                       "format_version = 2\n\n[[package]]\nid = \"t.mod\"\nenabled = true\n");
        }
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso.string(),
                                     "--memcard-dir", (dir() / "cards").string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(contains(r.out, "corvane: stock disc remains " + iso.string() +
                                      "; mounting private mod cache " +
                                      (exe_dir() / "mods/cache").string()),
                  c.extra_file != "")
            << r.out;
        const fs::path trace = find_exit_trace(dir());
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(python_json(trace, "' '.join(e['val'] for e in d['stack'] if int(e['addr'],16) "
                                     "in (0x801FFF00, 0x801FFF04))"),
                  c.seen + "\n")
            << r.out << r.err;
        EXPECT_EQ(contains(r.err, "rejected at LBA"), std::string(c.name) == "refused patch")
            << r.err;
    }
}

// With PSX_RB_CD_BISECT on, every read the game starts writes its arming line (the cycle, the
// first sector's delay, the mode and speed divisor, where the read starts); without it, none.
TEST_F(Program, TheReadStartLineFollowsItsSwitch) {
    ship_bundled_bios();
    const fs::path iso = make_reader_disc(dir(), "READER.EXE", std::string(4096, 'x'));
    ASSERT_FALSE(iso.empty());
    const std::vector<std::string> args{"--headless",
                                        "--renderer",
                                        "software",
                                        "--disc",
                                        iso.string(),
                                        "--memcard-dir",
                                        (dir() / "cards").string()};
    const ProgramResult on = run(args, {"PSX_RB_CD_BISECT=1"});
    ASSERT_EQ(on.status, 0) << on.out << on.err;
    const size_t at = on.err.find("corvane: rb cd-bisect ReadN-arm cyc=");
    ASSERT_NE(at, std::string::npos) << on.err;
    unsigned long long cyc = 0;
    unsigned csv = 0, mode = 0, cmd = 0, irq = 0, m = 0, s = 0, f = 0;
    int rd0 = 0, div = 0, lba = -1, present = -1;
    ASSERT_EQ(std::sscanf(on.err.c_str() + at,
                          "corvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%x div=%d "
                          "cmd=%x lba=%d seek=%u:%u:%u irq_f=%x present_d=%d",
                          &cyc, &csv, &rd0, &mode, &div, &cmd, &lba, &m, &s, &f, &irq, &present),
              12)
        << on.err.substr(at, 200);
    EXPECT_GT(cyc, 0u);
    EXPECT_GT(rd0, 0);
    EXPECT_TRUE(cmd == 0x06 || cmd == 0x1B) << cmd; // ReadN or ReadS
    EXPECT_EQ(lba, int(m * 4500 + s * 75 + f) - 150);
    EXPECT_GE(lba, 16); // past the volume descriptors: a file's sectors
    const ProgramResult off = run(args, {"PSX_RB_CD_BISECT=0"});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_FALSE(contains(off.err, "cd-bisect")) << off.err;
}

// Without a project, mods are chosen per disc: a package for another disc is left out of this
// disc's launch (named when the player switched it on, unnoticed when only its defaults would),
// a selected package whose manifest stopped reading is named, and a boolean option written as a
// TOML boolean holds that value. Each run reads DATA.BIN through the drive and ends normally.
TEST_F(Program, ModsOfOtherDiscsAndBrokenManifestsNeverStopALaunch) {
    ship_bundled_bios();
    std::string data(4096, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 5 + 1) & 0xFF);
    const fs::path iso = make_reader_disc(dir(), "READER.EXE", data);
    ASSERT_FALSE(iso.empty());
    const std::string stock = read_file_bytes(iso);
    const size_t data_at = stock.find(data.substr(0, 64));
    ASSERT_NE(data_at, std::string::npos);
    const std::string this_disc = sha256_hex(iso), other_disc(64, 'a');
    char guard[9];
    std::snprintf(guard, sizeof guard, "%02x%02x%02x%02x", (unsigned char)stock[data_at + 4],
                  (unsigned char)stock[data_at + 5], (unsigned char)stock[data_at + 6],
                  (unsigned char)stock[data_at + 7]);
    // A package of one feature with a boolean option, whose disc patch applies while the option
    // is true.
    auto manifest = [&](const std::string& id, const std::string& disc,
                        const std::string& option_default) {
        return "format_version = 5\nid = \"" + id +
               "\"\nversion = \"1.0.0\"\nname = \"P\"\n\n[[target]]\ngame_id = \"*\"\n"
               "disc_sha256 = \"" +
               disc +
               "\"\n\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n\n"
               "[[option]]\nfeature = \"f\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n"
               "default = " +
               option_default +
               "\n\n[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
               std::to_string(data_at + 4) + "\nexpected = \"" + guard +
               "\"\nreplace = \"c0ffee11\"\nwhen_option = \"on\"\nwhen_value = \"true\"\n";
    };
    const std::string selected =
        "format_version = 2\n\n[[feature]]\npackage_id = \"p.mod\"\nid = \"f\"\nenabled = true\n";
    const fs::path broken_manifest = exe_dir() / "mods/packages/p.mod/1.0.0/manifest.toml";
    const std::string patched = "0x11EEFFC0", unpatched = [&] {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X%02X%02X%02X", (unsigned char)stock[data_at + 7],
                      (unsigned char)stock[data_at + 6], (unsigned char)stock[data_at + 5],
                      (unsigned char)stock[data_at + 4]);
        return std::string(text);
    }();
    const struct {
        const char* name;
        std::string manifest;
        std::string state; // "" for none
        std::string said;  // a line on standard error, or "" for none about mods
        std::string seen;  // the second word the guest read from DATA.BIN
    } cases[] = {
        {"another disc's package, on by default", manifest("p.mod", other_disc, "true"), "", "",
         unpatched},
        {"another disc's package, switched on", manifest("p.mod", other_disc, "true"), selected,
         "corvane: mod p.mod left out: it does not target this game or disc image\n", unpatched},
        {"a selected package that no longer reads", "format_version = \"five\"\n", selected,
         "corvane: selected mod left out, its manifest does not read: p.mod: " +
             broken_manifest.string() + ": ",
         unpatched},
        {"boolean default written as a TOML boolean", manifest("p.mod", this_disc, "true"), "", "",
         patched},
        {"boolean default written as text", manifest("p.mod", this_disc, "\"true\""), "", "",
         patched},
        {"boolean default false", manifest("p.mod", this_disc, "false"), "", "", unpatched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exe_dir() / "mods");
        fs::remove_all(dir() / "work");
        fs::create_directories(dir() / "work");
        fs::create_directories(broken_manifest.parent_path());
        write_file("bin/mods/packages/p.mod/1.0.0/manifest.toml", c.manifest);
        if (!c.state.empty()) write_file("bin/mods/state.toml", c.state);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso.string(),
                                     "--memcard-dir", (dir() / "cards").string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "cannot launch with selected mods")) << r.err;
        if (c.said.empty()) {
            EXPECT_FALSE(contains(r.err, "left out")) << r.err;
        } else {
            EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        }
        const fs::path trace = find_exit_trace(dir());
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(python_json(trace, "' '.join(e['val'] for e in d['stack'] if int(e['addr'],16) "
                                     "== 0x801FFF04)"),
                  c.seen + "\n")
            << r.out << r.err;
    }
}

// The project's persistent game options are written at exit from what the guest left in RAM, in
// the writable-state folder under the game's id; an option the game never set leaves no file.
TEST_F(Program, GameOptionsAreSavedAtExit) {
    write_project_without_builtin_bios();
    write_file("bin/mine.bin", read_file_bytes(bundled_image()));
    // The reader runs above the project's game text, as a game's overlay would.
    const fs::path iso = make_reader_disc(
        dir(), "READER.EXE", std::string("\x03\x0A\x11\x18", 4) + std::string(2044, '\0'),
        "disc_reader_high.exe");
    ASSERT_FALSE(iso.empty());
    const fs::path cards = dir() / "cards", saved = cards / "SLUS-00002.options";
    const struct {
        const char* addr; // where the option lives: the reader leaves DATA.BIN's first bytes at
                          // 0x801FFF00, and nothing writes 0x801FFFF0
        const char* file; // the options file after the run; null: none
    } cases[] = {
        {"0x801FFF00", "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                       "format_version=1\nspeed=2563\n"},
        {"0x801FFFF0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        fs::remove(saved);
        write_file("bin/game_options.toml", std::string("[[option]]\nname = \"speed\"\naddr = \"") +
                                                c.addr + "\"\nsize = 2\n");
        const ProgramResult r = run({"--headless", "--renderer", "software", "--bios",
                                     (exe_dir() / "mine.bin").string(), "--disc", iso.string(),
                                     "--memcard-dir", cards.string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(fs::exists(saved), c.file != nullptr);
        if (c.file) {
            EXPECT_EQ(read_file_bytes(saved), c.file);
        }
    }
}

// The drive's GetID answer ends with the licence text of the region the disc's serial names, as
// a console's drive reports it; a disc without a known serial answers zeros.
TEST_F(Program, GetIdAnswersTheRegionOfTheDisc) {
    ship_bundled_bios();
    const struct {
        const char* boot; // the boot file SYSTEM.CNF names, which carries the serial
        const char* id;   // GetID's last four bytes as the exit trace shows them
    } cases[] = {
        {"SLUS_000.01", "0x41454353"}, // "SCEA"
        {"SLES_000.02", "0x45454353"}, // "SCEE"
        {"SCPS_000.03", "0x49454353"}, // "SCEI"
        {"READER.EXE", "0x00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boot);
        fs::remove_all(dir() / "work");
        fs::create_directories(dir() / "work");
        const fs::path iso = make_reader_disc(dir(), c.boot, std::string(2048, 'x'));
        ASSERT_FALSE(iso.empty());
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso.string(),
                                     "--memcard-dir", (dir() / "cards").string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The run's slice diagnostics follow its end; the disc's program ran interpreted.
        EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n"
                                    "corvane runtime: [slice diag] slice_fired="))
            << r.out;
        EXPECT_FALSE(contains(r.out, "dirty_insns=0 ")) << r.out;
        const fs::path trace = find_exit_trace(dir());
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(python_json(trace, "[e['val'] for e in d['stack'] if int(e['addr'],16) == "
                                     "0x801FFF40][0]"),
                  std::string(c.id) + "\n")
            << r.out << r.err;
    }
}

// Without a project, --disc boots the disc through the bundled BIOS: its executable runs in the
// RAM-code interpreter and the run ends normally. The second is a C program calling the kernel's
// C library (its results are checked against the host's in the generated boot tests).
TEST_F(Program, ADiscBootsThroughTheBundledBios) {
    ship_bundled_bios();
    for (const char* name : {"hello", "libc_check"}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir() / "root");
        fs::create_directories(dir() / "root");
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n");
        write_file("root/GAME.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / (std::string(name) + ".exe")));
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(
                ("genisoimage -quiet -o " + iso + " -V GAME " + (dir() / "root").string()).c_str()),
            0);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                     "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n"))
            << r.out;
        EXPECT_FALSE(contains(r.err, "FATAL")) << r.err;
        EXPECT_FALSE(contains(r.out + r.err, "gave up")) << r.out << r.err;
    }
}

// A CHD whose boot program lies in a hunk that does not decode: the run ends at start-up with
// status 1 and a reason naming the hunk, never idling on a drive that reports read errors. The
// same disc whole boots, and the hunk is the one the disc reader itself finds damaged.
TEST_F(Program, ADiscWhoseBootProgramCannotBeReadEndsWithStatusOneNamingTheHunk) {
    ship_bundled_bios();
    fs::create_directories(dir() / "root");
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n");
    // SYSTEM.CNF in sector 24, padding to the next hunk of eight sectors, the program from 32.
    write_file("root/PAD.DAT", std::string(7 * 2048, '\0'));
    write_file("root/GAME.EXE", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe"));
    const fs::path root = dir() / "root";
    write_file("sort.txt", (root / "SYSTEM.CNF").string() + " 3\n" + (root / "PAD.DAT").string() +
                               " 2\n" + (root / "GAME.EXE").string() + " 1\n");
    const std::string iso = (dir() / "disc.iso").string(), good = (dir() / "good.chd").string();
    ASSERT_EQ(std::system(("genisoimage -quiet -sort " + (dir() / "sort.txt").string() + " -o " +
                           iso + " -V GAME " + root.string())
                              .c_str()),
              0);
    // A console's disc: Mode 2 raw sectors (a CHD of the .iso itself would be Mode 1).
    write_file("disc.bin", raw_sector_image(read_file_bytes(iso), 2));
    write_file("disc.cue",
               "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(std::system(("chdman createcd -i " + (dir() / "disc.cue").string() + " -o " + good +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::vector<std::string> args = {
        "--headless", "--renderer", "software", "--memcard-dir", (dir() / "cards").string(),
        "--disc"};
    auto with_disc = [&args](const std::string& disc) {
        std::vector<std::string> a = args;
        a.push_back(disc);
        return a;
    };
    const ProgramResult whole = run(with_disc(good));
    // Status 0 only once the disc's program started.
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    ASSERT_TRUE(contains(whole.out, "corvane runtime: execution completed")) << whole.out;

    // Two bytes flipped in turn until the program's first sector fails to decode while the
    // volume descriptor and SYSTEM.CNF still read.
    const std::string bytes = read_file_bytes(good), bad = (dir() / "bad.chd").string();
    std::string hunk;
    for (size_t at = 124; at + 1 < bytes.size() && hunk.empty(); at += 53) {
        std::string damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0xFF);
        damaged[at + 1] = char(damaged[at + 1] ^ 0xFF);
        write_file("bad.chd", damaged);
        PS1::ISOReader reader;
        uint8_t sector[PS1::kUserDataBytes], cnf[64];
        if (!reader.Open(bad) || !reader.ReadSector(16, sector) ||
            reader.ReadFile("SYSTEM.CNF", cnf, sizeof cnf) != 26 || reader.ReadSector(32, sector))
            continue;
        hunk = reader.DamagedHunk();
    }
    ASSERT_EQ(hunk.rfind("hunk 4 is damaged (", 0), 0u) << hunk;
    const ProgramResult r = run(with_disc(bad));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "Disc Cannot Start: The boot program GAME.EXE cannot be read from "
                                "the disc image: the CHD data is damaged: " +
                                    hunk + ".\n"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
}

// A disc whose root holds neither SYSTEM.CNF nor PSX.EXE gives the BIOS nothing to boot: the
// program says so and ends with status 1 before the machine runs, instead of running what the
// BIOS runs without a disc and ending as a completed execution. A program in a folder, or a
// SYSTEM.CNF a level down, is not what a BIOS looks for.
TEST_F(Program, ADiscWithNothingToBootEndsWithAFailureSayingSo) {
    ship_bundled_bios();
    const struct {
        const char* file; // what the disc holds instead
    } cases[] = {{"README.TXT"}, {"BIN/PSX.EXE"}, {"BIN/SYSTEM.CNF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir() / "root");
        fs::create_directories(dir() / "root/BIN");
        write_file(std::string("root/") + c.file,
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe"));
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(("genisoimage -quiet -o " + iso + " -V EMPTY " + (dir() / "root").string())
                            .c_str()),
            0);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                     "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "Disc Cannot Start: The disc holds no program to start: "
                                    "neither SYSTEM.CNF nor PSX.EXE is in its root folder, so "
                                    "the BIOS would not boot it.\n\nDisc:\n" +
                                        iso + "\n"))
            << r.err;
        EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
    }
}

// A disc the BIOS would not start (by the console's rules for SYSTEM.CNF and the PS-X EXE
// header) ends the program with status 1 and one sentence on the disc's program before the
// machine runs, never as a completed execution after the BIOS gave up.
TEST_F(Program, ADiscTheBiosWouldNotStartEndsWithStatusOneAndTheReason) {
    ship_bundled_bios();
    const std::string hello = read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe");
    ASSERT_EQ(hello.size(), 4096u);
    const auto with = [&hello](uint32_t at, uint32_t value) {
        std::string exe = hello;
        for (int k = 0; k < 4; ++k)
            exe[at + uint32_t(k)] = char(value >> (8 * k));
        return exe;
    };
    const std::string cnf = "BOOT = cdrom:\\GAME.EXE;1\r\n";
    const struct {
        const char* name;
        std::string cnf, exe;
        std::string said;
    } cases[] = {
        {"exe of 0 bytes", cnf, "",
         "The disc's boot program GAME.EXE is 0 bytes long, shorter than the 2,048-byte header "
         "of a PS-X EXE, so the BIOS would not start it."},
        {"bad magic", cnf, "PS-Y" + hello.substr(4),
         "The disc's boot program GAME.EXE is not a PS-X EXE (its header does not begin with "
         "\"PS-X EXE\"), so the BIOS would not start it."},
        {"t_size past the file", cnf, with(0x1C, 8192),
         "The disc's boot program GAME.EXE's header asks for 8192 bytes of code, but the file "
         "holds 2048 after its header, so the BIOS would not start it."},
        {"t_addr 0xFFFFFFF0", cnf, with(0x18, 0xFFFFFFF0u),
         "The disc's boot program GAME.EXE loads 2048 bytes of code at 0xFFFFFFF0, which is not "
         "within the console's 2 MB of main RAM, so the BIOS would not start it."},
        {"t_addr 0", cnf, with(0x18, 0),
         "The disc's boot program GAME.EXE loads its code at 0x00000000, over the kernel in the "
         "first 64 KB of RAM, so the console would lose its kernel and never start it."},
        {"pc0 0x80010001", cnf, with(0x10, 0x80010001u),
         "The disc's boot program GAME.EXE starts at 0x80010001, which is not a word address: "
         "the console would stop on an address error before its first instruction."},
        {"pc0 at I/O", cnf, with(0x10, 0x1F801000u),
         "The disc's boot program GAME.EXE starts at 0x1F801000, outside main RAM, where the "
         "console cannot run a disc's code, so the BIOS would not start it."},
        {"SYSTEM.CNF empty", "", hello,
         "The disc's SYSTEM.CNF is empty: it names no program, so the BIOS would not start it."},
        {"SYSTEM.CNF without BOOT", "TCB = 4\r\nEVENT = 10\r\n", hello,
         "The disc's SYSTEM.CNF has no BOOT line naming the program to start, so the BIOS would "
         "not start it."},
        {"BOOT without cdrom:", "BOOT = \\GAME.EXE;1\r\n", hello,
         "The disc's SYSTEM.CNF boots \"\\GAME.EXE;1\", which is no file on the disc (a boot "
         "path begins with \"cdrom:\"), so the BIOS would not start it."},
        {"BOOT with ..", "BOOT = cdrom:\\..\\GAME.EXE;1\r\n", hello,
         "The disc's SYSTEM.CNF boots \"cdrom:\\..\\GAME.EXE;1\", which is no path on the disc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir() / "root");
        fs::create_directories(dir() / "root");
        write_file("root/SYSTEM.CNF", c.cnf);
        write_file("root/GAME.EXE", c.exe);
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(("genisoimage -quiet -o " + iso + " -V SHAPE " + (dir() / "root").string())
                            .c_str()),
            0);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                     "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "Disc Cannot Start: " + c.said)) << r.err;
        EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
    }
}

// A run that stops at a jump nothing can run (a BIOS's fatal path ends so) has status 1 and
// names the address, also with PSX_FAIL_FAST_UNKNOWN_DISPATCH=0, where it used to end as a
// completed execution at PC 0.
TEST_F(Program, AnUnknownDispatchEndsWithStatusOneAlsoWhenFailFastIsOff) {
    ship_bundled_bios();
    // lui t0, 0xBFC7 / jr t0 / nop: into the ROM's padding, where no function is.
    std::string exe(4096, '\0');
    exe.replace(0, 8, "PS-X EXE");
    const auto put32 = [&exe](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            exe[at + size_t(k)] = char(v >> (8 * k));
    };
    put32(0x10, 0x80010000u);
    put32(0x18, 0x80010000u);
    put32(0x1C, 2048);
    put32(2048, 0x3C08BFC7u);
    put32(2052, 0x01000008u);
    fs::create_directories(dir() / "root");
    write_file("root/PSX.EXE", exe);
    const std::string iso = (dir() / "disc.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V WILD " + (dir() / "root").string()).c_str()),
        0);
    const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                 "--memcard-dir", (dir() / "cards").string()},
                                {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "corvane: the run stopped at an unknown dispatch: a jump to "
                                "0xBFC70000"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
}

// A Mode 1 image (a MODE1/2352 BIN, or a CHD made from an .iso) holds its volume where the drive
// does not deliver it, and a cue whose BIN is missing holds nothing: each is refused at start
// with that cause, never after the BIOS played its demo, and neither is a missing disc image or
// one without a header.
TEST_F(Program, AMode1DiscAndACueWithoutItsBinAreRefusedWithTheirCause) {
    ship_bundled_bios();
    fs::create_directories(dir() / "root");
    write_file("root/PSX.EXE", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe"));
    const std::string iso = (dir() / "disc.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V MODE " + (dir() / "root").string()).c_str()),
        0);
    write_file("mode1.bin", raw_sector_image(read_file_bytes(iso), 1));
    write_file("mode1.cue",
               "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    const std::string chd = (dir() / "disc.chd").string();
    ASSERT_EQ(
        std::system(("chdman createcd -f -i " + iso + " -o " + chd + " >/dev/null 2>&1").c_str()),
        0);
    write_file("gone.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                           "    INDEX 01 00:00:00\n");
    const std::string kMode1 =
        "The disc's data track is Mode 1, the layout of a computer's CD-ROM (a MODE1/2352 BIN, "
        "or a CHD made from an .iso): the drive delivers each sector's data where a Mode 2 "
        "sector holds it, so nothing on it can be read.";
    const struct {
        std::string disc, said;
    } cases[] = {
        {(dir() / "mode1.cue").string(), "Disc Image Unreadable: " + kMode1},
        {chd, "Disc Image Unreadable: " + kMode1},
        {(dir() / "gone.cue").string(), "Disc Image Unreadable: " + (dir() / "gone.bin").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", c.disc,
                                     "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        EXPECT_FALSE(contains(r.err, "Disc Image Not Found")) << r.err;
        EXPECT_FALSE(contains(r.err, "ISO9660")) << r.err;
        EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
    }
}

// A disc without SYSTEM.CNF boots PSX.EXE;1 from its root, as the console does, and a BOOT line
// may name a program in a folder: the program runs (it leaves the first words of DATA.BIN for
// the exit trace) and the run completes with status 0.
TEST_F(Program, PsxExeWithoutSystemCnfAndABootFileInAFolderBoot) {
    ship_bundled_bios();
    const std::string reader = read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "disc_reader.exe");
    const struct {
        const char* name;
        const char* cnf; // nullptr: none
        const char* path;
    } cases[] = {
        {"PSX.EXE only", nullptr, "PSX.EXE"},
        {"folder", "BOOT = cdrom:\\BIN\\SUB\\READER.EXE;1\r\nTCB = 4\r\n", "BIN/SUB/READER.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir() / "root");
        fs::remove_all(dir() / "work");
        fs::create_directories(dir() / "work");
        fs::create_directories(dir() / "root/BIN/SUB");
        if (c.cnf) write_file("root/SYSTEM.CNF", c.cnf);
        write_file(std::string("root/") + c.path, reader);
        write_file("root/DATA.BIN", "\x11\x22\x33\x44\x55\x66\x77\x08" + std::string(4000, 'd'));
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(("genisoimage -quiet -o " + iso + " -V BOOTS " + (dir() / "root").string())
                            .c_str()),
            0);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                     "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "execution completed")) << r.out;
        const fs::path trace = find_exit_trace(dir());
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(python_json(trace, "' '.join(e['val'] for e in d['stack'] if int(e['addr'],16) "
                                     "in (0x801FFF00, 0x801FFF04))"),
                  "0x44332211 0x08776655\n")
            << r.out << r.err;
    }
}

// A disc whose SYSTEM.CNF names a boot file it does not hold cannot be started: the program says
// which file is missing and ends with status 1 before the machine runs, never as a completed
// execution.
TEST_F(Program, ADiscWithoutTheBootFileItNamesEndsWithAFailureNamingIt) {
    ship_bundled_bios();
    const struct {
        const char* cnf;     // the boot line
        const char* missing; // what the message names
    } cases[] = {
        {"BOOT = cdrom:\\GONE.EXE;1\r\n", "GONE.EXE"},
        {"BOOT=cdrom:BIN\\GONE.EXE;1\r\n", "BIN\\GONE.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cnf);
        fs::remove_all(dir() / "root");
        fs::create_directories(dir() / "root/BIN");
        write_file("root/SYSTEM.CNF", c.cnf);
        write_file("root/GAME.EXE", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe"));
        write_file("root/BIN/OTHER.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "hello.exe"));
        const std::string iso = (dir() / "disc.iso").string();
        ASSERT_EQ(
            std::system(
                ("genisoimage -quiet -o " + iso + " -V GONE " + (dir() / "root").string()).c_str()),
            0);
        const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                     "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, std::string("Disc Cannot Start: The disc's SYSTEM.CNF boots ") +
                                        c.missing +
                                        ", which is not on the disc, so nothing would "
                                        "run.\n\nDisc:\n" +
                                        iso + "\n"))
            << r.err;
        EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
    }
}

// A disc executable whose code the interpreter cannot run to its end (a call in the delay slot
// of a jump, after one plain instruction) ends the program with status 1 and a line naming the
// address, the instruction and the reason, never as a completed execution.
TEST_F(Program, AnInterpreterGiveUpEndsWithStatusOneAndSaysWhere) {
    ship_bundled_bios();
    constexpr uint32_t kAt = 0x80010000u;
    const uint32_t jal_word = 0x0C000000u | (((kAt + 0x80) & 0x0FFFFFFFu) >> 2);
    const uint32_t body[] = {0x00000000u,                                       // nop
                             0x08000000u | (((kAt + 0x40) & 0x0FFFFFFFu) >> 2), // j +0x40
                             jal_word};                                         // jal +0x80
    std::string exe(2048 + 2048, '\0');
    auto put32 = [&exe](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            exe[at + size_t(k)] = char(v >> (8 * k));
    };
    exe.replace(0, 8, "PS-X EXE");
    put32(0x10, kAt);  // pc0
    put32(0x18, kAt);  // t_addr
    put32(0x1C, 2048); // t_size
    for (size_t k = 0; k < 3; ++k)
        put32(2048 + 4 * k, body[k]);
    fs::create_directories(dir() / "root");
    write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\GIVEUP.EXE;1\r\n");
    write_file("root/GIVEUP.EXE", exe);
    const std::string iso = (dir() / "disc.iso").string();
    ASSERT_EQ(
        std::system(
            ("genisoimage -quiet -o " + iso + " -V GIVEUP " + (dir() / "root").string()).c_str()),
        0);
    const ProgramResult r = run({"--headless", "--renderer", "software", "--disc", iso,
                                 "--memcard-dir", (dir() / "cards").string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    char line[128];
    std::snprintf(line, sizeof line,
                  "interpreter gave up at 0x%08X, instruction 0x%08X: call in delay slot", kAt + 8,
                  jal_word);
    EXPECT_TRUE(contains(r.out, line)) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
}

// A player turns widescreen on through a mod: the built-in widescreen plugin selects the aspect,
// the window run engages it when the game starts, and the projection the GTE and the widescreen
// layer are given follows the aspect and the native-wide choice; without the mod the session
// stays 4:3 and says nothing of a projection.
TEST_F(Program, AWidescreenModEngagesTheProjectionWhenTheGameStarts) {
    const fs::path iso = high_reader_game("Wide", "SLUS-00003");
    ASSERT_FALSE(iso.empty());
    const std::string disc_sha = sha256_hex(iso);
    const struct {
        const char* name;
        const char* aspect; // the mod's option, null without the mod
        const char* selected;
        const char* projection;
    } cases[] = {
        {"no mod", nullptr, nullptr, nullptr},
        {"16:9", "16:9", "corvane: mod selected fixed display aspect 16:9\n",
         "corvane: widescreen projection 16:9 (native-wide)\n"},
        {"21:9", "21:9", "corvane: mod selected fixed display aspect 21:9\n",
         "corvane: widescreen projection 21:9 (native-wide)\n"},
        {"refused", "40:9", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(exe_dir() / "mods");
        fs::remove_all(dir() / "work");
        fs::create_directories(dir() / "work");
        if (c.aspect) {
            // The plugin reads the options of the package named after it.
            const std::string id = kWidescreenModId;
            fs::create_directories(exe_dir() / "mods/packages" / id / "1.0.0");
            write_file("bin/mods/packages/" + id + "/1.0.0/manifest.toml",
                       widescreen_mod_manifest(c.aspect, disc_sha));
            // Beside it, movie skipping: a plugin without options.
            fs::create_directories(exe_dir() / "mods/packages/psx.enhancement.fmv-skip/1.0.0");
            write_file("bin/mods/packages/psx.enhancement.fmv-skip/1.0.0/manifest.toml",
                       "format_version = 5\nid = \"psx.enhancement.fmv-skip\"\n"
                       "version = \"1.0.0\"\nname = \"Skip\"\n\n[[target]]\ngame_id = \"*\"\n"
                       "disc_sha256 = \"" +
                           disc_sha +
                           "\"\n\n[[feature]]\nid = \"fmv-skip\"\nname = \"S\"\n"
                           "default_enabled = true\n\n[[plugin]]\nfeature = \"fmv-skip\"\n"
                           "id = \"psx.fmv-skip\"\n");
            write_file("bin/mods/state.toml", "format_version = 2\n\n[[package]]\nid = \"" + id +
                                                  "\"\nenabled = true\n\n[[package]]\nid = "
                                                  "\"psx.enhancement.fmv-skip\"\nenabled = true\n");
        }
        // A window on SDL's dummy video driver: every frame reaches presentation, nothing shows.
        const ProgramResult r = run({"--no-launcher", "--renderer", "software", "--disc",
                                     iso.string(), "--memcard-dir", (dir() / "cards").string()},
                                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(contains(r.out, "corvane: mod enabled automatic FMV skipping\n"),
                  c.aspect != nullptr)
            << r.out;
        if (c.selected && *c.selected) {
            EXPECT_TRUE(contains(r.out, c.selected)) << r.out;
        }
        if (c.aspect && !*c.selected) {
            EXPECT_TRUE(
                contains(r.err, std::string("corvane: mod rejected invalid display aspect ") +
                                    c.aspect + "\n"))
                << r.err;
        }
        EXPECT_EQ(contains(r.out, "engages at game entry"), c.projection != nullptr) << r.out;
        if (c.projection) {
            EXPECT_TRUE(contains(r.out, c.projection)) << r.out;
        } else {
            EXPECT_FALSE(contains(r.out, "corvane: widescreen projection")) << r.out;
        }
    }
}

// The built-in plugins reach the running game through the plugin interface: a package in the
// mods folder names each, the plugin reads the package's options and hands them to the frontend,
// and what it chose shows in the session: load acceleration, the disc speed the drive is given,
// geometry and texture correction still on when the renderer is set up after the launch, and the
// bezel's artwork (the resource the player picked for its feature, or a note that none was).
// Without the packages none of it appears.
TEST_F(Program, ModPackagesSwitchTheBuiltInPluginsOnInTheRunningGame) {
    const fs::path iso = high_reader_game("Plug", "SLUS-00003");
    ASSERT_FALSE(iso.empty());
    const std::string disc_sha = sha256_hex(iso);
    // One package per plugin; each option is a choice whose default is the value under test.
    const struct {
        const char* package;
        const char* feature;
        const char* plugin;
        const char* option; // "id=value", or a declaration of its own
        const char* line;   // what the running program prints because of it
    } plugins[] = {
        {"psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", "multiplier=8",
         "corvane: mod selected 8x load acceleration (0 release frames)\n"},
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", "multiplier=16",
         "corvane: disc speed divisor=16 (applied post-BIOS"},
        {"psx.enhancement.pgxp", "pgxp", "psx.pgxp", "cpu_mode=true",
         "corvane: geometry correction on, perspective texturing on"},
        {"psx.bezel.frames", "frame", "psx.bezel",
         "[[resource]]\nfeature = \"frame\"\nid = \"artwork\"\nlabel = \"Art\"\n\n",
         "corvane: bezel artwork enabled with no image selected\n"},
    };
    write_file("frame.png", "not decoded before the window opens");
    const std::string artwork = (dir() / "frame.png").string();
    const struct {
        const char* name;
        bool with_mods;
        bool artwork_picked;
    } runs[] = {{"without mods", false, false},
                {"with the packages", true, false},
                {"with the bezel's artwork picked", true, true}};
    for (const auto& run_case : runs) {
        SCOPED_TRACE(run_case.name);
        const bool with_mods = run_case.with_mods;
        fs::remove_all(exe_dir() / "mods");
        if (with_mods) {
            std::string state = "format_version = 2\n";
            for (const auto& p : plugins) {
                std::string manifest = std::string("format_version = 5\nid = \"") + p.package +
                                       "\"\nversion = \"1.0.0\"\nname = \"P\"\n\n[[target]]\n"
                                       "game_id = \"*\"\ndisc_sha256 = \"" +
                                       disc_sha + "\"\n\n[[feature]]\nid = \"" + p.feature +
                                       "\"\nname = \"F\"\ndefault_enabled = true\n\n";
                const std::string option = p.option;
                if (option.rfind("[[", 0) == 0) {
                    manifest += option;
                } else if (!option.empty()) {
                    const std::string id = option.substr(0, option.find('='));
                    const std::string value = option.substr(option.find('=') + 1);
                    manifest += "[[option]]\nfeature = \"" + std::string(p.feature) +
                                "\"\nid = \"" + id +
                                "\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"" + value +
                                "\"\nchoice = [{ value = \"" + value + "\", label = \"V\" }]\n\n";
                }
                manifest += "[[plugin]]\nfeature = \"" + std::string(p.feature) + "\"\nid = \"" +
                            p.plugin + "\"\n";
                fs::create_directories(exe_dir() / "mods/packages" / p.package / "1.0.0");
                write_file(std::string("bin/mods/packages/") + p.package + "/1.0.0/manifest.toml",
                           manifest);
                state += std::string("\n[[package]]\nid = \"") + p.package + "\"\nenabled = true\n";
            }
            if (run_case.artwork_picked)
                state += "\n[[feature]]\npackage_id = \"psx.bezel.frames\"\nid = \"frame\"\n"
                         "enabled = true\n\n[feature.resources]\nartwork = \"" +
                         artwork + "\"\n";
            write_file("bin/mods/state.toml", state);
        }
        const ProgramResult r = run({"--no-launcher", "--renderer", "software", "--disc",
                                     iso.string(), "--memcard-dir", (dir() / "cards").string()},
                                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "cannot launch with selected mods")) << r.err;
        for (const auto& p : plugins) {
            SCOPED_TRACE(p.plugin);
            const bool bezel = std::string(p.plugin) == "psx.bezel";
            EXPECT_EQ(contains(r.out, p.line), with_mods && !(bezel && run_case.artwork_picked))
                << r.out;
        }
        EXPECT_EQ(contains(r.out, "corvane: mod selected bezel artwork " + artwork + "\n"),
                  run_case.artwork_picked)
            << r.out << r.err;
    }
}

// The project's translation tables load at start-up and the running program's dispatches reach
// the translator, as the debug command "xlate" shows; a table made malformed while the game
// runs is refused by "reload" with an error and leaves translation off, while a malformed table
// at start-up ends the start with status 1.
TEST_F(Program, TranslationTablesLoadAtStartUpAndReloadSafely) {
    const fs::path iso = high_reader_game("Words", "SLUS-00004");
    ASSERT_FALSE(iso.empty());
    write_file("bin/translations/menu.toml", "[[entry]]\nsrc_hex = \"8340834183428343\"\n"
                                             "en = \"Start\"\n");
    const std::vector<std::string> args{"--headless",
                                        "--renderer",
                                        "software",
                                        "--disc",
                                        iso.string(),
                                        "--memcard-dir",
                                        (dir() / "cards").string()};
    const int port = free_loopback_port();
    ASSERT_NE(port, 0);
    const pid_t pid = start(args, {"PSX_EXIT_HALT=1", "PSX_DEBUG_PORT=" + std::to_string(port)});
    bool halted = false;
    for (int i = 0; i < 1200 && !halted; ++i) {
        halted = contains(read_file_bytes(dir() / "stderr.txt"), "emulation halted");
        if (!halted) usleep(50000);
    }
    ASSERT_TRUE(halted) << read_file_bytes(dir() / "stderr.txt");
    const auto ask = [&](const std::string& line) {
        const std::string reply = loopback_request(port, line + "\n");
        write_file("reply.json", reply.substr(0, reply.find('\n')));
        return reply;
    };
    std::string stats = ask(R"({"id":1,"cmd":"xlate"})");
    EXPECT_EQ(python_json(dir() / "reply.json",
                          "(d['ok'], d['xlate']['apply'], d['xlate']['table_entries'], "
                          "d['xlate']['calls'] > 0)"),
              "(True, True, 1, True)\n")
        << stats;
    write_file("bin/translations/broken.toml", "msg_sep = 1\nentry = [7]\n");
    ask(R"({"id":2,"cmd":"xlate","sub":"reload"})");
    EXPECT_EQ(python_json(dir() / "reply.json", "(d['id'], d['ok'], 'broken.toml' in d['error'])"),
              "(2, False, True)\n");
    ask(R"({"id":3,"cmd":"xlate","sub":"stats"})");
    EXPECT_EQ(python_json(dir() / "reply.json", "(d['ok'], d['xlate']['apply'])"),
              "(True, False)\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(contains(read_file_bytes(dir() / "stderr.txt"),
                         "[xlate] translation off: malformed table "))
        << read_file_bytes(dir() / "stderr.txt");

    const ProgramResult r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "broken.toml")) << r.err;
}

} // namespace
