// Which disc the real program mounts, as a player names it: a single-file dump through its cue
// sheet (a guest plays CD audio from track 2), the project's own disc list when the command line
// names none.
#include "tests/support/guest_disc_run.h"
#include "tests/support/program_run.h"
#include "tests/support/single_bin_dump.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ProgramRun = ChildRun;

class DiscChoiceProgram : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(dir() / "bin/bios");
        fs::create_directories(dir() / "work");
        std::error_code ec;
        fs::create_hard_link(CORVANE_PROGRAM, dir() / "bin/corvane", ec);
        if (ec) fs::copy_file(CORVANE_PROGRAM, dir() / "bin/corvane");
        fs::copy_file(fs::path(CORVANE_GUEST_DIR) / "testbios.bin",
                      dir() / "bin/bios/corvane_bios.bin");
    }

    // The program in "work", without the caller's start-up switches.
    ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{(dir() / "bin/corvane").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child_program(argv, dir() / "work", dir(), env);
    }

    // An ISO image whose SYSTEM.CNF boots the guest program `program` as GAME.EXE, with
    // DATA.BIN holding `data`.
    fs::path make_iso(const char* program, const std::string& name = "game",
                      const std::string& data = "") {
        const fs::path root = dir() / ("root-" + name);
        fs::create_directories(root);
        write_file("root-" + name + "/SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\n");
        write_file("root-" + name + "/GAME.EXE",
                   read_file_bytes(fs::path(CORVANE_GUEST_DIR) / program));
        if (!data.empty()) write_file("root-" + name + "/DATA.BIN", data);
        const fs::path iso = dir() / (name + ".iso");
        const std::string cmd =
            "genisoimage -quiet -o " + iso.string() + " -V " + name + " " + root.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return iso;
    }

    fs::path cards() const { return dir() / "cards"; }
    std::string exit_trace() const {
        return read_file_bytes(cards() / "diagnostics/psx_cps_exit_trace.json");
    }
};

// Naming the cue sheet or its data file, the drive holds both tracks: GetTN answers 1..2, Play(2)
// is taken (status: playing) and GetlocP then places the head in track 2, index 1.
TEST_F(DiscChoiceProgram, ASingleBinDumpIsMountedThroughItsCueAndItsAudioTrackPlays) {
    ASSERT_TRUE(write_single_bin_dump(make_iso("cd_audio.exe"), dir() / "game.cue"));
    for (const char* named : {"game.cue", "game.bin"}) {
        SCOPED_TRACE(named);
        fs::remove_all(cards());
        const ProgramRun r = run({"--headless", "--renderer", "software", "--disc",
                                  (dir() / named).string(), "--memcard-dir", cards().string()});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string trace = exit_trace();
        ASSERT_FALSE(trace.empty()) << r.out << r.err;
        EXPECT_EQ(exit_trace_word(trace, 0x801FFF0C), 0xC0DA) << r.out;
        EXPECT_EQ(exit_trace_word(trace, 0x801FFF00), 0x0102) << "GetTN";
        const int64_t play = exit_trace_word(trace, 0x801FFF04);
        EXPECT_EQ(play >> 8, 3) << "Play(2) answered INT" << (play >> 8);
        EXPECT_EQ(play & 0x80, 0x80) << "the status byte says playing";
        EXPECT_EQ(exit_trace_word(trace, 0x801FFF08), 0x0201) << "GetlocP";
    }
}

// A project names its disc in [game] discs; the command line names none, and the run boots it.
TEST_F(DiscChoiceProgram, TheProjectsDiscListIsUsedWhenTheCommandLineNamesNoDisc) {
    // The disc's program runs above the project's game text, where RAM code is interpreted.
    const fs::path iso = make_iso("disc_reader_high.exe", "game", std::string(2048, 'd'));
    fs::create_directories(dir() / "bin/discs");
    fs::rename(iso, dir() / "bin/discs/game.iso");
    write_file("bin/mine.bin", read_file_bytes(fs::path(CORVANE_GUEST_DIR) / "testbios.bin"));
    write_file("bin/game.toml",
               "[game]\nname = \"Demo\"\nid = \"SLUS-00002\"\nexe = \"nowhere.exe\"\n"
               "discs = [\"discs/game.iso\"]\nload_address = \"0x80010000\"\n"
               "entry_pc = \"0x80010000\"\ntext_size = \"0x88000\"\n[recompiler]\n"
               "seeds = \"s.toml\"\n[runtime]\nopenbios = false\n");
    const ProgramRun r =
        run({"--headless", "--renderer", "software", "--game", (dir() / "bin/game.toml").string(),
             "--bios", (dir() / "bin/mine.bin").string(), "--memcard-dir", cards().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("no disc image selected"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(", disc GAME.EXE)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("corvane runtime: execution completed, PC=0x00000000\n"),
              std::string::npos)
        << r.out;
}

// Without a project every disc keeps slots of its own, named by the disc's identity: a save on
// disc B leaves disc A's slot as it was, each loads its own, and a slot file of another disc, or
// of a build with another state layout, is refused with a message while the game goes on.
TEST_F(DiscChoiceProgram, EachDiscKeepsItsOwnSavestateSlots) {
    const fs::path discs[2] = {make_iso("disc_reader.exe", "DISCA", std::string(2048, 'A')),
                               make_iso("disc_reader.exe", "DISCB", std::string(2048, 'B'))};
    const auto boot = [&](int disc, const char* env) {
        return run({"--headless", "--renderer", "software", "--disc", discs[disc].string(),
                    "--memcard-dir", cards().string()},
                   {env});
    };
    // The slot file a run names on standard output.
    const auto slot_of = [&](const ProgramRun& r) {
        const std::string mark = "corvane: savestate slots of this disc (image fingerprint ";
        const size_t at = r.out.find(mark);
        if (at == std::string::npos) return fs::path();
        const size_t from = r.out.find("): ", at) + 3, end = r.out.find('\n', from);
        std::string pattern = r.out.substr(from, end - from);
        pattern.replace(pattern.find("slotNN"), 6, "slot00");
        return fs::path(pattern);
    };
    fs::path slot[2];
    std::string saved[2];
    for (int disc = 0; disc < 2; ++disc) {
        SCOPED_TRACE(disc);
        const ProgramRun r = boot(disc, "PSX_SAVE_AT_FRAMES=1");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        slot[disc] = slot_of(r);
        ASSERT_FALSE(slot[disc].empty()) << r.out;
        EXPECT_EQ(slot[disc].parent_path(), cards() / "corvane_bios");
        EXPECT_NE(r.err.find("savestate: SAVED slot 0 "), std::string::npos) << r.err;
        saved[disc] = read_file_bytes(slot[disc]);
        ASSERT_FALSE(saved[disc].empty());
    }
    EXPECT_NE(slot[0], slot[1]);
    EXPECT_TRUE(read_file_bytes(slot[0]) == saved[0]) << "disc B's save left disc A's slot";

    // Disc B's own slot loads; disc A's image under B's name, or B's with another layout, is
    // refused and B's game runs to its end as if nothing was asked.
    std::string other_layout = saved[1];
    other_layout[16] = char(other_layout[16] ^ 0x5A);
    const struct {
        const char* name;
        std::string image;
        const char* line; // on standard error; null: the slot loads
    } cases[] = {
        {"own", saved[1], nullptr},
        {"another disc", saved[0],
         "savestate: slot 0 holds a state of another disc or game; it is not loaded and the "
         "game goes on\n"},
        {"another layout", other_layout,
         "savestate: slot 0 was saved by a build with another state layout; it is not loaded "
         "and the game goes on\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(slot[1].lexically_relative(dir()).string(), c.image);
        const ProgramRun r = boot(1, "PSX_LOAD_SLOT=0");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("savestate: LOADED slot 0 ") != std::string::npos, !c.line) << r.err;
        if (c.line) {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
            EXPECT_EQ(exit_trace_word(exit_trace(), 0x801FFF00), 0x42424242) << "disc B's data";
        }
    }
}

// A disc image still packed, as players keep them, is named for what it is, with what to do,
// instead of being called a truncated image. Python's own modules pack the disc.
TEST_F(DiscChoiceProgram, APackedDiscImageIsNamedForWhatItIs) {
    const fs::path iso = make_iso("disc_reader.exe");
    const struct {
        const char* file;
        const char* python; // packs sys.argv[1] into sys.argv[2]
        const char* kind;
    } cases[] = {
        {"game.zip",
         "import zipfile,sys; zipfile.ZipFile(sys.argv[2],'w').write(sys.argv[1],'game.iso')",
         "ZIP archive"},
        {"game.iso.gz",
         "import gzip,sys; open(sys.argv[2],'wb').write(gzip.compress(open(sys.argv[1],'rb')"
         ".read()))",
         "gzip file"},
        {"game.iso.xz",
         "import lzma,sys; open(sys.argv[2],'wb').write(lzma.compress(open(sys.argv[1],'rb')"
         ".read()))",
         "xz file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path packed = dir() / c.file;
        ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " -c \"" + c.python + "\" " +
                               iso.string() + " " + packed.string())
                                  .c_str()),
                  0);
        const ProgramRun r = run({"--headless", "--renderer", "software", "--disc", packed.string(),
                                  "--memcard-dir", cards().string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(packed.string() + ": is a " + c.kind +
                             ", not a disc image: unpack it and choose the image inside"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("truncated"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("executing from"), std::string::npos) << r.out;
    }
}

} // namespace
