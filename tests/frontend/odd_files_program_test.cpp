// The real program given files that are not files: memory cards, savestate slots, discs, cue
// track files and BIOS images that are fifos, device nodes (made here, in the test's own folder)
// or links to them. Every start ends or goes on with a sentence naming the object, never waits on
// a fifo or reads a device for ever, and never replaces the object with a plain file. Also
// TOML files nested past any sane depth, and the temporaries a killed card write leaves.
#include "tests/frontend/child_output.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct OddRun {
    int status = -1;
    std::string out, err;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What stands at a path, links not followed: "fifo", "char", "link", "dir", "file" or "none".
std::string kind_at(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "char";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISDIR(st.st_mode)) return "dir";
    return S_ISREG(st.st_mode) ? "file" : "other";
}

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

class OddFiles : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        exe_ = private_program_copy(dir());
        fs::create_directories(dir() / "root");
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\SAVER.EXE;1\r\n");
        write_file("root/SAVER.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "card_saver.exe"));
        const std::string cmd = "genisoimage -quiet -o '" + iso().string() + "' -V SAVER '" +
                                (dir() / "root").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        fs::create_directories(cards());
        fs::create_directories(dir() / "work");
    }

    fs::path iso() const { return dir() / "saver.iso"; }
    fs::path cards() const { return dir() / "cards"; }

    // A device node like /dev/null (1,3) or /dev/zero (1,5), made in the test's folder.
    void make_device(const fs::path& at, unsigned minor) {
        ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0)
            << at << ": device nodes need root";
    }

    OddRun run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        const fs::path out = dir() / "stdout.txt", err = dir() / "stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (!child_redirect(dir() / "work", out, err)) _exit(127);
            for (const char* name :
                 {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"})
                unsetenv(name);
            for (const std::string& kv : env)
                putenv(const_cast<char*>(kv.c_str()));
            args.insert(args.begin(), exe_.string());
            exec_program(args);
        }
        OddRun r;
        const int wstatus = wait_status_or_fail(pid, "corvane");
        if (wstatus != -1 && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = read_file_bytes(out);
        r.err = read_file_bytes(err);
        return r;
    }

    OddRun run_disc(const fs::path& disc, const std::vector<std::string>& env = {}) {
        return run({"--headless", "--renderer", "software", "--disc", disc.string(),
                    "--memcard-dir", cards().string()},
                   env);
    }

  private:
    fs::path exe_;
};

// A card file that is a fifo, a device node, a folder or a link to one: the card is left out
// with a sentence naming it, the game runs on, and the object is there as it was.
TEST_F(OddFiles, CardsThatAreNoRegularFilesAreLeftOutAndLeftAlone) {
    const fs::path card = cards() / "card1.mcd";
    const struct {
        const char* name;
        const char* kind;        // what the program must say the card is
        const char* object;      // the object the card leads to, kept as it was
        const char* object_kind; // its kind
    } cases[] = {
        {"fifo", "a fifo", "card1.mcd", "fifo"},
        // Like /dev/zero: it reads a whole card of zeros, which was once taken for a card and
        // then replaced by a plain file at the first save.
        {"link to a device node", "a character device", "zero", "char"},
        {"link to a fifo", "a fifo", "pipe", "fifo"},
        {"folder", "a directory", "card1.mcd", "dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cards());
        fs::create_directories(cards());
        const std::string name = c.name;
        if (name == "fifo") {
            ASSERT_EQ(mkfifo(card.c_str(), 0600), 0);
        }
        if (name == "folder") fs::create_directories(card);
        if (name == "link to a device node") make_device(cards() / "zero", 5);
        if (name == "link to a fifo") {
            ASSERT_EQ(mkfifo((cards() / "pipe").c_str(), 0600), 0);
        }
        if (name.rfind("link", 0) == 0) fs::create_symlink(c.object, card);
        const OddRun r = run_disc(iso());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: memory card 1: " + card.string() + " is " + c.kind +
                                        ", not a regular file; card left out, file untouched\n"))
            << r.err;
        EXPECT_EQ(kind_at(cards() / c.object), c.object_kind);
        if (name.rfind("link", 0) == 0) {
            EXPECT_EQ(kind_at(card), "link");
        }
        EXPECT_EQ(kind_at(cards() / "card2.mcd"), "file") << "the other card is used as ever";
    }
}

// A savestate slot that a link leads to a device node is refused when saved, and one that is a
// fifo when loaded; the game goes on and the objects stay.
TEST_F(OddFiles, SavestateSlotsThatAreNoRegularFilesAreRefused) {
    const OddRun first = run_disc(iso(), {"PSX_SAVE_AT_FRAMES=1"});
    ASSERT_EQ(first.status, 0) << first.err;
    fs::path slot;
    for (const auto& e : fs::recursive_directory_iterator(cards()))
        if (e.path().extension() == ".pst") slot = e.path();
    ASSERT_FALSE(slot.empty()) << first.out << first.err;

    fs::remove(slot);
    make_device(dir() / "null", 3);
    fs::create_symlink(dir() / "null", slot);
    const OddRun saved = run_disc(iso(), {"PSX_SAVE_AT_FRAMES=1"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_TRUE(contains(saved.err, "savestate: " + slot.string() + " is a link to " +
                                        (dir() / "null").string() +
                                        ", a character device, not a regular file; left as "
                                        "it is\n"))
        << saved.err;
    EXPECT_EQ(kind_at(dir() / "null"), "char");
    EXPECT_EQ(kind_at(slot), "link");

    fs::remove(slot);
    ASSERT_EQ(mkfifo(slot.c_str(), 0600), 0);
    const OddRun loaded = run_disc(iso(), {"PSX_LOAD_SLOT=0"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_FALSE(contains(loaded.err, "savestate: LOADED slot 0")) << loaded.err;
    EXPECT_TRUE(contains(loaded.err, "savestate: slot 0: " + slot.string() +
                                         " is a fifo, not a regular file\n"))
        << loaded.err;
    EXPECT_EQ(kind_at(slot), "fifo");
}

// A disc, a cue sheet's track file or a BIOS image that is a fifo or a device: the start ends
// with status 1 and a sentence naming it.
TEST_F(OddFiles, DiscsAndBiosImagesThatAreNoRegularFilesEndTheStartWithASentence) {
    ASSERT_EQ(mkfifo((dir() / "pipe.iso").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir() / "lone.cue").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir() / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir() / "pipe.chd").c_str(), 0600), 0);
    make_device(dir() / "zero", 5);
    const std::string track = "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    write_file("to_pipe.cue", "FILE \"pipe.bin\" BINARY\n" + track);
    write_file("to_zero.cue", "FILE \"zero\" BINARY\n" + track);
    const struct {
        const char* disc;
        std::string said;
    } cases[] = {
        {"pipe.iso", (dir() / "pipe.iso").string() + " is a fifo, not a regular file"},
        {"lone.cue", (dir() / "lone.cue").string() + " is a fifo, not a regular file"},
        {"pipe.chd", (dir() / "pipe.chd").string() + " is a fifo, not a regular file"},
        {"to_pipe.cue", (dir() / "pipe.bin").string() + " is a fifo, not a regular file"},
        {"to_zero.cue", (dir() / "zero").string() + " is a character device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        const OddRun r = run_disc(dir() / c.disc);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
    }
    EXPECT_EQ(kind_at(dir() / "pipe.bin"), "fifo");
    EXPECT_EQ(kind_at(dir() / "zero"), "char");

    // A project that refuses the built-in BIOS, so the one named is read.
    write_file("bin/game.toml", "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"boot.exe\"\n"
                                "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                "text_size = \"0x88000\"\n[recompiler]\nseeds = \"s.toml\"\n"
                                "[runtime]\nopenbios = false\n");
    for (const char* bios : {"pipe.bin", "zero"}) {
        SCOPED_TRACE(bios);
        const OddRun r = run({"--headless", "--bios", (dir() / bios).string()});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(
            contains(r.err, "BIOS Not A File: " + (dir() / bios).string() + " is " +
                                (std::string(bios) == "zero" ? "a character device" : "a fifo") +
                                ", not a regular file: choose the BIOS image file "
                                "itself.\n"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no BIOS selected; exiting.\n")) << r.err;
    }
}

// A card write killed half way leaves "card1.mcd.XXXXXX.tmp"; the next start removes the old
// ones and says so, and leaves one a writer may still be busy with.
TEST_F(OddFiles, StaleCardTemporariesAreSwept) {
    const fs::path card = cards() / "card1.mcd";
    const fs::path stale = cards() / "card1.mcd.Ab3xYz.tmp",
                   fresh = cards() / "card1.mcd.Qw9eRt.tmp";
    const fs::path other = cards() / "card1.mcd.notes.tmp";
    for (const fs::path& p : {stale, fresh, other})
        write_file(p.lexically_relative(dir()).string(), std::string(1000, 'x'));
    const timeval old[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
    ASSERT_EQ(utimes(stale.c_str(), old), 0);
    ASSERT_EQ(utimes(other.c_str(), old), 0);
    const OddRun r = run_disc(iso());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        contains(r.err, "corvane: memory card 1: removed 1 unfinished write of " + card.string()))
        << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other)) << "not a writer's temporary";
    EXPECT_EQ(kind_at(card), "file");
}

// TOML nested deeper than the parser's stack allows: a project file ends the start with a
// sentence naming it; an installed mod's manifest, whether selected or not, never stops a start.
TEST_F(OddFiles, DeeplyNestedTomlIsRefusedNamingTheFile) {
    const std::string deep = "a = " + repeat("[", 8000) + repeat("]", 8000) + "\n";
    write_file("deep/game.toml", "[game]\nname = \"Deep\"\n" + deep);
    const OddRun project = run({"--headless", "--game", (dir() / "deep/game.toml").string()});
    EXPECT_EQ(project.status, 1) << project.err;
    EXPECT_TRUE(contains(project.err, (dir() / "deep/game.toml").string() +
                                          ": line 3: nested more than 32 levels deep; not read"))
        << project.err;

    // The player's settings: set aside with the reader's reason; a fifo in their place is
    // named and left where it is.
    write_file("bin/settings.toml", deep);
    const OddRun settings = run_disc(iso());
    EXPECT_EQ(settings.status, 0) << settings.err;
    EXPECT_TRUE(
        contains(settings.err, "The reader said: " + (dir() / "bin/settings.toml").string() +
                                   ": line 1: nested more than 32 levels deep; not read\n"))
        << settings.err;
    EXPECT_TRUE(read_file_bytes(dir() / "bin/settings.toml.bad") == deep);
    ASSERT_EQ(mkfifo((dir() / "bin/settings.toml").c_str(), 0600), 0);
    const OddRun fifo = run_disc(iso());
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_TRUE(
        contains(fifo.err, "Settings file ignored: " + (dir() / "bin/settings.toml").string() +
                               " is a fifo, not a regular file, so no settings were read "
                               "from it this run.\n"))
        << fifo.err;
    EXPECT_EQ(kind_at(dir() / "bin/settings.toml"), "fifo");
    fs::remove(dir() / "bin/settings.toml");

    // The mod store's own file: the run goes on without mods.
    write_file("bin/mods/state.toml", deep);
    const OddRun store = run_disc(iso());
    EXPECT_EQ(store.status, 0) << store.err;
    EXPECT_TRUE(contains(store.err,
                         "corvane: mods unavailable: " + (dir() / "bin/mods/state.toml").string() +
                             ": line 1: nested more than 32 levels deep; not read\n"))
        << store.err;
    fs::remove(dir() / "bin/mods/state.toml");

    const fs::path manifest = dir() / "bin/mods/packages/deep.mod/1.0.0/manifest.toml";
    write_file(manifest.lexically_relative(dir()).string(), deep);
    for (const char* state : {"", "format_version = 2\n\n[[package]]\nid = \"deep.mod\"\n"
                                  "enabled = true\n"}) {
        SCOPED_TRACE(state);
        if (*state) write_file("bin/mods/state.toml", state);
        const OddRun r = run_disc(iso());
        EXPECT_EQ(r.status, 0) << r.err;
        if (*state) {
            EXPECT_TRUE(contains(r.err, "corvane: selected mod left out, its manifest does not "
                                        "read: deep.mod: " +
                                            manifest.string() +
                                            ": line 1: nested more than 32 levels deep; not read"))
                << r.err;
        }
    }
}

// Cue sheets against the format's rules: the start ends with status 1 and the line; the sheet's
// data file is never mounted in its place as one data track.
TEST_F(OddFiles, CueSheetsAgainstTheFormatEndTheStartNamingTheLine) {
    const std::string head =
        "FILE \"saver.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    const struct {
        std::string sheet;
        std::string said; // after "<cue>: "
    } cases[] = {
        {head + "  TRACK 100 AUDIO\n    INDEX 01 00:00:02\n",
         "line 4: TRACK 100: track numbers run from 1 to 99"},
        {"FILE \"saver.iso\" BINARY\n  TRACK 00 MODE1/2048\n    INDEX 01 00:00:00\n",
         "line 2: TRACK 0: track numbers run from 1 to 99"},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 99:99:99\n",
         "line 5: \"INDEX 01 99:99:99\" is not an INDEX line"},
        {head + "  TRACK 02 AUDIO\n    INDEX 01 -1:00:00\n",
         "line 5: \"INDEX 01 -1:00:00\" is not an INDEX line"},
        {head + "  TRACK 03 AUDIO\n    INDEX 01 00:00:02\n",
         "line 4: TRACK 3 follows TRACK 1: tracks are numbered one after another"},
        {head +
             "  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n  TRACK 03 AUDIO\n    INDEX 01 00:00:02\n",
         "line 7: INDEX 01 of track 3 lies before the index above it"},
        {head + "  TRACK 02 AUDIO\n    INDEX 02 00:00:02\n    INDEX 01 00:00:03\n",
         "line 5: INDEX 02 before INDEX 01 of track 2"},
        {"FILE \"saver.iso\" BINARY\n  TRACK 01 MODE9/9999\n    INDEX 01 00:00:00\n",
         "line 2: TRACK 1 MODE9/9999: not a track type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        write_file("disc.cue", c.sheet);
        const OddRun r = run_disc(dir() / "disc.cue");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, (dir() / "disc.cue").string() + ": " + c.said)) << r.err;
        EXPECT_TRUE(contains(r.err, "corvane: no disc image selected; exiting.\n")) << r.err;
    }
    // The same disc through a sheet that keeps the rules runs.
    write_file("disc.cue", head);
    EXPECT_EQ(run_disc(dir() / "disc.cue").status, 0);
}

} // namespace
