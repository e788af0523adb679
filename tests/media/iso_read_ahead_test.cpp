// Sector reads of plain and raw images while the reader reads ahead of a run in order: every
// byte handed out is the one a plain read of the file at that place gives, across the edges of
// what one read ahead holds, at an image's end and across a cue sheet's files, and a file cut
// short fails at the first sector it no longer holds.
#include "media/disc/iso_reader.h"

#include "tests/media/disc_images.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace disc_test;

namespace {

constexpr uint32_t kAhead = PS1::SectorReadAhead::kSectors;

class IsoReadAheadTest : public TempDirTest {
  protected:
    std::string path(const std::string& name) const { return (dir() / name).string(); }

    // The file's bytes at `offset`, read by a stream of its own.
    std::string plain(const std::string& name, uint64_t offset, uint32_t bytes) const {
        std::ifstream in(path(name), std::ios::binary);
        in.seekg(std::streamoff(offset));
        std::string s(bytes, '\0');
        in.read(s.data(), bytes);
        return in.gcount() == bytes ? s : std::string();
    }
};

std::string bytes_of(const uint8_t* p, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Each image read in every order a drive and a file-system walk make, sector by sector, against
// the plain file. Counts that are no multiple of what one read ahead holds end part way into it.
TEST_F(IsoReadAheadTest, EveryOrderGivesThePlainFilesBytes) {
    struct Image {
        const char* name;
        uint32_t sectors;
        bool raw;
    } images[] = {
        {"one.iso", 1, false},
        {"short.iso", kAhead - 1, false},
        {"exact.iso", 2 * kAhead, false},
        {"ragged.iso", 2 * kAhead + 5, false},
        {"one.bin", 1, true},
        {"ragged.bin", 3 * kAhead + 7, true},
    };
    struct Order {
        const char* name;
        std::vector<uint32_t> (*lbas)(uint32_t sectors);
    } orders[] = {
        {"in order",
         [](uint32_t n) {
             std::vector<uint32_t> v;
             for (uint32_t l = 0; l < n; ++l)
                 v.push_back(l);
             return v;
         }},
        // Two runs that each start inside what the other read ahead, then one that starts
        // just before the edge of what its first read ahead holds.
        {"runs from seeks",
         [](uint32_t n) {
             std::vector<uint32_t> v;
             for (uint32_t start : {n / 2, 0u, kAhead - 2, n - 1})
                 for (uint32_t l = start; l < n && l < start + kAhead + 3; ++l)
                     v.push_back(l);
             return v;
         }},
        {"backwards",
         [](uint32_t n) {
             std::vector<uint32_t> v;
             for (uint32_t l = n; l-- > 0;)
                 v.push_back(l);
             return v;
         }},
    };
    for (const Image& img : images) {
        write_file(img.name, img.raw ? raw_sectors(img.sectors) : cooked_sectors(img.sectors));
        const uint32_t size = img.raw ? kRaw : kCooked;
        for (const Order& order : orders) {
            PS1::ISOReader r;
            ASSERT_TRUE(r.Open(path(img.name))) << img.name;
            ASSERT_EQ(r.GetSectorCount(), img.sectors);
            for (uint32_t lba : order.lbas(img.sectors)) {
                const std::string where =
                    std::string(img.name) + " " + order.name + " sector " + std::to_string(lba);
                uint8_t user[kCooked], raw[kRaw];
                ASSERT_TRUE(r.ReadSector(lba, user)) << where;
                EXPECT_EQ(bytes_of(user, kCooked),
                          plain(img.name, uint64_t(lba) * size + (img.raw ? 24 : 0), kCooked))
                    << where;
                // The whole sector of the same place, then on: a raw read continues the run.
                if (img.raw && lba % 3 == 0) {
                    ASSERT_TRUE(r.ReadRawSector(lba, raw)) << where;
                    EXPECT_EQ(bytes_of(raw, kRaw), plain(img.name, uint64_t(lba) * kRaw, kRaw))
                        << where;
                }
            }
            uint8_t user[kCooked];
            EXPECT_FALSE(r.ReadSector(img.sectors, user)) << img.name << " past its end";
        }
    }
}

// A run in order is read a handful of sectors at a time; a seek reads its sector alone.
TEST_F(IsoReadAheadTest, RunInOrderTakesFewFileReads) {
    const uint32_t n = 4 * kAhead + 3;
    write_file("disc.bin", raw_sectors(n));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("disc.bin")));
    uint8_t raw[kRaw];
    ASSERT_TRUE(r.ReadRawSector(0, raw)); // a seek
    const uint64_t before = r.FileReads();
    for (uint32_t lba = 1; lba < n; ++lba)
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
    EXPECT_EQ(r.FileReads() - before, (n - 1 + kAhead - 1) / kAhead);
    ASSERT_TRUE(r.ReadRawSector(7, raw));
    EXPECT_EQ(r.FileReads() - before, (n - 1 + kAhead - 1) / kAhead + 1);
}

// A cue sheet's files follow each other: a run in order goes from the end of one into the
// next, and each file's sectors come from that file.
TEST_F(IsoReadAheadTest, RunCrossesFromOneFileIntoTheNext) {
    const uint32_t first = kAhead + 4, second = kAhead / 2;
    write_file("data.bin", raw_sectors(first));
    write_file("audio.bin", raw_sectors(second, first));
    write_file("disc.cue",
               "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("disc.cue"))) << r.GetLastError();
    uint8_t raw[kRaw];
    for (uint32_t lba = 0; lba < first + second; ++lba) {
        ASSERT_TRUE(r.ReadRawSector(lba, raw)) << lba;
        const bool in_first = lba < first;
        EXPECT_EQ(bytes_of(raw, kRaw), plain(in_first ? "data.bin" : "audio.bin",
                                             uint64_t(in_first ? lba : lba - first) * kRaw, kRaw))
            << lba;
    }
}

// The file is cut short part way into a sector while a run reads it: the run fails at that
// sector, not before and not with made-up bytes, and so does a later seek to it; a seek after
// the file changed in place gives its new bytes.
TEST_F(IsoReadAheadTest, FileCutShortOrChangedDuringARun) {
    const uint32_t n = 3 * kAhead;
    const uint32_t cut = kAhead + 9; // the first sector no longer whole
    write_file("disc.iso", cooked_sectors(n));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("disc.iso")));
    uint8_t user[kCooked];
    for (uint32_t lba = 0; lba < 4; ++lba)
        ASSERT_TRUE(r.ReadSector(lba, user));
    std::filesystem::resize_file(dir() / "disc.iso", uint64_t(cut) * kCooked + 100);
    const std::string left = read_file_bytes(dir() / "disc.iso");
    for (uint32_t lba = 4; lba < cut; ++lba) {
        ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
        EXPECT_EQ(bytes_of(user, kCooked), left.substr(size_t(lba) * kCooked, kCooked)) << lba;
    }
    EXPECT_FALSE(r.ReadSector(cut, user));
    EXPECT_FALSE(r.ReadSector(cut + 1, user));
    EXPECT_FALSE(r.ReadSector(cut, user)) << "a seek to it";
    EXPECT_TRUE(r.ReadSector(cut - 1, user));

    // Sector 6 was read ahead above; the file now holds other bytes there.
    std::fstream(path("disc.iso"), std::ios::binary | std::ios::in | std::ios::out)
        .seekp(6 * kCooked)
        .write("changed", 7);
    ASSERT_TRUE(r.ReadSector(6, user));
    EXPECT_EQ(std::memcmp(user, "changed", 7), 0);
}

} // namespace
