// The ".ranges" manifest grammar and its acceptance checks, and the library file names.
#include "overlay_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Feeds manifest texts through the parser and checks what it accepts and returns, then checks
// which library file names are recognised and which numbers they yield. Each text first goes to a
// file in the test's directory, because parse_manifest takes a path, and the results are gathered
// in a Parsed value for the tests to compare. A null array means the text was refused. Otherwise
// the entries are copied out before the array is freed, so no test holds a pointer into it.
class ManifestTest : public OverlayTest {
  protected:
    struct Parsed {
        bool accepted = false;
        // The starting count and kind are values no accepted case expects, so a parser that leaves
        // either unset cannot pass by luck.
        int count = -1, kind = -9, has_pair = 0;
        uint64_t pair = 0;
        std::vector<OverlayManifestEntry> entries;
    };
    Parsed parse(const std::string& text) {
        write_text(dir() / "m.ranges", text);
        Parsed p;
        OverlayManifestEntry* es =
            parse_manifest((dir() / "m.ranges").c_str(), &p.count, &p.pair, &p.has_pair, &p.kind);
        p.accepted = es != nullptr;
        // The copy relies on the parser having set count whenever it returns an array; the
        // starting -1 would give a backwards range.
        if (es) p.entries.assign(es, es + p.count);
        std::free(es);
        return p;
    }
};

const std::string kHosted = "# corvane overlay provenance hosted-v1\n";
const std::string kOneEntry = "F 80010000 1234abcd\nR 80010000 40\n";

// Several rules bind only the last entry: overlapping ranges, or a range written as a physical
// address, refuse the manifest there but pass on an earlier entry. Cases that test one rule
// therefore keep the rest of the text valid, usually by ending in kOneEntry.
TEST_F(ManifestTest, CaseTable) {
    // Two characters plus 126 make 128, the longest line accepted. A CR right before the newline
    // is not counted, but one in the middle does not end the line: 128 + 1 + 31 gives the refused
    // 160.
    const std::string long128 = "# " + std::string(126, 'x');
    struct Case {
        const char* what;
        // A std::string, not a C string, so that the zero-byte case keeps all six of its
        // characters.
        std::string text;
        bool accepted;
        // Kind is 0 without a provenance header, 1 for hosted, 2 for orphan, and -1 for an unknown
        // tail or a repeated header.
        int count, kind;
    } cases[] = {
        {"one entry", kOneEntry, true, 1, 0},
        {"hosted header", kHosted + kOneEntry, true, 1, 1},
        {"orphan header", "# corvane overlay provenance orphan-v1\r\n" + kOneEntry, true, 1, 2},
        {"other header tail", "# corvane overlay provenance hosted-v2\n" + kOneEntry, true, 1, -1},
        {"two headers", kHosted + kHosted + kOneEntry, true, 1, -1},
        {"CRLF lines and indentation", "\t F 80010000 1\r\n  R 80010000 40 \r\n", true, 1, 0},
        {"R before F ignored", "R 80000000 4\n" + kOneEntry, true, 1, 0},
        {"comments and blanks", "# note\n\nFoo bar\n" + kOneEntry, true, 1, 0},
        {"no entry", "# nothing\n", false, 0, 0},
        {"second P line", "P 1\nP 2\n" + kOneEntry, false, 0, 0},
        {"P of 16 digits", "P ffffffffffffffff\n" + kOneEntry, true, 1, 0},
        {"P of 17 digits", "P 1ffffffffffffffff\n" + kOneEntry, false, 0, 0},
        {"F of 9 digits", "F 080010000 1\nR 80010000 40\n", false, 0, 0},
        {"missing field", "F 80010000\nR 80010000 40\n", false, 0, 0},
        {"non-hex field", "F 8001000g 1\nR 80010000 40\n", false, 0, 0},
        {"trailing text", "F 80010000 1 x\nR 80010000 40\n", false, 0, 0},
        {"range length 0", "F 80010000 1\nR 80010000 0\nR 80010000 40\n", false, 0, 0},
        {"high byte", "# caf\xc3\xa9\n" + kOneEntry, false, 0, 0},
        {"zero byte", std::string("# a\0b\n", 6) + kOneEntry, false, 0, 0},
        {"line of 129 characters", "# " + std::string(127, 'x') + "\n" + kOneEntry, false, 0, 0},
        {"128 characters then CR", long128 + "\r\n" + kOneEntry, true, 1, 0},
        {"line of 160 characters", long128 + "\r" + std::string(31, 'y') + "\n" + kOneEntry, false,
         0, 0},
        {"last entry outside its ranges", "F 80010100 1\nR 80010000 40\n", false, 0, 0},
        {"last entry on the last word", "F 8001003c 1\nR 80010000 40\n", true, 1, 0},
        {"last entry overlapping ranges", "F 80010000 1\nR 80010000 40\nR 80010020 40\n", false, 0,
         0},
        {"earlier entry overlapping ranges",
         "F 80010000 1\nR 80010000 40\nR 80010020 40\n" +
             std::string("F 80020000 2\nR 80020000 8\n"),
         true, 2, 0},
        {"last entry range unaligned", "F 80010000 1\nR 80010000 42\n", false, 0, 0},
        {"last entry range as physical address", "F 80010000 1\nR 00010000 40\n", false, 0, 0},
        {"earlier entry range as physical address",
         "F 80010000 1\nR 00010000 40\nF 80020000 2\nR 80020000 8\n", true, 2, 0},
        {"range past the end of RAM", "F 80010000 1\nR 80010000 40\nF 801ffff0 2\nR 801ffff0 20\n",
         false, 0, 0},
        {"seventeenth range",
         "F 80010000 1\n" +
             [] {
                 std::string s;
                 // Starts lie 8 apart with length 4, from 80010000 to 80010080, so the ranges are
                 // aligned and disjoint and only their number can cause the refusal.
                 for (int i = 0; i < 17; ++i) {
                     char b[32];
                     std::snprintf(b, sizeof b, "R %08x 4\n", 0x80010000 + 8 * i);
                     s += b;
                 }
                 return s;
             }(),
         false, 0, 0},
        {"duplicate entry in two segments",
         "F 00010000 1\nR 80010000 40\nF 80010000 2\nR 80010000 40\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.accepted, c.accepted) << c.what;
        // A refused text has no count or kind to compare, and a wrong verdict is already reported
        // above.
        if (!c.accepted || !p.accepted) continue;
        EXPECT_EQ(p.count, c.count) << c.what;
        EXPECT_EQ(p.kind, c.kind) << c.what;
    }
}

TEST_F(ManifestTest, EntriesHoldTheRecordsAsWritten) {
    const Parsed p = parse("P 00c0ffee12345678\nF a0010000 DEADBEEF\nR 80010000 10\nR 80010100 8\n"
                           "F 80010100 0\nR 80010100 8\n");
    ASSERT_TRUE(p.accepted);
    EXPECT_EQ(p.has_pair, 1);
    EXPECT_EQ(p.pair, 0x00c0ffee12345678ull);
    ASSERT_EQ(p.entries.size(), 2u);
    // The text says a0010000: dropping the segment bits leaves 00010000, and setting bit 31 gives
    // 80010000.
    EXPECT_EQ(p.entries[0].entry, 0x80010000u) << "stored as the physical address with bit 31";
    EXPECT_EQ(p.entries[0].crc, 0xDEADBEEFu);
    EXPECT_EQ(p.entries[0].valid, 1u);
    // An R line belongs to the F line before it. The third R repeats the second one's bytes under
    // another entry, which is allowed.
    EXPECT_EQ(p.entries[0].range_count, 2u);
    EXPECT_EQ(p.entries[0].range_start[1], 0x80010100u);
    EXPECT_EQ(p.entries[0].range_len[1], 8u);
    EXPECT_EQ(p.entries[1].entry, 0x80010100u);
}

TEST_F(ManifestTest, LibraryNames) {
    struct Case {
        const char* name;
        int ok;
        uint32_t region, crc;
    } cases[] = {
        {"00010000_a1b2c3d4.so", 1, 0x10000, 0xA1B2C3D4},
        {"00010000_A1B2C3D4.so", 1, 0x10000, 0xA1B2C3D4},
        {"00010000_a1b2c3d4_00000001.so", 1, 0x10000, 0xA1B2C3D4},
        {"00010000-a1b2c3d4.so", 0, 0, 0},
        {"0010000_a1b2c3d4.so", 0, 0, 0},
        {"00010000_a1b2c3d4.dll", 0, 0, 0},
        {"00010000_a1b2c3dg.so", 0, 0, 0},
        {"00010000_a1b2c3d4_0000001.so", 0, 0, 0},
        {"00010000_a1b2c3d4-00000001.so", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each name, so values left by an earlier one cannot satisfy the checks.
        uint32_t region = 0, crc = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(region, c.region) << c.name;
        EXPECT_EQ(crc, c.crc) << c.name;
    }
    // Both outputs are optional: a caller may ask only whether the name is well formed.
    EXPECT_EQ(psx_overlay_cache_name_parse("00010000_a1b2c3d4.so", nullptr, nullptr), 1);
}

} // namespace
