// The launcher's hashes and blank memory card against Python's zlib/hashlib and an independent
// Python builder of the card.
#include "setup/loomkit.h"
#include "setup_fixtures.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

// Each manifest row holds a file name, a start offset, then the expected CRC-32, SHA-1 and SHA-256
// as text. The hashes cover the file from that offset to its end.
TEST(LoomkitHash, MatchesZlibAndHashlibOnEveryFixtureFile) {
    const fs::path dir = setup_fixture_dir() / "hashes";
    const auto rows = read_manifest(dir / "hashes.txt");
    // Without a minimum count an empty manifest would pass with nothing checked.
    ASSERT_GE(rows.size(), 15u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        SCOPED_TRACE(row[0] + " from " + row[1]);
        const std::vector<uint8_t> file = read_bytes(dir / row[0]);
        const size_t start = std::stoul(row[1]);
        // An offset equal to the file size is allowed and hashes zero bytes; a larger one would
        // make the size below wrap around.
        ASSERT_LE(start, file.size());
        const uint8_t* data = file.data() + start;
        const size_t size = file.size() - start;

        EXPECT_EQ(crc32_text(data, size), row[2]);
        uint8_t sha1[20];
        char sha1_hex[41];
        loomkit_sha1_compute(data, size, sha1);
        loomkit_sha1_hex(sha1, sha1_hex);
        EXPECT_EQ(sha1_hex, row[3]);
        EXPECT_EQ(sha256_text(data, size), row[4]);
    }
}

TEST(LoomkitHash, EmptyInputAndHexText) {
    EXPECT_EQ(loomkit_crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(loomkit_crc32_compute("x", 0), 0u);
    uint8_t digest[20];
    // The bytes wrap past 255 on purpose of coverage: index 7 gives 91 + 165 = 256, stored as
    // 0x00, and index 8 gives 0x0D, so leading zero digits must be printed.
    for (int i = 0; i < 20; ++i)
        digest[i] = uint8_t(i * 13 + 0xA5);
    // One byte more than the 40 digits and terminator need, so that an overrun shows.
    char hex[42];
    hex[41] = 'Q'; // the writer stops at the terminator
    loomkit_sha1_hex(digest, hex);
    EXPECT_EQ(hex[40], '\0');
    EXPECT_EQ(hex[41], 'Q');
    EXPECT_EQ(std::string(hex), hex_of(digest, 20));
    EXPECT_EQ(std::string(hex).find_first_not_of("0123456789abcdef"), std::string::npos);
}

class LoomkitMemcard : public TempDirTest {};

// The card is written to a relative path but read back under dir(), so the test depends on the
// working directory being the temporary one.
TEST_F(LoomkitMemcard, BlankCardEqualsTheIndependentBuild) {
    ASSERT_EQ(loomkit_memcard_format_file("card.mcd"), 0);
    const std::vector<uint8_t> card = read_bytes(dir() / "card.mcd");
    const std::vector<uint8_t> expected = read_bytes(setup_fixture_dir() / "blank_card.mcd");
    ASSERT_EQ(expected.size(), 131072u);
    EXPECT_EQ(card, expected);
    // These pin single bytes apart from the fixture comparison. In 128-byte frames, 128 and 255
    // are the first and last bytes of frame 1, 8064 starts frame 63, and 8192 is the first byte
    // after the first 8 KiB block.
    EXPECT_EQ(card[128], 0xA0);
    EXPECT_EQ(card[255], 0xA0);
    EXPECT_EQ(card[8064], 'M');
    EXPECT_EQ(card[8065], 'C');
    EXPECT_EQ(card[8192], 0xFF);
    EXPECT_FALSE(fs::exists(dir() / "card.mcd.tmp"));
}

TEST_F(LoomkitMemcard, RefusesBadPathsAndNeverOverwrites) {
    EXPECT_EQ(loomkit_memcard_format_file(nullptr), -1);
    EXPECT_EQ(loomkit_memcard_format_file(""), -1);
    EXPECT_EQ(loomkit_memcard_format_file("no/such/folder/card.mcd"), -1);
    // A missing parent folder must be reported as an error, not created.
    EXPECT_FALSE(fs::exists(dir() / "no"));

    write_file("saves.mcd", "precious save data");
    EXPECT_EQ(loomkit_memcard_format_file("saves.mcd"), -1);
    EXPECT_EQ(read_file_bytes(dir() / "saves.mcd"), "precious save data");
    // The refusal must also leave no temporary file beside the existing save.
    EXPECT_FALSE(fs::exists(dir() / "saves.mcd.tmp"));

    fs::create_directory(dir() / "folder");
    EXPECT_EQ(loomkit_memcard_format_file("folder"), -1);
    EXPECT_TRUE(fs::is_directory(dir() / "folder"));
}
