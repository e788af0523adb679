// The real corvane program, started as a user would: a private copy of it sits in a fresh
// folder, so the files it keeps beside itself (settings.toml and friends) are the test's own.
#include "tests/frontend/sine_measure.h"
#include "tests/support/temp_dir.h"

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

struct ProgramRun {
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
    ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        const fs::path out_file = dir() / "stdout.txt", err_file = dir() / "stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir((dir() / "work").c_str()) != 0) _exit(127);
            const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0) _exit(127);
            dup2(out, 1);
            dup2(err, 2);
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
        ProgramRun r;
        int wstatus = 0;
        EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
        if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(out_file);
        r.err = read_file_bytes(err_file);
        return r;
    }

    fs::path exe_dir() const { return dir() / "bin"; }

    // The BIOS the program ships, beside the private copy as a build leaves it.
    void ship_bundled_bios() {
        fs::create_directories(exe_dir() / "bios");
        fs::copy_file(bundled_image(), exe_dir() / "bios/openbios.bin",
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
        const ProgramRun r = run({help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: corvane", 0), 0u) << r.out;
        EXPECT_TRUE(contains(r.out, "--memcard-dir"));
        EXPECT_FALSE(contains(r.err, "usage:"));
    }
}

TEST_F(Program, BadCommandLinesGiveTheErrorAndUsageOnStandardError) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--frobnicate"}, "corvane: unknown option --frobnicate\n"},
        {{"--headless", "-v"}, "corvane: unknown option -v\n"},
        {{"--bios"}, "corvane: option --bios needs a value\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.args);
        EXPECT_NE(r.status, 0) << c.error;
        EXPECT_NE(r.status, -1) << c.error;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_TRUE(contains(r.err, "usage: corvane")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Program, AProjectFileThatFailsToLoadEndsWithStatusOne) {
    write_file("work/bad.toml", "[game]\nname = \"Broken\"\nload_address = \n");
    ProgramRun r = run({"--game", "bad.toml", "--headless"});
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
    const ProgramRun r = run({"--headless"});
    EXPECT_TRUE(contains(r.out, "corvane: loaded game config " +
                                    (exe_dir() / "game.toml").string() + " (Beside, SLUS-00002)\n"))
        << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "corvane: overlay_region_floor = 0x98000 (game text end)\n"));
}

TEST_F(Program, WithoutAnythingDefaultsApplyAndStartUpRunsToItsEnd) {
    const ProgramRun r = run({});
    EXPECT_EQ(r.err.rfind("corvane: main() entered\n", 0), 0u) << r.err;
    EXPECT_FALSE(contains(r.out, "loaded game config"));
    EXPECT_TRUE(contains(r.err, "start-up done")) << r.err;
    // The private copy of the program has no BIOS image beside it.
    EXPECT_TRUE(contains(r.err, "Bundled BIOS Missing: This build ships its own BIOS (TESTBIOS), "
                                "but the bundled image is missing or does not match.\n\nExpected "
                                "next to the executable:\nbios/openbios.bin\n\nReinstall or "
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
        const ProgramRun r = run(c.args, env);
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
        const ProgramRun r = run(args);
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

TEST_F(Program, MemcardDirIsCreatedBelowTheProgramOrEndsTheStart) {
    ProgramRun r = run({"--headless", "--memcard-dir", "cards/one"});
    EXPECT_TRUE(fs::is_directory(exe_dir() / "cards/one"));
    EXPECT_TRUE(contains(r.out, "corvane: CLI writable-state directory = " +
                                    (exe_dir() / "cards/one").string() + "\n"))
        << r.out;

    write_file("bin/blocker", "a file where a folder should be");
    r = run({"--headless", "--memcard-dir", "blocker/cards"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "corvane: cannot create --memcard-dir " +
                                    (exe_dir() / "blocker/cards").string() + ": "))
        << r.err;
    EXPECT_FALSE(contains(r.err, "start-up done"));
}

// The whole main job on the bundled BIOS: the start-up lines in order, the guest run to its end,
// the exit trace and the memory cards.
TEST_F(Program, BundledBiosRunsToItsEndAndShutsDownCleanly) {
    ship_bundled_bios();
    const fs::path cards = dir() / "cards";
    const ProgramRun r =
        run({"--headless", "--renderer", "software", "--memcard-dir", cards.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string lines[] = {
        "corvane runtime: loading BIOS from " + (exe_dir() / "bios/openbios.bin").string() + "\n",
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
    const fs::path trace = dir() / "work/psx_cps_exit_trace.json";
    EXPECT_EQ(python_json(trace, "sorted(d.keys())"),
              "['final_pc', 'final_ra', 'final_sp', 'fntrace_seq', 'stack', 'tail']\n");
    EXPECT_EQ(python_json(trace, "d['final_pc'], d['fntrace_seq'], d['tail']"),
              "0x00000000 0 []\n");
    // Forty stack words, four bytes apart, from 64 bytes below sp (rounded down to a word).
    EXPECT_EQ(python_json(trace, "[int(e['addr'],16)-((int(d['final_sp'],16)&~3)-64) for e in "
                                 "d['stack']] == list(range(0,160,4)), all(len(e['val'])==10 "
                                 "for e in d['stack'])"),
              "True True\n");
}

TEST_F(Program, TheDemosToneReachesTheAudioDeviceAtItsPitch) {
    // A run with a front end opens the audio device beside its window (on SDL's dummy video
    // driver here); SDL's disk driver writes what the device plays into a file at the device's
    // rate.
    ship_bundled_bios();
    const fs::path capture = dir() / "device.raw";
    const std::string file_env = "SDL_DISKAUDIOFILE=" + capture.string();
    // The demo has to keep up with the device in real time; on a machine busy with other test
    // programs it can fall behind and leave gaps. Such a run measures too few windows and is
    // run again; the pitch of every measured window is still checked.
    double freq = 0;
    int windows = 0, peak = 0;
    std::string report;
    for (int attempt = 0; attempt < 3 && windows < 8; ++attempt) {
        const ProgramRun r = run({"--no-launcher", "--renderer", "software", "--memcard-dir",
                                  (dir() / "cards").string()},
                                 {"SDL_AUDIODRIVER=disk", file_env, "SDL_VIDEODRIVER=dummy"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "corvane: present cadence: wall-clock pacer")) << r.out;
        // The demo's voice plays one 28-sample period per 44,100 Hz sample clock: 1,575 Hz. The
        // tone is measured in stretches without a gap; the drift controller may stretch the
        // pitch by up to 0.5 %.
        report = command_output(std::string(CORVANE_PYTHON) + " " + CORVANE_FRONTEND_TESTS +
                                "/check_tone.py " + capture.string() + " 44100");
        ASSERT_EQ(
            std::sscanf(report.c_str(), "freq=%lf windows=%d peak=%d", &freq, &windows, &peak), 3)
            << report;
    }
    EXPECT_GE(windows, 8) << report; // at least about 0.4 s of steady tone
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
        const ProgramRun r = run({"--headless", "--bios", (exe_dir() / c.name).string()});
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

// "bios.cfg" and "disc.cfg" name the files of the last session; a first line ending in CR-LF is
// read without the carriage return.
TEST_F(Program, CachedBiosAndDiscPathsAreReadBack) {
    write_project_without_builtin_bios();
    write_file("bin/mine.bin", read_file_bytes(bundled_image()));
    write_file("bin/bios.cfg", (exe_dir() / "mine.bin").string() + "\r\nignored\n");
    ProgramRun r = run({"--headless", "--memcard-dir", (dir() / "cards").string()});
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
        const ProgramRun r = run({"--headless", "--disc", disc.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "Disc Image Not Found: ")) << r.err;
        EXPECT_TRUE(contains(r.err, "\n\nSelected path:\n" + disc.string() + "\n")) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
    }
}

// A stop signal during the run ends it through the normal shutdown: the exit trace is written,
// the memory cards are flushed and the status is 0.
TEST_F(Program, StopSignalsEndTheRunThroughTheNormalShutdown) {
    ship_bundled_bios();
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        const fs::path cards = dir() / "cards", trace = dir() / "work/psx_cps_exit_trace.json";
        fs::remove_all(cards);
        fs::remove(trace);
        const fs::path out_file = dir() / "stdout.txt";
        fs::remove(out_file); // what the last run printed must not count for this one
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir((dir() / "work").c_str()) != 0) _exit(127);
            const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("/dev/null", O_WRONLY);
            if (out < 0 || err < 0) _exit(127);
            dup2(out, 1);
            dup2(err, 2);
            const std::string exe = (exe_dir() / "corvane").string(), dir_arg = cards.string();
            execl(exe.c_str(), exe.c_str(), "--headless", "--memcard-dir", dir_arg.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Signalled once the guest runs, well before the demo's three guest seconds are over.
        for (int i = 0; i < 500 && !contains(read_file_bytes(out_file), "executing from"); i++)
            usleep(10000);
        ASSERT_TRUE(contains(read_file_bytes(out_file), "executing from"));
        usleep(100000);
        kill(pid, signo);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0);
        EXPECT_FALSE(contains(read_file_bytes(out_file), "execution completed"));
        EXPECT_EQ(python_json(trace, "sorted(d.keys())"),
                  "['final_pc', 'final_ra', 'final_sp', 'fntrace_seq', 'stack', 'tail']\n");
        EXPECT_EQ(python_json(dir() / "work/psx_last_run_report.json", "d['exit_origin']"),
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
        const ProgramRun r = run(args);
        EXPECT_TRUE(contains(r.out, c.line)) << r.out << r.err;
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
        const ProgramRun r = run({"--headless", "--renderer", "software", "--disc", iso,
                                  "--memcard-dir", (dir() / "cards").string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "corvane runtime: execution completed, PC=0x00000000\n"))
            << r.out;
        EXPECT_FALSE(contains(r.err, "FATAL")) << r.err;
        EXPECT_FALSE(contains(r.out + r.err, "gave up")) << r.out << r.err;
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
    const ProgramRun r = run({"--headless", "--renderer", "software", "--disc", iso,
                              "--memcard-dir", (dir() / "cards").string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    char line[128];
    std::snprintf(line, sizeof line,
                  "interpreter gave up at 0x%08X, instruction 0x%08X: call in delay slot", kAt + 8,
                  jal_word);
    EXPECT_TRUE(contains(r.out, line)) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "execution completed")) << r.out;
}

} // namespace
