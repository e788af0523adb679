// Disc identity: TOC text and fingerprint, boot serial and region, CRC, netplay expectations.
#include "media/disc/disc_identity.h"

#include "core/util/crc32.h"
#include "core/util/sha256.h"
#include "media/disc/iso_reader.h"
#include "tests/media/disc_images.h"
#include "tests/support/temp_dir.h"

using namespace CorvaneV4;
using namespace disc_test;

namespace {

std::string sha256_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// A 2,048-byte-sector image with a descriptor and, somewhere in it, `boot` text.
std::string cooked_disc(uint32_t sectors, const std::string& boot) {
    CookedImage img(sectors);
    img.descriptor("GAME DISC  ", 18, 2048);
    img.put(17, 0, boot);
    return img.bytes;
}

class DiscIdentityTest : public TempDirTest {
  protected:
    DiscIdentity identify(const std::string& name, const std::string& serial = "",
                          const NetplayDiscExpect* expect = nullptr) {
        return identify_disc((dir() / name).string(), serial, 0, false, false, expect);
    }
    // Data track of 1,000 raw sectors; audio track with INDEX 00 at 1,000 and INDEX 01 at 1,150.
    void write_two_track_cue() {
        std::string data = raw_sectors(1000);
        CookedImage pvd(17);
        pvd.descriptor("TWO", 18, 2048);
        data.replace(16 * kRaw + 24, kCooked, pvd.bytes.substr(16 * kCooked, kCooked));
        const std::string boot = "cdrom:\\SCES_123.45;1\r\n";
        data.replace(20 * kRaw + 24, boot.size(), boot);
        write_file("data.bin", data);
        write_file("audio.bin", raw_sectors(4000, 1000));
        write_file("two.cue", "FILE data.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                              "FILE audio.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\n"
                              "INDEX 01 00:02:00\n");
    }
};

TEST_F(DiscIdentityTest, TocTextAndFingerprint) {
    write_two_track_cue();
    const std::string toc = "corvane-toc-v1\ntracks=2\nleadout=5000\nt=1,a=0,start=0,pregap=0\n"
                            "t=2,a=1,start=1150,pregap=1000\n";
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir() / "two.cue").string()));
    EXPECT_EQ(disc_toc_text(r), toc);

    const DiscIdentity id = identify("two.cue");
    EXPECT_TRUE(id.toc_ok && id.opened && id.iso_header_found && id.via_cue);
    EXPECT_EQ(id.track_count, 2);
    EXPECT_EQ(id.leadout_lba, 5000u);
    EXPECT_EQ(id.toc_sha256, sha256_hex(toc));
    EXPECT_EQ(id.volume_id, "TWO");
    EXPECT_EQ(id.serial, "SCES-12345");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_EQ(id.message, "");

    // Through the track file the same disc has the same fingerprint.
    const DiscIdentity via_track = identify("data.bin");
    EXPECT_TRUE(via_track.cue_found);
    EXPECT_EQ(via_track.toc_sha256, id.toc_sha256);
}

TEST_F(DiscIdentityTest, CrcOfTheDataFile) {
    const std::string disc = cooked_disc(300, "cdrom:SLUS_000.01");
    write_file("game.iso", disc);
    const uint32_t crc = crc32_compute(disc.data(), disc.size());
    DiscIdentity id = identify_disc((dir() / "game.iso").string(), "", crc, true, true, nullptr);
    EXPECT_TRUE(id.crc_computed && id.crc_check_requested && id.crc_matched);
    EXPECT_EQ(id.image_crc32, crc);
    id = identify_disc((dir() / "game.iso").string(), "", crc ^ 1, true, true, nullptr);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_FALSE(id.crc_matched);
    id = identify_disc((dir() / "game.iso").string(), "", crc, true, false, nullptr);
    EXPECT_FALSE(id.crc_computed || id.crc_matched);
}

TEST_F(DiscIdentityTest, DescriptorLocations) {
    CookedImage small(17);
    small.descriptor("EDGE", 18, 2048);
    write_file("short.iso", small.bytes.substr(0, 34815));
    write_file("exact.iso", small.bytes.substr(0, 34816));
    // One byte short of the descriptor's sector is a truncated image, not one without a header.
    EXPECT_FALSE(identify("short.iso").iso_header_found);
    EXPECT_TRUE(identify("short.iso").image_damaged);
    write_file("no_header.iso", CookedImage(17).bytes);
    EXPECT_EQ(identify("no_header.iso").message,
              "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    const DiscIdentity exact = identify("exact.iso");
    EXPECT_TRUE(exact.iso_header_found);
    EXPECT_EQ(exact.volume_id, "EDGE"); // trailing spaces dropped
}

TEST_F(DiscIdentityTest, BootSerialAndRegion) {
    struct Case {
        const char* boot;
        const char* expected; // expected serial passed in
        const char* serial;
        const char* region;
        bool matched;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_012.34;1", "", "SLUS-01234", "NTSC-U", false},
        {"BOOT=CDROM://DIR/SCPS_100.01 ", "scps-10001", "SCPS-10001", "NTSC-J", true},
        {"BOOT = cdrom:\\AB_123.45;1 and cdrom:SCED_000.02", "", "SCED-00002", "PAL", false},
        {"BOOT = cdrom:\\ABCD_123.45;1", "", "ABCD-12345", "", false},
        // Colons that begin no tag, and a tag in mixed case.
        {"x: y:: CDRM: Cdrom:SLES_543.21;1", "", "SLES-54321", "PAL", false},
        // No boot line: the expected serial is still found as the boot file name.
        {"SLUS_012.34", "slus-01234", "", "NTSC-U", true},
        {"nothing", "SLPM-86000", "", "NTSC-J", false},
        {"nothing", "", "", "", false},
    };
    for (const Case& c : cases) {
        write_file("game.iso", cooked_disc(20, c.boot));
        const DiscIdentity id = identify("game.iso", c.expected);
        EXPECT_EQ(id.serial, c.serial) << c.boot;
        EXPECT_EQ(id.region, c.region) << c.boot;
        EXPECT_EQ(id.expected_serial_given, *c.expected != '\0') << c.boot;
        EXPECT_EQ(id.serial_matched, c.matched) << c.boot;
    }
}

TEST_F(DiscIdentityTest, UnreadableImages) {
    DiscIdentity id = identify("absent.cue");
    EXPECT_FALSE(id.toc_ok || id.opened);
    EXPECT_EQ(id.message, "The cue sheet \"absent.cue\" could not be read.");
    EXPECT_FALSE(id.netplay_ok);

    id = identify("absent.iso");
    EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file.");

    write_file("lost.cue", "FILE gone.bin BINARY\n");
    id = identify("lost.cue");
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.toc_ok);
    EXPECT_EQ(id.track_count, 0);
    EXPECT_EQ(id.toc_sha256, "");
    EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

    write_file("disc.chd", "MComprHD");
    id = identify("disc.chd", "SLES-00001");
    EXPECT_EQ(id.message, "Could not open or decode the CHD disc image: " +
                              (dir() / "disc.chd").string() + ": its header is cut short.");
    EXPECT_TRUE(id.netplay_ok);

    // A folder named like an image was never opened.
    std::filesystem::create_directory(dir() / "folder.iso");
    id = identify("folder.iso");
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file.");
}

TEST_F(DiscIdentityTest, DamagedImagesAreReportedAsDamaged) {
    // A raw image cut mid-sector is neither mounted as something else nor searched for a header.
    write_file("cut.bin", raw_sectors(40).substr(0, 40 * kRaw - 7));
    DiscIdentity id = identify("cut.bin");
    EXPECT_TRUE(id.image_damaged);
    EXPECT_FALSE(id.toc_ok || id.opened || id.iso_header_found);
    EXPECT_EQ(id.message.rfind("The disc image is damaged: " + (dir() / "cut.bin").string() +
                                   ": 94073 bytes",
                               0),
              0u)
        << id.message;

    write_file("empty.iso", "");
    id = identify("empty.iso");
    EXPECT_TRUE(id.image_damaged);
    EXPECT_NE(id.message.find("empty (0 bytes)"), std::string::npos) << id.message;
}

TEST_F(DiscIdentityTest, NetplayExpectations) {
    write_two_track_cue();
    const DiscIdentity good = identify("two.cue");
    struct Case {
        NetplayDiscExpect expect;
        const char* image;
        const char* message; // empty: accepted
    } cases[] = {
        {{true, 2, true, 5000, good.toc_sha256}, "two.cue", ""},
        {{true, 0, false, 0, ""}, "audio.bin", ""}, // a track file that a sheet owns
        {{false, 3, false, 0, ""},
         "two.cue",
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {{false, 0, true, 4999, ""}, "two.cue", "Disc lead-out LBA 5000 != required 4999."},
        {{false, 0, false, 0, "00"},
         "two.cue",
         "Disc TOC fingerprint does not match this build's required dump."},
        {{false, 0, false, 0, ""}, "absent.iso", "Disc TOC could not be opened for netplay."},
    };
    for (const Case& c : cases) {
        const DiscIdentity id = identify(c.image, "", &c.expect);
        EXPECT_EQ(id.netplay_ok, *c.message == '\0') << c.message;
        EXPECT_EQ(id.netplay_message, c.message);
    }

    write_file("bare.bin", raw_sectors(40));
    const NetplayDiscExpect full{true, 0, false, 0, ""};
    EXPECT_EQ(identify("bare.bin", "", &full).netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / "
              "incomplete dump.");
}

} // namespace
