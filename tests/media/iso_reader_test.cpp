// The disc reader: segment geometry, tracks from cue sheets, sector reads and the C interface.
#include "media/disc/iso_flat.h"
#include "media/disc/iso_reader.h"

#include "tests/media/disc_images.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <string>
#include <vector>

using namespace disc_test;

namespace {

class IsoReaderTest : public TempDirTest {
  protected:
    // Full path of a file in the test's temporary directory. Expectations on GetBinPath compare
    // against this same spelling, so the reader has to return the path exactly in this form.
    std::string path(const std::string& name) const { return (dir() / name).string(); }
};

TEST_F(IsoReaderTest, RawImageGivesUserDataAndWholeSectors) {
    write_file("disc.bin", raw_sectors(10));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("disc.bin")));
    EXPECT_TRUE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 10u);
    EXPECT_EQ(r.TrackCount(), 1);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetBinPath(), path("disc.bin"));

    uint8_t user[kCooked], raw[kRaw];
    ASSERT_TRUE(r.ReadSector(3, user));
    // The user data of a 2352-byte Mode 2 sector starts at byte 24, after 12 sync bytes, a 4-byte
    // header and an 8-byte subheader.
    EXPECT_EQ(std::memcmp(user, raw_sector(3).data() + 24, kCooked), 0);
    ASSERT_TRUE(r.ReadRawSector(9, raw));
    EXPECT_EQ(std::memcmp(raw, raw_sector(9).data(), kRaw), 0);
    // Ten sectors are numbered 0 to 9, so 10 is the first one past the end for both kinds of read.
    EXPECT_FALSE(r.ReadSector(10, user));
    EXPECT_FALSE(r.ReadRawSector(10, raw));
    // Sector 0 exists, so the null destination alone is what makes this read fail.
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    // A failed read leaves the stream usable.
    EXPECT_TRUE(r.ReadSector(0, user));
}

// With no cue sheet, sector size has to come from the file itself. 3 * 2352 = 7056 is no multiple
// of 2048, so the second case is raw without any sync. 147 * 2048 and 128 * 2352 are both 301056,
// so there the size alone cannot decide.
TEST_F(IsoReaderTest, GeometryFollowsTheFileSize) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t sectors;
        bool raw;
    } cases[] = {
        {"cooked.iso", cooked_sectors(20), 20, false},
        {"unsynced_raw.bin", std::string(3 * kRaw, 'a'), 3, true},
        // 147 cooked sectors are also 128 raw ones: only a sync at offset 0 makes them raw.
        {"both_cooked.iso", cooked_sectors(147), 147, false},
        {"both_raw.bin", raw_sectors(128), 128, true},
    };
    for (const Case& c : cases) {
        write_file(c.name, c.bytes);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path(c.name))) << c.name;
        EXPECT_EQ(r.GetSectorCount(), c.sectors) << c.name;
        uint8_t raw[kRaw], user[kCooked];
        // A cooked image holds only the 2048 user bytes of each sector, so a raw read must fail
        // there instead of returning a partial sector.
        EXPECT_EQ(r.ReadRawSector(0, raw), c.raw) << c.name;
        ASSERT_TRUE(r.ReadSector(c.sectors - 1, user)) << c.name;
        // Byte offset of the last sector's user data. For 128 raw sectors it is 127 * 2352 + 24 =
        // 298728; for 147 cooked ones it is 146 * 2048 = 299008. A wrong sector size would
        // therefore show up as wrong bytes as well as a wrong count.
        const size_t at =
            c.raw ? size_t(c.sectors - 1) * kRaw + 24 : size_t(c.sectors - 1) * kCooked;
        EXPECT_EQ(std::memcmp(user, c.bytes.data() + at, kCooked), 0) << c.name;
    }
}

TEST_F(IsoReaderTest, CueSheetSegmentsAndTracks) {
    write_file("data.bin", raw_sectors(1000));
    // The second argument continues the sector numbering at 1000, so the contents of this file
    // match its place on the joined disc, as the read of sector 1299 below relies on.
    write_file("audio.bin", raw_sectors(300, 1000));
    write_file("disc.cue",
               "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
               "    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n    INDEX 01 00:03:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("disc.cue")));
    EXPECT_EQ(r.GetSectorCount(), 1300u);
    // For a sheet, the reported path is that of its first data file, not of the sheet.
    EXPECT_EQ(r.GetBinPath(), path("data.bin"));
    EXPECT_EQ(r.TrackCount(), 3);
    // Index times count from the start of their own file at 75 sectors a second. Track 2 has INDEX
    // 00 at 0, giving 1000 + 0, and INDEX 01 at two seconds, giving 1000 + 150 = 1150.
    EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
    EXPECT_EQ(r.TrackStartLBA(2), 1150u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.TrackStartLBA(3), 1225u);
    // Track 3 has no INDEX 00, so its pregap position equals its start: 1000 + 3 * 75 = 1225.
    EXPECT_EQ(r.TrackPregapLBA(3), 1225u);
    // An unknown track number gives 0 and "not audio". Zero is also a valid start, so callers have
    // to check TrackCount first.
    EXPECT_EQ(r.TrackStartLBA(5), 0u);
    EXPECT_FALSE(r.TrackIsAudio(5));

    // Sector 999 is the last of data.bin, 1000 the first of audio.bin and 1300 one past the disc,
    // so these checks catch an off-by-one at either segment boundary.
    ASSERT_NE(r.SegmentForLBA(999), nullptr);
    EXPECT_EQ(r.SegmentForLBA(999)->path, path("data.bin"));
    ASSERT_NE(r.SegmentForLBA(1000), nullptr);
    EXPECT_EQ(r.SegmentForLBA(1000)->first_lba, 1000u);
    EXPECT_EQ(r.SegmentForLBA(1300), nullptr);
    uint8_t raw[kRaw];
    ASSERT_TRUE(r.ReadRawSector(1299, raw));
    EXPECT_EQ(std::memcmp(raw, raw_sector(1299).data(), kRaw), 0);
}

TEST_F(IsoReaderTest, AudioTrackSizeComesFromTheSheet) {
    // 128 raw sectors are also 147 cooked ones, and PCM has no sync: only the sheet can tell.
    write_file("data.bin", raw_sectors(100));
    write_file("audio.bin", std::string(128 * kRaw, '\x11'));
    write_file("disc.cue",
               "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("disc.cue"))) << r.GetLastError();
    // 100 + 128 sectors. Taking the audio file as cooked would give 100 + 147 = 247 instead.
    EXPECT_EQ(r.GetSectorCount(), 228u);
    uint8_t raw[kRaw];
    ASSERT_TRUE(r.ReadRawSector(227, raw));
    EXPECT_EQ(raw[0], 0x11);
    // A cooked track declared as such stays cooked even with the shared size.
    write_file("iso.bin", cooked_sectors(147));
    write_file("cooked.cue",
               "FILE \"iso.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    // The same reader is opened again without a Close; the count below must be that of the new
    // disc alone.
    ASSERT_TRUE(r.Open(path("cooked.cue"))) << r.GetLastError();
    EXPECT_EQ(r.GetSectorCount(), 147u);
}

TEST_F(IsoReaderTest, DamagedImagesSayWhatIsWrong) {
    const std::string cut_raw = raw_sectors(20).substr(0, 20 * kRaw - 1000);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> says; // each must appear in the message
    } cases[] = {
        {"cut.bin", cut_raw, {"cut.bin", std::to_string(cut_raw.size()) + " bytes", "2352"}},
        // Cut at a multiple of 2,048: it still begins with a raw sync, so it is no cooked image.
        {"cut_even.bin", raw_sectors(8).substr(0, 8 * kCooked), {"16384 bytes", "2352-byte raw"}},
        {"short.iso", std::string(100, 'x'), {"short.iso", "100 bytes", "shorter than one"}},
        {"empty.iso", "", {"empty.iso", "empty (0 bytes)"}},
        {"odd.img", std::string(5000, 'x'), {"5000 bytes", "neither"}},
    };
    for (const Case& c : cases) {
        write_file(c.name, c.bytes);
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(path(c.name))) << c.name;
        EXPECT_TRUE(r.ImageDamaged()) << c.name;
        // Only fragments are matched, so the wording may change as long as the file name, the
        // sizes and the cause stay in the message.
        for (const std::string& part : c.says)
            EXPECT_NE(r.GetLastError().find(part), std::string::npos)
                << c.name << ": " << r.GetLastError();
    }

    write_file("ten.bin", raw_sectors(10));
    // INDEX 01 at one second is sector 75, far beyond the 10 sectors of ten.bin. The message must
    // name the sheet line as well as the sector.
    write_file("past.cue", "FILE ten.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    // 4 * 2352 + 3 = 9411 bytes, three more than whole sectors of the declared size allow.
    write_file("cut_declared.bin", raw_sectors(4) + "xyz");
    // The second index is sector 2, which lies inside ten.bin, so the repeated track number is the
    // only reason to refuse this sheet.
    write_file("twice.cue", "FILE ten.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "  TRACK 01 AUDIO\n    INDEX 01 00:00:02\n");
    write_file("declared.cue",
               "FILE cut_declared.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const struct {
        const char* name;
        std::vector<std::string> says;
    } sheets[] = {
        {"past.cue", {"track 2 (line 4)", "sector 75", "ten.bin", "(10 sectors)"}},
        {"declared.cue", {"cut_declared.bin", "9411 bytes", "2352-byte sectors its cue sheet"}},
        {"twice.cue", {"twice.cue", "line 4: TRACK 1 repeats the track of line 2"}},
    };
    for (const auto& c : sheets) {
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(path(c.name))) << c.name;
        EXPECT_TRUE(r.ImageDamaged()) << c.name;
        for (const std::string& part : c.says)
            EXPECT_NE(r.GetLastError().find(part), std::string::npos)
                << c.name << ": " << r.GetLastError();
    }

    // A missing file is not a damaged one.
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open(path("absent.iso")));
    EXPECT_FALSE(r.ImageDamaged());
}

TEST_F(IsoReaderTest, OpenFailures) {
    write_file("a.bin", raw_sectors(2));
    write_file("empty.bin", "");
    // The first file exists and the second does not: one unusable file fails the whole sheet, with
    // no partly opened disc.
    write_file("missing.cue", "FILE a.bin BINARY\nFILE gone.bin BINARY\n");
    write_file("wave.cue", "FILE a.bin BINARY\nFILE a.wav WAVE\n");
    write_file("nofile.cue", "TRACK 01 AUDIO\n");
    write_file("disc.chd", "MComprHD");
    std::filesystem::create_directory(dir() / "folder.bin");
    for (const char* name : {"absent.bin", "empty.bin", "missing.cue", "wave.cue", "nofile.cue",
                             "disc.chd", "folder.bin"}) {
        PS1::ISOReader r;
        // A good disc is opened first so that anything left over from it would show after the
        // failed open.
        ASSERT_TRUE(r.Open(path("a.bin")));
        EXPECT_FALSE(r.Open(path(name))) << name;
        // A failed open leaves a closed, empty reader.
        EXPECT_FALSE(r.IsOpen()) << name;
        EXPECT_EQ(r.GetSectorCount(), 0u) << name;
        EXPECT_EQ(r.TrackCount(), 0) << name;
        EXPECT_EQ(r.GetBinPath(), "") << name;
    }
}

TEST_F(IsoReaderTest, VolumeDescriptor) {
    CookedImage img(20);
    // Twenty sectors leave room for the ISO 9660 volume descriptor at sector 16 and for the root
    // directory at sector 18, with a size of 2048 bytes.
    img.descriptor("MY DISC", 18, 2048);
    write_file("fs.iso", img.bytes);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("fs.iso")));
    // The space inside the volume name is dropped.
    EXPECT_EQ(r.GetVolumeID(), "MYDISC");
    // The root directory is packed into one value: size in the upper 32 bits, first sector in the
    // lower 32.
    EXPECT_EQ(r.GetRootDirectory(), (uint64_t(2048) << 32) | 18);

    // No descriptor is written here, and the reader is reused, so the name and root of the
    // previous image must not survive the second open.
    write_file("plain.iso", cooked_sectors(20));
    ASSERT_TRUE(r.Open(path("plain.iso")));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    r.Close();
    EXPECT_FALSE(r.ReadSector(0, std::vector<uint8_t>(kCooked).data()));
}

TEST_F(IsoReaderTest, FlatInterface) {
    write_file("disc.iso", cooked_sectors(20));
    write_file("disc.bin", raw_sectors(4));
    EXPECT_EQ(iso_open(path("absent.iso").c_str()), nullptr);
    EXPECT_EQ(iso_open(nullptr), nullptr);
    // A null handle reports one track, while the other queries give 0. Callers cannot use the
    // track count to tell whether a disc is open.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    iso_close(nullptr);

    // Room for the largest read, a raw sector, plus 16 spare bytes. The fill value makes an
    // untouched buffer recognisable.
    std::vector<uint8_t> buf(kRaw + 16, 0xEE);
    IsoReaderHandle* cooked = iso_open(path("disc.iso").c_str());
    ASSERT_NE(cooked, nullptr);
    EXPECT_EQ(iso_sector_count(cooked), 20u);
    EXPECT_EQ(iso_read_sector(cooked, 2, buf.data(), kCooked), 1);
    EXPECT_EQ(std::memcmp(buf.data(), cooked_sectors(3).data() + 2 * kCooked, kCooked), 0);
    EXPECT_EQ(iso_read_raw_sector(cooked, 2, buf.data(), kRaw), 0);
    EXPECT_EQ(iso_read_sector(cooked, 20, buf.data(), kCooked), 0);
    // A destination too short for a whole sector is refused, not overrun.
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(iso_read_sector(cooked, 2, buf.data(), kCooked - 1), 0);
    EXPECT_EQ(buf[0], 0xEE);
    iso_close(cooked);

    IsoReaderHandle* raw = iso_open(path("disc.bin").c_str());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(iso_track_count(raw), 1);
    // One byte short of a raw sector fails; the same call with the full size then succeeds, so the
    // size is the only cause.
    EXPECT_EQ(iso_read_raw_sector(raw, 3, buf.data(), kRaw - 1), 0);
    EXPECT_EQ(iso_read_raw_sector(raw, 3, buf.data(), kRaw), 1);
    EXPECT_EQ(std::memcmp(buf.data(), raw_sector(3).data(), kRaw), 0);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf.data(), kCooked), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf.data(), kRaw), 0);
    iso_close(raw);
}

} // namespace
