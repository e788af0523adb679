// The CHD container reader against CHDs made by chdman from the fixture discs.
#include "chd_fixtures.h"

#include "media/chd/chd.h"
#include "media/chd/chd_map.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Lets the unique_ptr close the file on each way out of a test, including the early return a
// failed ASSERT makes. The deleter does not run for an empty pointer.
struct ChdCloser {
    void operator()(ChdFile* chd) const { chd_close(chd); }
};
using ChdPtr = std::unique_ptr<ChdFile, ChdCloser>;

// Wraps whatever chd_open left in the out pointer. It starts as null, so a refused file gives an
// empty ChdPtr, and the reason goes to the caller only if it passed `error`.
ChdPtr open_chd(const fs::path& path, ChdError* error = nullptr) {
    ChdFile* chd = nullptr;
    const ChdError err = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd);
    if (error) *error = err;
    return ChdPtr(chd);
}

// One track line of the metadata. `frames` is the track's own count, without the padding to a
// multiple of 4 that the extraction test adds itself.
struct TrackInfo {
    int number = 0;
    std::string type;
    int frames = 0;
};

// Asks for track entries 0, 1, 2 and so on until the reader says there are no more, so the result
// is in metadata order. The checks are EXPECTs because a fatal ASSERT cannot be used in a function
// that returns a value.
std::vector<TrackInfo> read_tracks(ChdFile* chd) {
    std::vector<TrackInfo> tracks;
    for (uint32_t index = 0;; ++index) {
        char text[256] = {};
        uint32_t length = 0;
        // One byte less than the buffer is offered, so the last zero stays as the terminator
        // sscanf needs.
        const ChdError err = chd_get_metadata(chd, CHD_METADATA_TAG_CDROM_TRACK2, index, text,
                                              sizeof(text) - 1, &length, nullptr, nullptr);
        if (err == CHDERR_METADATA_NOT_FOUND) break;
        EXPECT_EQ(err, CHDERR_NONE);
        TrackInfo t;
        char type[64] = {};
        // SUBTYPE is matched but not stored, and sscanf does not count it, hence 3 and not 4. The
        // width 63 leaves room for the terminator in `type`; text after FRAMES is ignored.
        EXPECT_EQ(std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%*s FRAMES:%d", &t.number, type,
                              &t.frames),
                  3)
            << text;
        t.type = type;
        tracks.push_back(t);
        // Any other error would come back for index after index, and this loop has no upper bound
        // of its own.
        if (err != CHDERR_NONE) break;
    }
    return tracks;
}

// Bytes per sector that extraction writes for a track type.
size_t extracted_sector_bytes(const std::string& type) {
    if (type == "MODE1" || type == "MODE2_FORM1") return 2048;
    if (type == "MODE2" || type == "MODE2_FORM_MIX") return 2336;
    if (type == "MODE2_FORM2") return 2324;
    return 2352;
}

// Lays the hunks end to end, hunk i at i * hunk_bytes, so that callers can index by frame across
// hunk borders. The casts to size_t come before the products, which could overflow 32 bits. A
// failed read is recorded and the loop goes on.
std::vector<uint8_t> read_all_hunks(ChdFile* chd) {
    const ChdHeader* h = chd_get_header(chd);
    std::vector<uint8_t> all(static_cast<size_t>(h->hunk_count) * h->hunk_bytes);
    for (uint32_t i = 0; i < h->hunk_count; ++i)
        EXPECT_EQ(chd_read(chd, i, all.data() + static_cast<size_t>(i) * h->hunk_bytes),
                  CHDERR_NONE)
            << "hunk " << i;
    return all;
}

// The parameter is a fixture stem such as "psx/cdzl"; the test adds ".chd" and "-extract.bin" to
// it.
class ChdExtractionTest : public ::testing::TestWithParam<const char*> {};

// Every stored sector of every track, in CHD frame order (tracks padded to 4 frames), equals
// what chdman's extraction wrote; audio is stored big-endian.
TEST_P(ChdExtractionTest, EveryTrackEqualsChdmanExtraction) {
    const fs::path stem = disc_fixture_dir() / GetParam();
    ChdError err;
    ChdPtr chd = open_chd(stem.string() + ".chd", &err);
    ASSERT_EQ(err, CHDERR_NONE) << chd_error_string(err);
    const ChdHeader* h = chd_get_header(chd.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->version, 5u);
    EXPECT_EQ(h->hunk_bytes % CHD_CD_FRAME_BYTES, 0u);
    const std::vector<TrackInfo> tracks = read_tracks(chd.get());
    ASSERT_FALSE(tracks.empty());
    const std::vector<uint8_t> hunks = read_all_hunks(chd.get());
    const std::vector<uint8_t> extracted = read_binary_file(stem.string() + "-extract.bin");

    // `frame` counts frames in the CHD, padding included, while `pos` counts bytes in the
    // extraction, which has no padding. They must advance separately.
    size_t frame = 0;
    size_t pos = 0;
    for (const TrackInfo& t : tracks) {
        const size_t bytes = extracted_sector_bytes(t.type);
        for (int i = 0; i < t.frames; ++i, ++frame, pos += bytes) {
            ASSERT_LE((frame + 1) * CHD_CD_FRAME_BYTES, hunks.size());
            ASSERT_LE(pos + bytes, extracted.size());
            // Only the first `bytes` of the frame are compared. The rest of its CHD_CD_FRAME_BYTES
            // is not in the extraction.
            std::vector<uint8_t> sector(hunks.begin() + frame * CHD_CD_FRAME_BYTES,
                                        hunks.begin() + frame * CHD_CD_FRAME_BYTES + bytes);
            if (t.type == "AUDIO")
                for (size_t b = 0; b + 1 < bytes; b += 2)
                    std::swap(sector[b], sector[b + 1]);
            ASSERT_EQ(0, std::memcmp(sector.data(), extracted.data() + pos, bytes))
                << "track " << t.number << " sector " << i;
        }
        // Rounds up to the next multiple of 4, where the next track starts: 601 becomes 604 and
        // 600 stays 600.
        frame = (frame + 3) & ~size_t(3);
    }
    // Bytes left over would mean that the metadata lists fewer sectors than chdman extracted.
    EXPECT_EQ(pos, extracted.size());
}

INSTANTIATE_TEST_SUITE_P(Discs, ChdExtractionTest,
                         ::testing::Values("psx/default", "psx/none", "psx/cdzl", "psx/cdlz",
                                           "psx/cdfl", "mode1/default", "mode1/none", "mode1/cdzl",
                                           "mode1/cdlz", "mode1/cdfl", "pregap/default",
                                           "cooked/default"),
                         [](const auto& info) { return fixture_test_name(info.param); });

TEST(ChdMetadata, FindsEntriesByTagAndIndexAndReportsTheEnd) {
    ChdPtr chd = open_chd(disc_fixture_dir() / "psx/default.chd");
    ASSERT_TRUE(chd);
    // Eight bytes with 7 offered: "TRACK:2" fills those 7 and the last zero ends the string. Tag 0
    // in the first query matches entries of any tag, so index 1 is the second track.
    char text[8] = {};
    uint32_t length = 0, tag = 0;
    // A marker value; the later EXPECT_NE shows that the call really wrote the flags.
    uint8_t flags = 0xEE;
    // A short buffer gets the start of the text; the full length is still reported.
    ASSERT_EQ(chd_get_metadata(chd.get(), 0, 1, text, 7, &length, &tag, &flags), CHDERR_NONE);
    EXPECT_STREQ(text, "TRACK:2");
    EXPECT_GT(length, 40u);
    EXPECT_EQ(tag, CHD_METADATA_TAG_CDROM_TRACK2);
    EXPECT_NE(flags, 0xEE);
    // The disc has two tracks, at indexes 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(chd_get_metadata(chd.get(), CHD_METADATA_TAG_CDROM_TRACK2, 2, text, 7, &length,
                               nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    EXPECT_EQ(chd_get_metadata(chd.get(), CHD_METADATA_TAG_CDROM_TRACK, 0, text, 7, &length,
                               nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
}

TEST(ChdRead, RefusesBadArguments) {
    ChdPtr chd = open_chd(disc_fixture_dir() / "psx/cdzl.chd");
    ASSERT_TRUE(chd);
    const ChdHeader* h = chd_get_header(chd.get());
    std::vector<uint8_t> buf(h->hunk_bytes);
    // Hunks count from 0, so hunk_count itself is the first number out of range.
    EXPECT_EQ(chd_read(chd.get(), h->hunk_count, buf.data()), CHDERR_HUNK_OUT_OF_RANGE);
    EXPECT_EQ(chd_read(chd.get(), 0, nullptr), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd_read(nullptr, 0, buf.data()), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd_get_header(nullptr), nullptr);
    // Closing null must do nothing; the test passes by not crashing.
    chd_close(nullptr);
}

// --- damaged and unsupported files ------------------------------------------------------------

class ChdDamageTest : public TempDirTest {
  protected:
    std::vector<uint8_t> load(const char* name) {
        return read_binary_file(disc_fixture_dir() / name);
    }
    // The file name is fixed, so each save replaces the one before it in the same test. The
    // temporary stream is destroyed at the end of its statement, which flushes the bytes before
    // the path is returned.
    fs::path save(const std::vector<uint8_t>& bytes) {
        const fs::path path = dir() / "damaged.chd";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // The decoded map of a compressed CHD in `bytes`.
    static std::vector<ChdMapEntry> decode_map(const std::vector<uint8_t>& bytes) {
        // Only the three header fields set below are filled in; the rest stay zero.
        ChdHeader h{};
        h.hunk_bytes = static_cast<uint32_t>(get_be(bytes, 56, 4));
        h.unit_bytes = static_cast<uint32_t>(get_be(bytes, 60, 4));
        // Rounds up so that a partly filled last hunk counts: 40000 bytes in hunks of 19584 give
        // 59583 / 19584 = 3.
        h.hunk_count =
            static_cast<uint32_t>((get_be(bytes, 32, 8) + h.hunk_bytes - 1) / h.hunk_bytes);
        const size_t map = get_be(bytes, 40, 8);
        std::vector<ChdMapEntry> entries;
        EXPECT_EQ(chd_decode_compressed_map(bytes.data() + map, bytes.size() - map, h, entries),
                  CHDERR_NONE);
        return entries;
    }
};

TEST_F(ChdDamageTest, OpenRefusesWithAClearError) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(std::vector<uint8_t>&);
        ChdError expected;
    };
    // Each case breaks one thing. "map past the end" leaves 4 bytes for the map, fewer than the 16
    // that come before its compressed stream, and "map stream damaged" flips a bit 20 bytes into
    // that stream.
    const Case cases[] = {
        {"not a CHD", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, CHDERR_INVALID_FILE},
        {"version 4", [](std::vector<uint8_t>& b) { put_be(b, 12, 4, 4); },
         CHDERR_UNSUPPORTED_VERSION},
        {"needs a parent", [](std::vector<uint8_t>& b) { b[110] = 0x5A; }, CHDERR_REQUIRES_PARENT},
        {"hard-disk codec", [](std::vector<uint8_t>& b) { put_be(b, 16, 0x7A6C6962, 4); },
         CHDERR_UNSUPPORTED_FORMAT},
        {"hunk above 1 MiB", [](std::vector<uint8_t>& b) { put_be(b, 56, 2u << 20, 4); },
         CHDERR_INVALID_FILE},
        {"hunk of 0 bytes", [](std::vector<uint8_t>& b) { put_be(b, 56, 0, 4); },
         CHDERR_INVALID_FILE},
        {"map past the end", [](std::vector<uint8_t>& b) { put_be(b, 40, b.size() - 4, 8); },
         CHDERR_INVALID_FILE},
        {"map stream damaged",
         [](std::vector<uint8_t>& b) { b[get_be(b, 40, 8) + 16 + 20] ^= 0x10; },
         CHDERR_INVALID_DATA},
        {"map CRC wrong", [](std::vector<uint8_t>& b) { b[get_be(b, 40, 8) + 11] ^= 1; },
         CHDERR_INVALID_DATA},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(100); }, CHDERR_INVALID_FILE},
    };
    const std::vector<uint8_t> good = load("psx/default.chd");
    for (const Case& c : cases) {
        // A fresh copy per case, so damage does not add up.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        ChdError err;
        ChdPtr chd = open_chd(save(bytes), &err);
        EXPECT_EQ(err, c.expected) << c.what << ": " << chd_error_string(err);
        EXPECT_FALSE(chd) << c.what;
    }
    ChdError err;
    EXPECT_FALSE(open_chd(dir() / "missing.chd", &err));
    EXPECT_EQ(err, CHDERR_FILE_NOT_FOUND);
    EXPECT_FALSE(open_chd(dir(), &err)); // a directory
    EXPECT_NE(err, CHDERR_NONE);
    // A non-null start value, never dereferenced, proves that a refused open resets the out
    // pointer.
    ChdFile* chd = reinterpret_cast<ChdFile*>(1);
    EXPECT_EQ(chd_open((disc_fixture_dir() / "psx/default.chd").c_str(), 2, nullptr, &chd),
              CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd, nullptr);
}

// A damaged hunk fails alone: every other hunk still reads, before and after it.
TEST_F(ChdDamageTest, OneCorruptHunkFailsAlone) {
    std::vector<uint8_t> bytes = load("psx/cdzl.chd");
    const std::vector<ChdMapEntry> map = decode_map(bytes);
    uint32_t victim = UINT32_MAX;
    // Starts at 4 so that readable hunks come before the victim. A kind up to kChdHunkCodec3 has
    // compressed data of its own, whereas a self entry's offset is a hunk number and not a file
    // position.
    for (uint32_t i = 4; i < map.size() && victim == UINT32_MAX; ++i)
        if (map[i].kind <= kChdHunkCodec3) victim = i;
    ASSERT_NE(victim, UINT32_MAX);
    bytes[map[victim].offset + map[victim].length / 2] ^= 0x55;
    ChdPtr chd = open_chd(save(bytes));
    ASSERT_TRUE(chd);
    std::vector<uint8_t> buf(chd_get_header(chd.get())->hunk_bytes);
    // The second pass reads every hunk again after the failure, so neither the error nor the good
    // results may depend on what was read before.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < map.size(); ++i) {
            // Copies of the damaged hunk fail with it.
            const bool bad =
                i == victim || (map[i].kind == kChdHunkSelf && map[i].offset == victim);
            EXPECT_EQ(chd_read(chd.get(), i, buf.data()),
                      bad ? CHDERR_DECOMPRESSION_ERROR : CHDERR_NONE)
                << "hunk " << i;
        }
}

// chdman drops the sync and ECC of data sectors whose ECC is valid (Mode 1, and Mode 2 Form 1
// with its address taken as zero); the reader rebuilds them.
TEST_F(ChdDamageTest, DataHunksAreStoredWithoutEcc) {
    for (const char* name : {"mode1/cdzl.chd", "psx/cdzl.chd"}) {
        const std::vector<uint8_t> bytes = load(name);
        const std::vector<ChdMapEntry> map = decode_map(bytes);
        ASSERT_FALSE(map.empty());
        // Only a hunk packed by a codec begins with the bitmap checked next, which has one bit per
        // frame whose sync and ECC were dropped; 8 set bits make 0xFF.
        ASSERT_LE(map[0].kind, kChdHunkCodec3);
        EXPECT_EQ(bytes[map[0].offset], 0xFF) << name; // all 8 frames of hunk 0
    }
}

} // namespace
