// The launcher as a player meets it, in the real program on a private virtual display: every
// refusal shows where the player is, the window fits the display, and each character of the
// launcher's texts has a glyph. Pictures are the launcher's own frame captures; files it writes
// are read back; a fake zenity on PATH answers the file pickers as a player would.
#include "tests/frontend/child_output.h"
#include "tests/frontend/program_window.h"
#include "tests/launcher/hello_disc.h"
#include "tests/support/golden_image.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

struct Picture {
    std::vector<uint8_t> rgb; // packed RGB, row 0 on top
    int w = 0, h = 0;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// PLAY in the 1100 x 880 window; the memory card 1 panel's Browse and New buttons.
constexpr const char* kPlayClick = "click:970,818";
constexpr const char* kBrowseCard1 = "click:524,686";
constexpr const char* kNewCard1 = "click:589,686";

class LauncherRefusals : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        exe_ = private_program_copy(dir());
        fs::create_directories(dir() / "work");
        fs::create_directories(dir() / "fakebin");
    }

    bool display(const char* screen = "1280x1024x24") {
        std::string why;
        const bool ok = display_.start(&why, screen);
        EXPECT_TRUE(ok) << why;
        return ok;
    }

    // A disc of our own hello program.
    fs::path make_disc() { return make_hello_disc(dir()); }

    // The file pickers answer with `path`, as zenity does when the player picks it.
    void picker_answers(const fs::path& path) {
        write_file("fakebin/zenity", "#!/bin/sh\necho '" + path.string() + "'\n");
        chmod((dir() / "fakebin/zenity").c_str(), 0755);
    }

    // Starts the program in "work"; finish() waits for it.
    pid_t start(const std::vector<std::string>& args, const std::string& script) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", dir() / "stdout.txt", dir() / "stderr.txt"))
                _exit(127);
            for (const char* name : {"WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                                     "ZOR_SCRIPT", "ZOR_SMOKE_FRAMES"})
                unsetenv(name);
            if (!script.empty()) setenv("ZOR_SCRIPT", script.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const char* path = std::getenv("PATH");
            const std::string with_fake =
                (dir() / "fakebin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
            setenv("PATH", with_fake.c_str(), 1);
            std::vector<std::string> argv{exe_.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            exec_program(argv);
        }
        EXPECT_GT(pid, 0);
        running_ = pid;
        return pid;
    }

    ProgramRun finish(pid_t pid) {
        ProgramRun r;
        const int wstatus = wait_status_or_fail(pid, "corvane with its launcher");
        running_ = -1;
        if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(dir() / "stdout.txt");
        r.err = read_file_bytes(dir() / "stderr.txt");
        return r;
    }

    ProgramRun run(const std::vector<std::string>& args, const std::string& script) {
        return finish(start(args, script));
    }

    void TearDown() override {
        if (running_ > 0) {
            kill(running_, SIGKILL);
            waitpid(running_, nullptr, 0);
        }
        TempDirTest::TearDown();
    }

    // Waits for the program's warning box titled `title`, keeps its picture as `png` and
    // answers it with Return as a player would; false when no such box came. SDL keeps the box's
    // window to itself, so the program cannot name it: the box is found among the display's
    // top-level windows (it has no parent, and no window manager reparents it here), never by a
    // walk through every window of the display.
    bool answer_box(const std::string& title, const std::string& png) {
        std::string id;
        wait_for(
            [&] {
                // SDL names the box in UTF-8 only, which xdotool's name search passes over. A
                // listing cut short by a window closing meanwhile is simply read again.
                id = shell_output("xwininfo -root -children 2>/dev/null | grep -F '\"" + title +
                                  "\": ' | tail -n 1 | awk '{print $1}'");
                return !id.empty();
            },
            120);
        if (id.empty()) return false;
        desktop_tool("timeout -k 5 30 import -window " + id + " png:" + (dir() / png).string() +
                     " 2>/dev/null");
        std::string why;
        const bool answered = desktop_tool("xdotool key --window " + id + " Return", &why, 1);
        EXPECT_TRUE(answered) << why;
        return answered;
    }

    // Starts the program, answers the box `title` (its picture in `png`) and waits for the end.
    // A box that never shows kills the program: a box left unanswered would hold it for good.
    ProgramRun run_answering(const std::vector<std::string>& args, const std::string& script,
                             const std::string& title, const std::string& png, bool* shown) {
        const pid_t pid = start(args, script);
        *shown = answer_box(title, png);
        if (!*shown) kill(pid, SIGKILL);
        return finish(pid);
    }

    static std::string shell_output(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p) != nullptr)
                out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    Picture picture(const std::string& name) const {
        Picture s;
        if (!load_png_rgb(dir() / name, &s.rgb, &s.w, &s.h)) s = Picture{};
        return s;
    }

    // The share of two same-sized pictures' pixels with a channel that differs by more than a
    // little; -1 when either is missing or their sizes differ.
    static double changed(const Picture& a, const Picture& b) {
        if (a.w == 0 || a.w != b.w || a.h != b.h) return -1;
        size_t n = 0;
        for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
            bool off = false;
            for (int c = 0; c < 3; c++)
                off |= std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24;
            n += off;
        }
        return double(n) / (double(a.w) * a.h);
    }

    std::string shot(const std::string& name) { return "shot:" + (dir() / name).string(); }

    // Python's tomllib reads bin/settings.toml and prints the expression's value.
    std::string settings_value(const std::string& expression) {
        write_file("check.py", "import tomllib, sys\nd = tomllib.load(open(sys.argv[1], 'rb'))\n"
                               "print(" +
                                   expression + ")\n");
        const std::string cmd = std::string(CORVANE_PYTHON) + " " + (dir() / "check.py").string() +
                                " " + (dir() / "bin/settings.toml").string() + " > " +
                                (dir() / "python.txt").string() + " 2>&1";
        std::system(cmd.c_str());
        return read_file_bytes(dir() / "python.txt");
    }

    // What a run may have left: temporaries of unfinished writes anywhere in the program's
    // folder, and processes still running the program.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir() / "bin"))
            if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
        const std::string procs = shell_output("pgrep -f '^" + exe_.string() + "' 2>/dev/null");
        if (!procs.empty()) found.push_back("process " + procs);
        return found;
    }

    ScopedEnv display_env_{"DISPLAY", nullptr}; // restored after the server has gone
    VirtualDisplay display_;
    fs::path exe_;
    pid_t running_ = -1;
};

// An installed package whose feature is on but which needs a package that is not there: the
// mods check refuses PLAY. The dashboard shows the refusal with its reason, and "Open Mods"
// leads to the Mods view; the game never starts.
TEST_F(LauncherRefusals, PlayRefusedByTheModsCheckShowsWhyOnTheDashboardAndLeadsToMods) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    write_file("bin/mods/packages/t.needy/1.0.0/manifest.toml",
               "format_version = 5\nid = \"t.needy\"\nversion = \"1.0.0\"\nname = \"Needy "
               "Pack\"\n\n[[target]]\ngame_id = \"*\"\n\n[[dependency]]\nid = \"t.base\"\n"
               "version = \"*\"\n\n[[feature]]\nid = \"run\"\nname = \"Run Faster\"\n"
               "default_enabled = true\n");
    // "Open Mods" is the dialog's first button.
    const ProgramRun r =
        run({"--launcher", "--renderer", "software", "--disc", iso.string()},
            "wait:3;" + shot("before.png") + ";" + kPlayClick + ";wait:5;" + shot("refused.png") +
                ";click:386,525;wait:5;" + shot("to_mods.png") +
                ";view:dashboard;wait:3;view:mods;wait:5;" + shot("mods.png") + ";quit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "execution completed")) << r.out;
    EXPECT_TRUE(has(r.err, "launcher: PLAY Was Refused: ")) << r.err;
    EXPECT_TRUE(has(r.err, "t.needy requires enabled package t.base")) << r.err;
    // The refusal dims the whole dashboard under its dialog.
    EXPECT_GT(changed(picture("before.png"), picture("refused.png")), 0.5);
    // After "Open Mods" the window shows the Mods view, as choosing it directly does.
    EXPECT_GE(changed(picture("to_mods.png"), picture("mods.png")), 0.0);
    EXPECT_LT(changed(picture("to_mods.png"), picture("mods.png")), 0.02);
    EXPECT_GT(changed(picture("before.png"), picture("to_mods.png")), 0.05);
}

// "New" onto a file that is already there asks on the screen before anything is replaced;
// Escape is "Cancel" there, and the file keeps its bytes.
TEST_F(LauncherRefusals, ANewMemoryCardOntoAnExistingFileAsksFirstAndEscapeKeepsTheFile) {
    ASSERT_TRUE(display());
    const std::string kept(1000, 'k');
    write_file("taken.mcd", kept);
    picker_answers(dir() / "taken.mcd");
    const ProgramRun r =
        run({"--launcher", "--disc", make_disc().string()},
            "wait:3;" + shot("before.png") + ";" + kNewCard1 + ";wait:5;" + shot("after.png") +
                ";key:escape;wait:3;" + shot("closed.png") + ";quit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(changed(picture("before.png"), picture("after.png")), 0.5);
    // Escape closes the dialog and the dashboard is as it was.
    EXPECT_GE(changed(picture("before.png"), picture("closed.png")), 0.0);
    EXPECT_LT(changed(picture("before.png"), picture("closed.png")), 0.02);
    EXPECT_EQ(read_file_bytes(dir() / "taken.mcd"), kept);
}

// A 1,000-byte file picked as memory card 1 is not a card: a warning shows and the slot keeps
// its card (Escape), unless the player insists ("Use Anyway"). PLAY then saves whichever card
// the slot holds; the game runs without the insisted one, which a box says before it starts.
TEST_F(LauncherRefusals, AFileThatIsNotAMemoryCardIsUsedOnlyWhenThePlayerInsists) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    write_file("odd.mcd", std::string(1000, 'x'));
    picker_answers(dir() / "odd.mcd");
    const std::vector<std::string> args{"--launcher", "--renderer", "software", "--disc",
                                        iso.string()};
    const std::string card1 = "d['memcard']['card1']";

    const ProgramRun declined =
        run(args, "wait:3;" + shot("before.png") + ";" + kBrowseCard1 + ";wait:5;" +
                      shot("warned.png") + ";key:escape;wait:3;" + kPlayClick + ";wait:200");
    ASSERT_EQ(declined.status, 0) << declined.err;
    EXPECT_TRUE(has(declined.err, "launcher: Not a Memory Card: \"odd.mcd\" is not a memory card"))
        << declined.err;
    EXPECT_GT(changed(picture("before.png"), picture("warned.png")), 0.5);
    EXPECT_TRUE(has(declined.out, "execution completed")) << declined.out;
    EXPECT_EQ(settings_value(card1 + ".endswith('odd.mcd')"), "False\n");

    bool told = false;
    const ProgramRun insisted =
        run_answering(args,
                      "wait:3;" + std::string(kBrowseCard1) + ";wait:5;click:386,543;wait:3;" +
                          kPlayClick + ";wait:200",
                      "Memory Card Left Out", "left_out.png", &told);
    EXPECT_TRUE(told) << insisted.err;
    ASSERT_EQ(insisted.status, 0) << insisted.err;
    EXPECT_TRUE(has(insisted.out, "execution completed")) << insisted.out;
    EXPECT_EQ(settings_value(card1 + ".endswith('odd.mcd')"), "True\n") << insisted.err;
    EXPECT_EQ(read_file_bytes(dir() / "odd.mcd").size(), 1000u);
}

// A display of 1280 x 800: the window, 1100 x 880 where there is room, is no taller than the
// display and lies wholly on it, its header at the top; the body scrolls and PLAY is still in
// the footer.
TEST_F(LauncherRefusals, TheWindowFitsASmallDisplayWithItsHeaderAndPlayOnScreen) {
    ASSERT_TRUE(display("1280x800x24"));
    const fs::path geometry = dir() / "geometry.txt";
    const ProgramRun r =
        run({"--launcher", "--disc", make_disc().string()},
            "wait:3;geometry:" + geometry.string() + ";" + shot("small.png") + ";quit");
    ASSERT_EQ(r.status, 0) << r.err;
    int x = -1, y = -1, w = 0, h = 0, ax = 0, ay = 0, aw = 0, ah = 0;
    ASSERT_EQ(std::sscanf(read_file_bytes(geometry).c_str(), "%d %d %d %d %d %d %d %d", &x, &y, &w,
                          &h, &ax, &ay, &aw, &ah),
              8)
        << r.err;
    EXPECT_EQ(aw, 1280);
    EXPECT_EQ(ah, 800);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 800);
    EXPECT_GE(x, ax);
    EXPECT_GE(y, ay);
    EXPECT_LE(x + w, ax + aw);
    EXPECT_LE(y + h, ay + ah);
    const Picture s = picture("small.png");
    ASSERT_EQ(s.w, 1100);
    ASSERT_EQ(s.h, 800);
    // PLAY's body in the psx accent, 62 rows above the window's bottom as in a tall window.
    const uint8_t* p = s.at(880, s.h - 62);
    EXPECT_GT(p[2], 200);
    EXPECT_GT(p[2], p[0] + 120);
}

// The glyphs the running launcher's font has, against every character of every string literal
// of the launcher's sources (read by Python): none falls back to the font's "?".
TEST_F(LauncherRefusals, EveryCharacterOfTheLaunchersTextsHasAGlyphInItsFont) {
    ASSERT_TRUE(display());
    const fs::path glyphs = dir() / "glyphs.txt";
    const ProgramRun r = run({"--launcher", "--disc", make_disc().string()},
                             "wait:3;glyphs:" + glyphs.string() + ";quit");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(glyphs)) << r.err;
    const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                            "/tests/launcher/check_launcher_glyphs.py " + CORVANE_SOURCE_DIR + " " +
                            glyphs.string() + " > " + (dir() / "check.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file_bytes(dir() / "check.txt"), "ok\n");
    // The two the issue names, drawn as themselves.
    const std::string ranges = read_file_bytes(glyphs);
    for (const unsigned cp : {0x2026u, 0x2014u}) {
        bool found = false;
        for (size_t pos = 0; pos < ranges.size();) {
            unsigned a = 0, b = 0;
            if (std::sscanf(ranges.c_str() + pos, "%x %x", &a, &b) == 2 && a <= cp && cp <= b)
                found = true;
            const size_t next = ranges.find('\n', pos);
            pos = next == std::string::npos ? ranges.size() : next + 1;
        }
        EXPECT_TRUE(found) << std::hex << cp;
    }
}

// A PLAY whose choices cannot be kept (directories stand where settings.toml, bios.cfg and
// disc.cfg go): one warning box on the screen names the three files, the session goes on with
// the choices, and nothing is left half-written.
TEST_F(LauncherRefusals, ChoicesThatCannotBeSavedAreShownInAWarningBoxAndTheGameStillRuns) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    // The start-up reads the folder named settings.toml as a broken settings file and would move
    // it aside; the names it moves broken files to are taken as well, so it stays.
    for (const char* name :
         {"settings.toml", "bios.cfg", "disc.cfg", "settings.toml.bad", "settings.toml.bad.1",
          "settings.toml.bad.2", "settings.toml.bad.3", "settings.toml.bad.4"})
        fs::create_directories(dir() / "bin" / name / "taken");
    const pid_t pid = start({"--launcher", "--renderer", "software", "--disc", iso.string()},
                            "wait:3;" + std::string(kPlayClick) + ";wait:200");
    // The folder standing in for settings.toml is first read as a settings file.
    const bool ignored = answer_box("Settings file ignored", "ignored.png");
    const bool shown = ignored && answer_box("Choices Not Saved", "box.png");
    EXPECT_TRUE(ignored);
    if (!shown) kill(pid, SIGKILL); // a box left unanswered would hold the program for good
    const ProgramRun r = finish(pid);
    EXPECT_TRUE(shown) << r.err;
    EXPECT_GT(picture("box.png").w, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "execution completed")) << r.out;
    const size_t at = r.err.find("Choices Not Saved: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    for (const char* name : {"settings.toml", "bios.cfg", "disc.cfg"}) {
        EXPECT_NE(r.err.find((dir() / "bin" / name).string(), at), std::string::npos) << name;
        EXPECT_TRUE(fs::is_directory(dir() / "bin" / name / "taken")) << name;
    }
    for (const auto& entry : fs::directory_iterator(dir() / "bin"))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A cue sheet naming no file fails the disc check (a warning the player answers) and then
// cannot be mounted: the second box says what the check found instead of "found and
// verified".
TEST_F(LauncherRefusals, AnUnmountableDiscThatFailedItsCheckIsNotCalledVerified) {
    ASSERT_TRUE(display());
    write_file("broken.cue", "garbage\n");
    const pid_t pid = start(
        {"--no-launcher", "--renderer", "software", "--disc", (dir() / "broken.cue").string()}, "");
    const bool warned = answer_box("Disc Image Warning", "warning.png");
    const bool refused = warned && answer_box("Disc Could Not Be Mounted", "mount.png");
    if (!refused) kill(pid, SIGKILL);
    const ProgramRun r = finish(pid);
    EXPECT_TRUE(warned) << r.err;
    EXPECT_TRUE(refused) << r.err;
    EXPECT_EQ(r.status, 1);
    const size_t at = r.err.find("Disc Could Not Be Mounted: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string text = r.err.substr(at);
    EXPECT_FALSE(has(text, "found and verified")) << text;
    EXPECT_TRUE(has(text, "The disc image was found, but it did not pass verification: no disc "
                          "header was found in it."))
        << text;
    EXPECT_TRUE(has(text, "\n\nVerification: No ISO9660 CD001 header")) << text;
}

// A disc the BIOS could not start is refused in a box the player sees, not only on standard
// error: a SYSTEM.CNF naming a file the disc lacks, and a disc with nothing to boot.
TEST_F(LauncherRefusals, ADiscThatCannotStartIsRefusedInABox) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    const struct {
        const char* file;     // replaces HELLO.EXE on the disc
        const char* expected; // in the box's text
    } cases[] = {{"OTHER.EXE", "The disc's SYSTEM.CNF boots HELLO.EXE, which is not on the disc"},
                 {"", "The disc holds no program to start"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        fs::remove(dir() / "root/HELLO.EXE");
        if (*c.file)
            write_file(std::string("root/") + c.file, "not a program");
        else
            fs::remove(dir() / "root/SYSTEM.CNF");
        ASSERT_EQ(std::system(("genisoimage -quiet -o " + iso.string() + " -V HELLO " +
                               (dir() / "root").string())
                                  .c_str()),
                  0);
        bool shown = false;
        const ProgramRun r =
            run_answering({"--no-launcher", "--renderer", "software", "--disc", iso.string()}, "",
                          "Disc Cannot Start", "cannot.png", &shown);
        EXPECT_TRUE(shown) << r.err;
        EXPECT_GT(picture("cannot.png").w, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, c.expected)) << r.err;
        EXPECT_FALSE(has(r.out, "execution completed")) << r.out;
    }
}

// A mods store whose file does not read leaves the game without mods: a box says so before the
// game starts, the game runs, and the file stays as the player left it.
TEST_F(LauncherRefusals, AModsStoreThatDoesNotReadIsToldInABoxAndKept) {
    ASSERT_TRUE(display());
    const std::string broken = "format_version = 2\n[[package]\n";
    fs::create_directories(dir() / "bin/mods");
    write_file("bin/mods/state.toml", broken);
    bool shown = false;
    const ProgramRun r = run_answering({"--no-launcher", "--renderer", "software"}, "",
                                       "Mods Unavailable", "mods.png", &shown);
    EXPECT_TRUE(shown) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "execution completed")) << r.out;
    EXPECT_TRUE(has(r.err, "corvane: mods unavailable: ")) << r.err;
    EXPECT_EQ(read_file_bytes(dir() / "bin/mods/state.toml"), broken);
}

// The window's close button in each view, and with a dialog open: the launcher ends as closed,
// writes none of the player's files, leaves no temporary and no process. A picture asked for
// after the close is never taken: the close itself ended the run.
TEST_F(LauncherRefusals, ClosingTheWindowInEveryViewAndDialogEndsCleanlyAndWritesNothing) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    const std::string skip_dialog = "click:40,818", disc_browser = "click:223,636";
    for (const std::string& before : {std::string("view:dashboard"), std::string("view:settings"),
                                      std::string("view:controller"), std::string("view:mods"),
                                      std::string("view:assist_tools"), std::string("view:credits"),
                                      skip_dialog, disc_browser}) {
        SCOPED_TRACE(before);
        const fs::path late = dir() / "late.png";
        const ProgramRun r =
            run({"--launcher", "--disc", iso.string()},
                "wait:3;" + before + ";wait:4;close;wait:60;shot:" + late.string() + ";quit");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "corvane: launcher closed; exiting.\n")) << r.out;
        EXPECT_FALSE(fs::exists(late));
        for (const char* name : {"settings.toml", "bios.cfg", "disc.cfg"})
            EXPECT_FALSE(fs::exists(dir() / "bin" / name)) << name;
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
}

// Escape in a dialog is its Cancel: the skip-launcher question and the disc browser close and
// the dashboard is as before; PLAY then starts the game with the launcher still on for the next
// start. (The refusal dialogs' Escape is shown with the memory card above.)
TEST_F(LauncherRefusals, EscapeInADialogCancelsItAndPlayStillSavesTheUnchangedChoice) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    const ProgramRun r =
        run({"--launcher", "--renderer", "software", "--disc", iso.string()},
            "wait:3;" + shot("before.png") + ";click:40,818;wait:4;" + shot("skip.png") +
                ";key:escape;wait:4;" + shot("skip_escaped.png") + ";click:223,636;wait:4;" +
                shot("browser.png") + ";key:escape;wait:4;" + shot("browser_escaped.png") + ";" +
                kPlayClick + ";wait:200");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "execution completed")) << r.out;
    for (const char* open : {"skip.png", "browser.png"})
        EXPECT_GT(changed(picture("before.png"), picture(open)), 0.5) << open;
    for (const char* closed : {"skip_escaped.png", "browser_escaped.png"}) {
        EXPECT_GE(changed(picture("before.png"), picture(closed)), 0.0) << closed;
        EXPECT_LT(changed(picture("before.png"), picture(closed)), 0.02) << closed;
    }
    EXPECT_EQ(settings_value("d.get('launcher', {}).get('skip_launcher', False)"), "False\n");
    EXPECT_EQ(settings_value("d['disc']['path'].endswith('disc.iso')"), "True\n");
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// A second start while the first launcher is open: the second plays its session to the end,
// then the first does. Both end well, the saved settings read back whole, both memory cards
// are still whole cards, and no temporary or process is left.
TEST_F(LauncherRefusals, ASecondStartWhileTheLauncherRunsLeavesNoHalfWrittenFileOrProcess) {
    ASSERT_TRUE(display());
    const fs::path iso = make_disc();
    const fs::path ready = dir() / "first_ready", second_done = dir() / "second_done";
    const std::vector<std::string> args{"--launcher", "--renderer", "software", "--disc",
                                        iso.string()};
    // The first's output files move aside (it keeps writing to them) before the second starts.
    fs::create_directories(dir() / "first");
    const pid_t first =
        start(args, "wait:3;touch:" + ready.string() + ";waitfile:" + second_done.string() + ";" +
                        kPlayClick + ";wait:200");
    ASSERT_TRUE(wait_for([&] { return fs::exists(ready); }, 120));
    fs::rename(dir() / "stdout.txt", dir() / "first/stdout.txt");
    fs::rename(dir() / "stderr.txt", dir() / "first/stderr.txt");
    const ProgramRun second = [&] {
        const pid_t keep = running_;
        const ProgramRun r = run(args, "wait:3;" + std::string(kPlayClick) + ";wait:200");
        running_ = keep;
        return r;
    }();
    write_file("second_done", "");
    const ProgramRun first_run = finish(first);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(has(second.out, "execution completed")) << second.out;
    EXPECT_EQ(first_run.status, 0);
    EXPECT_TRUE(has(read_file_bytes(dir() / "first/stdout.txt"), "execution completed"));
    EXPECT_EQ(settings_value("d['disc']['path'].endswith('disc.iso')"), "True\n");
    for (const char* card : {"card1.mcd", "card2.mcd"}) {
        const std::string bytes = read_file_bytes(dir() / "bin" / card);
        EXPECT_EQ(bytes.size(), 131072u) << card;
        EXPECT_EQ(bytes.substr(0, 2), "MC") << card;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

} // namespace
