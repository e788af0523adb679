// CHD images through the disc reader: tracks, pregaps, cooked tracks, identity, damage.
#include "chd_fixtures.h"

#include "media/chd/cd_ecc.h"
#include "media/disc/chd_image.h"
#include "media/disc/disc_identity.h"
#include "media/disc/iso_reader.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Sector = std::vector<uint8_t>;

Sector read_raw_sector(PS1::ISOReader& reader, uint32_t lba) {
    Sector s(PS1::kRawSectorBytes);
    EXPECT_TRUE(reader.ReadRawSector(lba, s.data())) << "lba " << lba;
    return s;
}

// Sectors of track `number` from its INDEX 01 to the next track's INDEX 00 (or the end).
uint32_t track_length(PS1::ISOReader& reader, int number) {
    const uint32_t end =
        number < reader.TrackCount() ? reader.TrackPregapLBA(number + 1) : reader.GetSectorCount();
    return end - reader.TrackStartLBA(number);
}

class ChdImageExtractionTest : public ::testing::TestWithParam<const char*> {};

// Every raw sector of every track read through the CHD equals the sector read from chdman's
// extraction of it; with stored pregaps the two discs have the same layout and fingerprint.
TEST_P(ChdImageExtractionTest, TracksEqualExtractionAndIdentityEqualsSourceCue) {
    const fs::path stem = disc_fixture_dir() / GetParam();
    PS1::ISOReader chd, extracted;
    ASSERT_TRUE(chd.Open(stem.string() + ".chd"));
    ASSERT_TRUE(extracted.Open(stem.string() + "-extract.cue"));
    ASSERT_EQ(chd.TrackCount(), extracted.TrackCount());
    EXPECT_EQ(chd.GetSectorCount(), extracted.GetSectorCount());
    for (int t = 1; t <= chd.TrackCount(); ++t) {
        EXPECT_EQ(chd.TrackIsAudio(t), extracted.TrackIsAudio(t));
        EXPECT_EQ(chd.TrackStartLBA(t), extracted.TrackStartLBA(t));
        EXPECT_EQ(chd.TrackPregapLBA(t), extracted.TrackPregapLBA(t));
    }
    for (uint32_t lba = 0; lba < chd.GetSectorCount(); ++lba)
        ASSERT_EQ(read_raw_sector(chd, lba), read_raw_sector(extracted, lba)) << "lba " << lba;
    EXPECT_EQ(chd.GetVolumeID(), "CORVANE_TEST");

    const std::string disc = fs::path(GetParam()).parent_path().string();
    const auto from_chd =
        CorvaneV4::identify_disc(stem.string() + ".chd", "", 0, false, true, nullptr);
    const auto from_cue = CorvaneV4::identify_disc(
        (disc_fixture_dir() / disc / "disc.cue").string(), "", 0, false, false, nullptr);
    EXPECT_TRUE(from_chd.toc_ok);
    EXPECT_EQ(from_chd.toc_sha256, from_cue.toc_sha256);
    EXPECT_EQ(from_chd.track_count, from_cue.track_count);
    EXPECT_EQ(from_chd.leadout_lba, from_cue.leadout_lba);
    EXPECT_EQ(from_chd.serial, "SLUS-01234");
    EXPECT_EQ(from_chd.region, "NTSC-U");
    EXPECT_TRUE(from_chd.crc_computed) << from_chd.message;
}

INSTANTIATE_TEST_SUITE_P(Discs, ChdImageExtractionTest,
                         ::testing::Values("psx/default", "psx/none", "psx/cdzl", "psx/cdlz",
                                           "psx/cdfl", "mode1/default", "mode1/none", "mode1/cdzl",
                                           "mode1/cdlz", "mode1/cdfl", "audio128/default"),
                         [](const auto& info) { return fixture_test_name(info.param); });

TEST(ChdImage, StoredPregapBelongsToTheTrackFile) {
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((disc_fixture_dir() / "psx/default.chd").string()));
    ASSERT_EQ(reader.TrackCount(), 2);
    EXPECT_EQ(reader.TrackStartLBA(1), 0u);
    EXPECT_EQ(reader.TrackPregapLBA(2), 600u);
    EXPECT_EQ(reader.TrackStartLBA(2), 750u);
    EXPECT_TRUE(reader.TrackIsAudio(2));
    EXPECT_EQ(reader.GetSectorCount(), 1200u);
    Sector out(PS1::kRawSectorBytes);
    EXPECT_FALSE(reader.ReadRawSector(1200, out.data()));
    EXPECT_FALSE(reader.ReadSector(1200, out.data()));
}

// A pregap the file does not store reads as silence and is not in the extraction.
TEST(ChdImage, UnstoredPregapReadsAsZeros) {
    PS1::ISOReader chd, extracted;
    const fs::path stem = disc_fixture_dir() / "pregap/default";
    ASSERT_TRUE(chd.Open(stem.string() + ".chd"));
    ASSERT_TRUE(extracted.Open(stem.string() + "-extract.cue"));
    EXPECT_EQ(chd.TrackPregapLBA(2), 100u);
    EXPECT_EQ(chd.TrackStartLBA(2), 250u);
    EXPECT_EQ(chd.GetSectorCount(), 450u);
    for (uint32_t lba = 100; lba < 250; ++lba)
        ASSERT_EQ(read_raw_sector(chd, lba), Sector(PS1::kRawSectorBytes, 0)) << "lba " << lba;
    for (int t = 1; t <= 2; ++t) {
        ASSERT_EQ(track_length(chd, t), track_length(extracted, t));
        for (uint32_t i = 0; i < track_length(chd, t); ++i)
            ASSERT_EQ(read_raw_sector(chd, chd.TrackStartLBA(t) + i),
                      read_raw_sector(extracted, extracted.TrackStartLBA(t) + i))
                << "track " << t << " sector " << i;
    }
    PS1::CHDTrackMode mode = PS1::CHDTrackMode::Mode1;
    std::unique_ptr<PS1::CHDState> state;
    std::vector<PS1::CDTrack> tracks;
    std::string why;
    ASSERT_TRUE(PS1::chd_image_open(stem.string() + ".chd", state, tracks, why)) << why;
    Sector out(PS1::kRawSectorBytes);
    ASSERT_TRUE(PS1::read_chd_raw(*state, 150, out.data(), &mode));
    EXPECT_EQ(mode, PS1::CHDTrackMode::Audio);
}

// A CHD of a plain .iso holds 2,048-byte sectors; it reads as the same volume, with raw sectors
// rebuilt as valid Mode 1 sectors.
TEST(ChdImage, CookedTrackReadsAsTheIsoVolume) {
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((disc_fixture_dir() / "cooked/default.chd").string()));
    const std::vector<uint8_t> iso = read_binary_file(disc_fixture_dir() / "cooked/disc.iso");
    ASSERT_EQ(uint64_t(reader.GetSectorCount()) * PS1::kUserDataBytes, iso.size());
    EXPECT_EQ(reader.GetVolumeID(), "CORVANE_TEST");
    Sector user(PS1::kUserDataBytes);
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
        ASSERT_TRUE(reader.ReadSector(lba, user.data()));
        ASSERT_EQ(0, std::memcmp(user.data(), iso.data() + size_t(lba) * PS1::kUserDataBytes,
                                 PS1::kUserDataBytes))
            << "lba " << lba;
    }
    Sector raw = read_raw_sector(reader, 20);
    EXPECT_EQ(0, std::memcmp(raw.data(), kCdSyncHeader, 12));
    EXPECT_EQ(raw[12], 0x00);
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x20); // LBA 20 + 150 = 00:02:20
    EXPECT_EQ(raw[15], 1);
    const uint32_t edc = cd_edc_compute(raw.data(), 0x810);
    EXPECT_EQ(0, std::memcmp(raw.data() + 0x810, &edc, 4));
    Sector regenerated = raw;
    cd_ecc_generate(regenerated.data());
    EXPECT_EQ(regenerated, raw);
    const auto id = CorvaneV4::identify_disc((disc_fixture_dir() / "cooked/default.chd").string(),
                                             "SLUS-01234", 0, false, false, nullptr);
    EXPECT_TRUE(id.iso_header_found);
    EXPECT_EQ(id.serial, "SLUS-01234");
    EXPECT_TRUE(id.serial_matched);
}

// --- edited files -----------------------------------------------------------------------------

class ChdImageEditTest : public TempDirTest {
  protected:
    // Calls `edit` with the file offset of every metadata entry.
    template <class F> static void each_metadata(std::vector<uint8_t>& b, F edit) {
        for (uint64_t at = get_be(b, 48, 8); at != 0; at = get_be(b, size_t(at) + 8, 8))
            edit(size_t(at));
    }
    std::string save(const std::vector<uint8_t>& bytes) {
        const fs::path path = dir() / "edited.chd";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
};

TEST_F(ChdImageEditTest, OldTrackMetadataOpensWithoutPregaps) {
    std::vector<uint8_t> b = read_binary_file(disc_fixture_dir() / "psx/default.chd");
    each_metadata(b, [&](size_t at) { b[at + 3] = 'R'; }); // 'CHT2' -> 'CHTR'
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(save(b)));
    ASSERT_EQ(reader.TrackCount(), 2);
    // The stored pregap is now simply the start of track 2.
    EXPECT_EQ(reader.TrackPregapLBA(2), 600u);
    EXPECT_EQ(reader.TrackStartLBA(2), 600u);
    EXPECT_EQ(reader.GetSectorCount(), 1200u);
    Sector out(PS1::kRawSectorBytes);
    EXPECT_TRUE(reader.ReadRawSector(1199, out.data()));
}

TEST_F(ChdImageEditTest, MissingTrackFailsTheOpen) {
    std::vector<uint8_t> b = read_binary_file(disc_fixture_dir() / "psx/default.chd");
    each_metadata(b, [&](size_t at) {
        if (std::memcmp(&b[at + 16], "TRACK:2", 7) == 0) b[at + 16 + 6] = '3';
    });
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open(save(b)));
    EXPECT_FALSE(reader.IsOpen());
}

// 8 frames per hunk is the usual size; a hunk that is not a whole number of frames is refused.
TEST_F(ChdImageEditTest, HunkSizeMustHoldWholeFrames) {
    std::vector<uint8_t> b = read_binary_file(disc_fixture_dir() / "psx/none.chd");
    ASSERT_EQ(get_be(b, 56, 4), 19584u);
    PS1::ISOReader reader;
    EXPECT_TRUE(reader.Open(save(b)));
    // An uncompressed file stays a valid container with any hunk size; only the disc refuses it.
    put_be(b, 56, 4897, 4);
    put_be(b, 60, 4897, 4);
    put_be(b, 32, 4897 * 4, 8);
    ChdFile* chd = nullptr;
    ASSERT_EQ(chd_open(save(b).c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    chd_close(chd);
    EXPECT_FALSE(reader.Open(save(b)));
}

// Why a CHD did not open reaches the reader's error, and the user's message through it.
TEST_F(ChdImageEditTest, RefusalsSayWhy) {
    const std::vector<uint8_t> good = read_binary_file(disc_fixture_dir() / "psx/cdzl.chd");
    struct Case {
        const char* what;
        void (*edit)(std::vector<uint8_t>&);
        const char* says;
    } cases[] = {
        {"parent", [](std::vector<uint8_t>& b) { b[104] = 1; }, "needs a parent CHD file"},
        {"version", [](std::vector<uint8_t>& b) { put_be(b, 12, 4, 4); }, "CHD version"},
        {"codec", [](std::vector<uint8_t>& b) { put_be(b, 16, 0x61626364, 4); }, "codec other"},
        {"hunk", [](std::vector<uint8_t>& b) { put_be(b, 56, 0, 4); }, "hunk size (0 bytes)"},
        {"big hunk", [](std::vector<uint8_t>& b) { put_be(b, 56, 1u << 24, 4); },
         "hunk size (16777216 bytes) is out of range"},
        {"length", [](std::vector<uint8_t>& b) { put_be(b, 8, 100, 4); }, "header is corrupt"},
        {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a CHD file"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        c.edit(b);
        const std::string path = save(b);
        PS1::ISOReader reader;
        EXPECT_FALSE(reader.Open(path)) << c.what;
        EXPECT_TRUE(reader.ImageDamaged()) << c.what;
        EXPECT_NE(reader.GetLastError().find(c.says), std::string::npos)
            << c.what << ": " << reader.GetLastError();
        const auto id = CorvaneV4::identify_disc(path, "", 0, false, false, nullptr);
        EXPECT_NE(id.message.find(c.says), std::string::npos) << c.what << ": " << id.message;
    }
}

// A hunk that fails to decode fails the reads of its sectors only, and is tried again.
TEST_F(ChdImageEditTest, CorruptHunkFailsItsSectorsOnly) {
    std::vector<uint8_t> b = read_binary_file(disc_fixture_dir() / "psx/cdzl.chd");
    ChdFile* chd = nullptr;
    ASSERT_EQ(chd_open((disc_fixture_dir() / "psx/cdzl.chd").c_str(), CHD_OPEN_READ, nullptr, &chd),
              CHDERR_NONE);
    const uint32_t hunk_bytes = chd_get_header(chd)->hunk_bytes;
    chd_close(chd);
    // Damage the middle of the data area; find the sectors that now fail.
    b[b.size() / 3] ^= 0xFF;
    b[b.size() / 3 + 1] ^= 0xFF;
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(save(b)));
    Sector out(PS1::kRawSectorBytes);
    std::vector<uint32_t> failed;
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba)
        if (!reader.ReadRawSector(lba, out.data())) failed.push_back(lba);
    ASSERT_FALSE(failed.empty());
    EXPECT_LE(failed.size(), 3 * hunk_bytes / CHD_CD_FRAME_BYTES); // one hunk and its copies
    EXPECT_LT(failed.size(), reader.GetSectorCount());
    // The failure is not cached: the same sector fails again after a good read elsewhere.
    const uint32_t good = failed.front() == 0 ? reader.GetSectorCount() - 1 : 0;
    EXPECT_TRUE(reader.ReadRawSector(good, out.data()));
    EXPECT_FALSE(reader.ReadRawSector(failed.front(), out.data()));
    EXPECT_TRUE(reader.ReadRawSector(good, out.data()));
}

} // namespace

namespace {

// A hunk that does not decode where the volume descriptor lies is reported as damage with its
// hunk, never as a disc that has no file system.
TEST_F(ChdImageEditTest, ADamagedHunkIsNamedNotTakenForAMissingHeader) {
    const std::vector<uint8_t> good = read_binary_file(disc_fixture_dir() / "psx/cdzl.chd");
    // The hunks follow the 124-byte header in order: the descriptor's is among the first.
    for (size_t at = 124; at + 1 < good.size(); at += 53) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0xFF;
        b[at + 1] ^= 0xFF;
        const std::string path = save(b);
        PS1::ISOReader reader;
        uint8_t pvd[PS1::kUserDataBytes];
        if (!reader.Open(path) || reader.ReadSector(16, pvd)) continue;
        const std::string hunk = reader.DamagedHunk();
        EXPECT_EQ(hunk.rfind("hunk ", 0), 0u) << hunk;
        EXPECT_NE(hunk.find(" is damaged ("), std::string::npos) << hunk;
        const auto id = CorvaneV4::identify_disc(path, "", 0, false, false, nullptr);
        EXPECT_TRUE(id.image_damaged);
        EXPECT_FALSE(id.iso_header_found);
        EXPECT_EQ(id.message, "The CHD data is damaged: " + hunk + ".");
        return;
    }
    FAIL() << "no damage reached the volume descriptor's hunk";
}

} // namespace
