// The host's answers to the launcher: BIOS verdicts on generated files, disc verdicts on a
// genisoimage ISO, memory cards, the conversion script (found only inside the project tree,
// run with an argument vector), and the records the frontend fills.
#include "core/bios_module.h"
#include "frontend/frontend_state.h"
#include "frontend/launcher_callbacks.h"
#include "frontend/launcher_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/raw_sector_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;

class HostCallbacks : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_launcher_host = LauncherHostValues{};
        g_launcher_host.exe_dir = dir() / "bin";
        g_launcher_host.argv0 = (dir() / "bin/corvane").string();
        saved_openbios_ = s_openbios_allowed;
    }
    void TearDown() override {
        s_openbios_allowed = saved_openbios_;
        g_launcher_host = LauncherHostValues{};
        TempDirTest::TearDown();
    }
    // An ISO of one boot file named after the serial, made by genisoimage.
    fs::path make_iso(const std::string& boot_name) {
        fs::create_directories(dir() / "root");
        write_file("root/SYSTEM.CNF", "BOOT = cdrom:\\" + boot_name + ";1\r\n");
        write_file("root/" + boot_name, boot_program());
        const fs::path iso = dir() / (boot_name + ".iso");
        const std::string cmd =
            "genisoimage -quiet -o " + iso.string() + " -V GAME " + (dir() / "root").string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        fs::remove_all(dir() / "root");
        return iso;
    }
    // A PS-X EXE the BIOS would start: its header, then one sector of code at 0x80010000.
    static std::string boot_program() {
        std::string exe(4096, '\0');
        exe.replace(0, 8, "PS-X EXE");
        for (const uint32_t at : {0x10u, 0x18u})
            for (int k = 0; k < 4; ++k)
                exe[at + uint32_t(k)] = char(0x80010000u >> (8 * k));
        exe[0x1D] = 0x08; // t_size 2048
        return exe;
    }
    bool saved_openbios_ = true;
};

// The disc check runs the check the session runs at start: a disc the BIOS would not start is
// refused with the sentence naming why, never passed as verified; a cue whose BIN is missing
// says so, and a Mode 1 data track is named for what it is.
TEST_F(HostCallbacks, ADiscThatCannotBootIsRefusedWithItsReason) {
    const fs::path iso = make_iso("SLUS_000.02");
    // Nothing to boot: neither SYSTEM.CNF nor PSX.EXE.
    fs::create_directories(dir() / "empty");
    write_file("empty/README.TXT", "x");
    const fs::path empty = dir() / "empty.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -o " + empty.string() + " -V EMPTY " +
                           (dir() / "empty").string())
                              .c_str()),
              0);
    write_file("mode1.bin", raw_sector_image(read_file_bytes(iso), 1));
    write_file("mode1.cue",
               "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    write_file("gone.cue",
               "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const struct {
        const char* label;
        fs::path path;
        std::string said; // the start of the message
    } cases[] = {
        {"boots", iso, ""},
        {"nothing to boot", empty,
         "The disc holds no program to start: neither SYSTEM.CNF nor PSX.EXE is in its root "
         "folder, so the BIOS would not boot it."},
        {"Mode 1", dir() / "mode1.cue", "The disc's data track is Mode 1"},
        {"BIN missing", dir() / "gone.cue",
         (dir() / "gone.bin").string() + ": the image file could not be opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RecompLauncherCDiscVerify d;
        std::memset(&d, 0, sizeof d);
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &d), 1);
        EXPECT_EQ(d.verdict, c.said.empty() ? 1 : 3) << d.message;
        EXPECT_EQ(std::string(d.message).rfind(c.said, 0), 0u) << d.message;
    }
}

TEST_F(HostCallbacks, BiosVerdictsOnGeneratedFiles) {
    RecompLauncherCBiosVerify v;
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);

    EXPECT_EQ(ae_bios_verify((dir() / "missing.bin").c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_STREQ(v.message, "BIOS file not found.");

    write_file("long.bin", std::string(524289, '\0'));
    EXPECT_EQ(ae_bios_verify((dir() / "long.bin").c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_STREQ(v.message, "BIOS must be exactly 512 KiB (got 524289). Use SCPH1001.BIN.");

    // 512 KiB that no compiled-in BIOS matches: refused when the build has BIOS units, kept
    // (with its CRC named) when it has none and the player's file is generated from later.
    std::string image(524288, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    write_file("foreign.bin", image);
    const uLong foreign_crc = crc32(0L, reinterpret_cast<const Bytef*>(image.data()), image.size());
    char crc_message[160];
    std::snprintf(crc_message, sizeof crc_message,
                  "CRC32 %08X (validated dump is SCPH1001 CRC32 37157331).",
                  static_cast<unsigned>(foreign_crc));
    EXPECT_EQ(ae_bios_verify((dir() / "foreign.bin").c_str(), &v), 1);
    EXPECT_EQ(v.retail, 1); // the checksum warning
    if (psx_bios_registry_count > 0) {
        EXPECT_EQ(v.ok, 0);
        EXPECT_EQ(v.not_in_build, 1);
        EXPECT_STREQ(v.message, "This BIOS is not compiled into the current build. Generate & "
                                "rebuild to switch (or use Corvane BIOS).");
    } else {
        EXPECT_EQ(v.ok, 1);
        EXPECT_EQ(v.not_in_build, 0);
        EXPECT_STREQ(v.message, crc_message);
    }

    // An empty path asks about the built-in BIOS.
    s_openbios_allowed = false;
    EXPECT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_STREQ(v.message, "PlayStation BIOS required (SCPH1001.BIN).");
    s_openbios_allowed = true;
    EXPECT_EQ(ae_bios_verify(nullptr, &v), 1);
    if (psx_bios_bundled() != nullptr) {
        EXPECT_EQ(v.ok, 1);
        EXPECT_STREQ(v.message, "Using bundled Corvane BIOS.");
    }
}

TEST_F(HostCallbacks, DiscVerdictsOnAnIsoFollowTheExpectedSerial) {
    const fs::path iso = make_iso("SLUS_000.02");
    write_file("junk.bin", std::string(100000, 'j'));
    const struct {
        const char* label;
        fs::path path;
        const char* expected_serial;
        int verdict;
        const char* serial;
        int header;
    } cases[] = {
        {"matching serial", iso, "SLUS-00002", 1, "SLUS-00002", 1},
        {"no serial expected", iso, "", 1, "SLUS-00002", 1},
        {"another game", iso, "SCES-00001", 3, "SLUS-00002", 1},
        {"not a disc", dir() / "junk.bin", "SLUS-00002", 3, "SLUS-00002", 0},
        {"missing file", dir() / "none.iso", "", 3, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        g_launcher_host.expected_serial = c.expected_serial;
        RecompLauncherCDiscVerify d;
        std::memset(&d, 0x7F, sizeof d);
        g_session_netplay_disc_ok = true;
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &d), 1);
        EXPECT_EQ(d.verdict, c.verdict);
        EXPECT_STREQ(d.serial, c.serial);
        EXPECT_EQ(d.iso_header_ok, c.header);
        EXPECT_EQ(d.fingerprint_ok, 1);
        EXPECT_FALSE(g_session_netplay_disc_ok);
    }
    // An expected CRC-32 that differs: still usable, with warnings.
    g_launcher_host.expected_serial = "SLUS-00002";
    g_launcher_host.has_expected_crc = true;
    g_launcher_host.expected_crc = 0x12345678;
    RecompLauncherCDiscVerify d;
    ASSERT_EQ(ae_disc_verify(iso.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 2);
    EXPECT_EQ(ae_disc_verify("", &d), 0);
    EXPECT_EQ(ae_disc_verify(nullptr, &d), 0);
    EXPECT_EQ(ae_disc_verify(iso.c_str(), nullptr), 0);
}

TEST_F(HostCallbacks, AMissingMemoryCardIsAnEmptyAnswer) {
    RecompLauncherCMemcard c;
    std::memset(&c, 0x55, sizeof c);
    EXPECT_EQ(ae_memcard_inspect((dir() / "none.mcd").c_str(), &c), 1);
    EXPECT_EQ(c.valid, 0);
    EXPECT_EQ(c.bytes_read, 0);
    EXPECT_EQ(ae_memcard_inspect("", &c), 0);
    EXPECT_EQ(ae_memcard_inspect("x.mcd", nullptr), 0);
}

TEST_F(HostCallbacks, ConversionScriptRunsFromTheProjectTreeWithItsArgumentsAsGiven) {
    fs::create_directories(dir() / "proj/build/bin");
    g_launcher_host.exe_dir = dir() / "proj/build/bin";
    // A source whose name would mean something to a shell.
    const std::string source = (dir() / "dump; touch pwned $(id).img").string();
    write_file("dump; touch pwned $(id).img", std::string(2448, 's'));
    char out[512] = "old", error[256] = "old";

    EXPECT_EQ(ae_prepare_disc(source.c_str(), out, sizeof out, error, sizeof error), 0);
    EXPECT_STREQ(error, "tools/prepare_disc.py not found near the executable.");

    // The script writes only the bin file, and records the arguments it was given.
    write_file("proj/tools/prepare_disc.py",
               "import sys, os\n"
               "open(os.path.join(sys.argv[3], 'args.txt'), 'w').write('|'.join(sys.argv[1:]))\n"
               "open(os.path.join(sys.argv[3], 'disc.bin'), 'wb').write(b'x')\n");
    EXPECT_EQ(find_prepare_disc_root(g_launcher_host.exe_dir),
              fs::weakly_canonical(dir() / "proj"));
    ASSERT_EQ(ae_prepare_disc(source.c_str(), out, sizeof out, error, sizeof error), 1) << error;
    EXPECT_EQ(fs::path(out), fs::weakly_canonical(dir() / "proj/rulo/disc.bin"));
    EXPECT_STREQ(error, "");
    EXPECT_EQ(read_file_bytes(dir() / "proj/rulo/args.txt"),
              source + "|--out-dir|" + (fs::weakly_canonical(dir() / "proj") / "rulo").string());
    EXPECT_FALSE(fs::exists(dir() / "pwned"));
    EXPECT_FALSE(fs::exists(dir() / "proj/build/bin/pwned"));

    // A failing script reports its status.
    write_file("proj/tools/prepare_disc.py", "import sys\nsys.exit(3)\n");
    EXPECT_EQ(ae_prepare_disc(source.c_str(), out, sizeof out, error, sizeof error), 0);
    EXPECT_STREQ(error, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
    EXPECT_STREQ(out, "");

    EXPECT_EQ(ae_prepare_disc((dir() / "none").c_str(), out, sizeof out, error, sizeof error), 0);
    EXPECT_STREQ(error, "Source dump not found.");
    EXPECT_EQ(ae_prepare_disc(source.c_str(), nullptr, 0, error, sizeof error), 0);
}

TEST_F(HostCallbacks, AScriptLinkedFromOutsideOrFarAboveIsNotTheProjects) {
    write_file("outside/prepare_disc.py", "print('x')\n");
    fs::create_directories(dir() / "proj/tools");
    fs::create_directories(dir() / "proj/bin");
    fs::create_symlink(dir() / "outside/prepare_disc.py", dir() / "proj/tools/prepare_disc.py");
    EXPECT_TRUE(find_prepare_disc_root(dir() / "proj/bin").empty());

    write_file("far/tools/prepare_disc.py", "print('x')\n");
    fs::path deep = dir() / "far";
    for (int i = 0; i < 8; ++i)
        deep /= "d";
    fs::create_directories(deep);
    EXPECT_TRUE(find_prepare_disc_root(deep).empty());
    EXPECT_EQ(find_prepare_disc_root(dir() / "far/d/d"), fs::weakly_canonical(dir() / "far"));
}

TEST(LauncherRecords, HostValuesBecomeTheLaunchersWords) {
    const struct {
        int width, scale;
    } scales[] = {{960, 3}, {1280, 4}, {1920, 4}, {500, 1}, {640, 2}, {0, 1}};
    for (const auto& s : scales)
        EXPECT_EQ(launcher_window_scale(s.width), s.scale) << s.width;
    const struct { int deadzone, percent; } zones[] = {{3277, 10}, {32767, 100}, {0, 0}};
    for (const auto& z : zones)
        EXPECT_EQ(launcher_deadzone_percent(z.deadzone), z.percent) << z.deadzone;
    const struct {
        const char* region;
        const char* id;
        const char* label;
    } regions[] = {
        {"", "slus-01234", "(USA)"},
        {"", "SCPS-10001", "(Japan)"},
        {"", "SL", ""},
        {"", "SLES-00001", "(Europe)"},
        {"", "LSP-9901", "(USA)"},
        {"(World)", "SLUS-1", "(World)"},
        {"", "ABCD-1", ""},
    };
    for (const auto& r : regions)
        EXPECT_EQ(launcher_region_label(r.region, r.id), r.label) << r.id;
    const struct {
        const char* device;
        int kind;
    } devices[] = {{"", 0},        {" None ", 0},          {"keyboard", 1}, {"\tKeyBoard\n", 1},
                   {"gamepad", 2}, {"03000000de280000", 2}};
    for (const auto& d : devices)
        EXPECT_EQ(launcher_device_kind(d.device), d.kind) << d.device;
}

} // namespace
