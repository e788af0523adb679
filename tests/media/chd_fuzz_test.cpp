// Damaged CHD files, at random: opening and reading them fails cleanly or succeeds, and never
// reads or writes out of bounds (the test build runs under the sanitizers).
#include "chd_fixtures.h"

#include "media/disc/iso_reader.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

class ChdFuzzTest : public TempDirTest {};

TEST_F(ChdFuzzTest, DamagedFilesFailCleanly) {
    const std::vector<uint8_t> good = read_binary_file(disc_fixture_dir() / "pregap/default.chd");
    ASSERT_GT(good.size(), 4096u);
    const size_t map = get_be(good, 40, 8);
    std::mt19937 rng(14);
    const std::string path = (dir() / "fuzz.chd").string();
    uint8_t sector[PS1::kRawSectorBytes];
    int opened = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<uint8_t> b = good;
        // The header and metadata open the file, the map closes it; hunks lie between.
        const size_t regions[3][2] = {{0, 600}, {map, b.size()}, {0, b.size()}};
        const auto& region = regions[round % 3];
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            b[region[0] + rng() % (region[1] - region[0])] ^= uint8_t(1u << (rng() % 8));
        if (round % 10 == 9) b.resize(rng() % b.size());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));

        PS1::ISOReader reader;
        if (!reader.Open(path)) continue;
        ++opened;
        // Bounded: a damaged track list may claim a huge disc.
        const uint32_t count = std::min<uint32_t>(reader.GetSectorCount(), 2000);
        for (uint32_t lba = 0; lba < count; lba += 7)
            (void)reader.ReadRawSector(lba, sector);
    }
    EXPECT_GT(opened, 0); // hunk damage leaves the file openable
}

} // namespace
