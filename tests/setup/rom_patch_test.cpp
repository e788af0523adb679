// IPS, IPS32 and BPS patches made by an independent Python encoder apply to the exact targets;
// damaged patches are refused for the right reason and leave the outputs untouched.
#include "setup/loomkit.h"
#include "setup/rom_patch.h"
#include "setup_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Owns the buffer that a successful apply hands back and releases it with free. Use a new object
// for each patch, since a second apply would overwrite the pointer, and do not copy one, since
// both copies would free the same buffer.
struct Applied {
    bool ok = false;
    uint8_t* data = nullptr;
    size_t length = 0;
    const char* reason = nullptr;
    ~Applied() { std::free(data); }
};

void apply(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch, Applied& out) {
    out.ok = rom_patch_apply_explained(source.data(), source.size(), patch.data(), patch.size(),
                                       &out.data, &out.length, &out.reason);
}

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A refused patch must not touch the outputs it was given.
void expect_refused(const std::vector<uint8_t>& source, const std::vector<uint8_t>& patch) {
    // The target starts at a local variable and the length at an arbitrary number, so a refusal
    // that clears or replaces either output is noticed. A null and a zero would hide such a write.
    uint8_t sentinel = 0;
    uint8_t* target = &sentinel;
    size_t length = 12345;
    EXPECT_FALSE(rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &target,
                                 &length));
    EXPECT_EQ(target, &sentinel);
    EXPECT_EQ(length, 12345u);
}

} // namespace

// Manifest columns are patch file, source file, target length, CRC-32 and SHA-256 of the target.
// Length is checked apart from the hashes so that a wrong size is reported as such.
TEST(RomPatch, IndependentlyEncodedPatchesGiveTheExactTargets) {
    const fs::path dir = setup_fixture_dir() / "patches";
    const auto rows = read_manifest(dir / "manifest.txt");
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        SCOPED_TRACE(row[0]);
        Applied out;
        apply(read_bytes(dir / row[1]), read_bytes(dir / row[0]), out);
        ASSERT_TRUE(out.ok) << (out.reason != nullptr ? out.reason : "");
        ASSERT_NE(out.data, nullptr);
        EXPECT_EQ(out.length, std::stoul(row[2]));
        EXPECT_EQ(crc32_text(out.data, out.length), row[3]);
        EXPECT_EQ(sha256_text(out.data, out.length), row[4]);
    }
}

// Manifest columns are patch file, source file and the expected reason, in which underscores stand
// for spaces.
TEST(RomPatch, DamagedPatchesAreRefusedForTheirReason) {
    const fs::path dir = setup_fixture_dir() / "damaged";
    const auto rows = read_manifest(dir / "manifest.txt");
    ASSERT_GE(rows.size(), 20u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        const std::vector<uint8_t> source = read_bytes(dir / row[1]);
        const std::vector<uint8_t> patch = read_bytes(dir / row[0]);
        Applied out;
        apply(source, patch, out);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.data, nullptr);
        ASSERT_NE(out.reason, nullptr);
        std::string expected = row[2];
        std::replace(expected.begin(), expected.end(), '_', ' ');
        // Matching ignores case and accepts a part of the reason, so the manifest need not repeat
        // the whole message.
        EXPECT_NE(lower(out.reason).find(lower(expected)), std::string::npos) << out.reason;
        // The same patch goes through the entry point that gives no reason, this time with outputs
        // that are not null beforehand.
        expect_refused(source, patch);
    }
}

TEST(RomPatch, EveryTruncationOfABpsPatchIsRefused) {
    const fs::path dir = setup_fixture_dir() / "patches";
    for (const char* name : {"edits.bps", "shuffle.bps", "from_empty.bps"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> patch = read_bytes(dir / name);
        // Each patch is paired with its own source file, so that a refusal comes from the cut and
        // not from a source that does not match.
        const std::vector<uint8_t> source = read_bytes(
            dir / (std::strcmp(name, "from_empty.bps") == 0
                       ? "empty.bin"
                       : (std::strcmp(name, "edits.bps") == 0 ? "source.bin" : "small.bin")));
        // Cuts run from zero bytes to one byte short of the whole patch; the complete patch is
        // left out because it is valid.
        for (size_t cut = 0; cut < patch.size(); ++cut) {
            const std::vector<uint8_t> part(patch.begin(), patch.begin() + long(cut));
            Applied out;
            apply(source, part, out);
            EXPECT_FALSE(out.ok) << "cut at " << cut;
        }
    }
}

TEST(RomPatch, IpsCutInsideARecordIsRefusedButACompleteLastRecordIsKept) {
    const std::vector<uint8_t> source(64, 0x11);
    // One data record at 4 (4 bytes), one run record at 20 (6 x 0x77), then the end marker.
    const std::string full = std::string("PATCH") + std::string("\x00\x00\x04\x00\x04", 5) +
                             "WXYZ" + std::string("\x00\x00\x14\x00\x00\x00\x06\x77", 8) + "EOF";
    // Copying by iterators keeps the zero bytes inside the records, which a C string copy would
    // stop at.
    const std::vector<uint8_t> patch(full.begin(), full.end());
    std::vector<uint8_t> expected = source;
    std::memcpy(&expected[4], "WXYZ", 4);
    // The run's offset 0x14 is 20 and its count is 6, so bytes 20 to 25 change.
    std::fill(expected.begin() + 20, expected.begin() + 26, 0x77);

    std::vector<uint8_t> first_only = source;
    std::memcpy(&first_only[4], "WXYZ", 4);
    // Header 0..4, data record 5..13, run record 14..21, end marker 22..24. Cuts inside a
    // record lose data; cuts that leave less than an offset after a complete record only drop
    // (part of) the end marker.
    for (size_t cut = 5; cut <= patch.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(patch.begin(), patch.begin() + long(cut));
        Applied out;
        apply(source, part, out);
        // Cut 14 ends exactly after the data record, and 15 or 16 leave one or two bytes, too few
        // for a three-byte offset. From 17 on, an offset is complete but its record is not, so 17
        // to 21 must fail.
        if (cut >= 14 && cut <= 16) {
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.length), first_only);
        } else if (cut >= 22) {
            ASSERT_TRUE(out.ok);
            EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.length), expected);
        } else {
            // This covers cuts 5 to 13 as well as 17 to 21. Cuts 5 to 7 also leave less than an
            // offset, but no complete record comes before it, so they are refused.
            EXPECT_FALSE(out.ok);
        }
    }
}

// The expected codes are 0 for no known format, 1 for IPS, 2 for IPS32 and 3 for BPS. Detection
// needs only the leading bytes, is case sensitive, and gives 0 when the text is one byte short.
TEST(RomPatch, FormatDetection) {
    struct Case {
        const char* bytes;
        size_t length;
        int format;
    } cases[] = {
        {"PAT", 3, 0},  {"PATC", 4, 0},    {"PATCH", 5, 1}, {"IPS3", 4, 0},     {"IPS32", 5, 2},
        {"BPS1", 4, 3}, {"BPS1xyz", 7, 3}, {"bps1", 4, 0},  {"PATCHEOF", 8, 1}, {"", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.bytes), c.length), c.format)
            << c.bytes;
    EXPECT_EQ(ips_detect_format(nullptr, 10), 0);
}

// Each byte carries seven bits, lowest group first, and a set high bit ends the number. Every
// further byte also adds its own place value, so no number has two spellings: 0x00 0x81 is 0 + 1 *
// 128 + 128 = 256.
TEST(RomPatch, BpsNumbersFollowThePublishedEncoding) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        uint64_t value;
        size_t used;
    } cases[] = {
        {{0x80}, true, 0, 1},
        {{0xFF}, true, 127, 1},
        {{0x00, 0x80}, true, 128, 2},
        {{0x7F, 0x80}, true, 255, 2},
        {{0x00, 0x81}, true, 256, 2},
        {{0x7F, 0x7F, 0x80}, true, 127 + 128 * 127 + 128 + 16384, 3},
        {{0x00, 0x00}, false, 0, 0},                      // runs into the limit
        {{}, false, 0, 0},                                // nothing to read
        {std::vector<uint8_t>(11, 0x00), false, 0, 0},    // more than ten bytes
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}, false, 0, 0}, // needs more than 64 bits
        {{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}, true, 0, 10},
    };
    // The largest ten-byte number: 127 + sum of 126 * 128^k + 128^k for k = 1..8, plus 128^9.
    uint64_t largest = 127;
    // w is the place value 128^k. The sum comes to 2^64 - 1, the largest value a uint64_t can
    // hold, and the last step adds 2^63, so nothing wraps.
    uint64_t w = 1;
    for (int k = 1; k <= 9; ++k) {
        w *= 128;
        largest += (k <= 8 ? 126 * w : 0) + w;
    }
    // Fills in the last row, whose value was left at 0 in the table. The index must follow if rows
    // are added or removed before it.
    cases[10].value = largest;
    for (const Case& c : cases) {
        size_t cursor = 0;
        uint64_t value = 0;
        const bool ok = bps_read_number(c.bytes.data(), c.bytes.size(), &cursor, &value);
        EXPECT_EQ(ok, c.ok) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(cursor, c.used);
        } else {
            // A failed read must leave the cursor where it was, even after several bytes were
            // examined.
            EXPECT_EQ(cursor, 0u);
        }
    }
}

// Null pointers paired with a nonzero size are refused, as are missing output pointers. Three
// bytes of the patch match no format, so the general entry point refuses them too.
TEST(RomPatch, BadArgumentsAreRefused) {
    const uint8_t patch[] = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
    const uint8_t source[4] = {1, 2, 3, 4};
    uint8_t* out = nullptr;
    size_t length = 0;
    EXPECT_FALSE(ips_apply(source, 4, patch, sizeof patch, nullptr, &length));
    EXPECT_FALSE(ips_apply(source, 4, patch, sizeof patch, &out, nullptr));
    EXPECT_FALSE(ips_apply(nullptr, 4, patch, sizeof patch, &out, &length));
    EXPECT_FALSE(ips_apply(source, 4, nullptr, 8, &out, &length));
    EXPECT_FALSE(bps_apply(nullptr, 4, patch, sizeof patch, &out, &length));
    EXPECT_FALSE(rom_patch_apply(source, 4, patch, 3, &out, &length));
    // Checked once after all the refusals, since none of them may have set the shared pointer.
    EXPECT_EQ(out, nullptr);
    // An empty source may be null.
    ASSERT_TRUE(ips_apply(nullptr, 0, patch, sizeof patch, &out, &length));
    // An empty target still comes with a buffer that is not null and has to be freed, so a null
    // pointer is not how an empty result looks.
    EXPECT_EQ(length, 0u);
    EXPECT_NE(out, nullptr);
    std::free(out);
}

namespace {

// The inverse of bps_read_number, used to build patches by hand in the tests below.
void put_bps_number(std::vector<uint8_t>& out, uint64_t n) {
    for (;;) {
        const uint8_t x = uint8_t(n & 0x7F);
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        // Takes off the one that the reader adds for each further byte. For 128 the first byte is
        // 0x00 and n becomes 1, then 0, which gives 0x80 as the last byte. n is at least 1 here,
        // so it cannot wrap.
        n--;
    }
}

// Shifting the bytes out one by one gives little-endian order on any machine.
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

// A target can only hold what the source and the patch bring (and what an IPS run spells out):
// a tiny patch declaring a huge target is refused before anything is allocated.
TEST(RomPatch, TargetsAreBoundedByTheSourceAndThePatch) {
    const std::vector<uint8_t> source(16, 0x11);
    const auto bytes = [](std::initializer_list<int> v) {
        return std::vector<uint8_t>(v.begin(), v.end());
    };
    // The source is 16 bytes. The data record at offset 40 ends at 41, past the 16 + 14 bytes that
    // source and patch hold. The run of 0x03E8 = 1000 bytes from offset 16 is accepted and gives
    // 1016, but the run near a gigabyte is not, because nothing accounts for the gap before it.
    const struct {
        const char* what;
        std::vector<uint8_t> patch;
        size_t length; // 0: refused
    } cases[] = {
        {"IPS32 run a gigabyte out",
         bytes({'I', 'P', 'S', '3', '2', 0x3F, 0xFF, 0x00, 0x00, 0, 0, 0, 16, 0xAA, 'E', 'E', 'O',
                'F'}),
         0},
        {"IPS data record past source and patch",
         bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 40, 0, 1, 0x55, 'E', 'O', 'F'}), 0},
        {"IPS record just inside",
         bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 1, 0x55, 'E', 'O', 'F'}), 17},
        {"IPS run growing the file",
         bytes({'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 0, 0x03, 0xE8, 0x77, 'E', 'O', 'F'}), 1016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Applied out;
        apply(source, c.patch, out);
        EXPECT_EQ(out.ok, c.length != 0) << (out.reason ? out.reason : "");
        if (c.length == 0) {
            ASSERT_NE(out.reason, nullptr);
            EXPECT_STREQ(out.reason, "record beyond the source and the patch together");
        } else {
            EXPECT_EQ(out.length, c.length);
        }
    }

    // A well-formed BPS (checksums right) that declares half a gigabyte and holds one action:
    // refused when the action runs out, having allocated only what source and patch could fill.
    std::vector<uint8_t> bps = {'B', 'P', 'S', '1'};
    // The header numbers come in a fixed order: source size, target size, then metadata length,
    // which is 0 here so that the actions follow at once.
    put_bps_number(bps, source.size());
    put_bps_number(bps, uint64_t(1) << 29);
    put_bps_number(bps, 0);
    // An action keeps its length minus one above its two kind bits: (16 - 1) * 4 + 0 = 60, written
    // as the single byte 0xBC.
    put_bps_number(bps, ((16 - 1) << 2) | 0); // read the whole source
    put_le32(bps, loomkit_crc32_compute(source.data(), source.size()));
    // Stands where the target's checksum goes. Its value does not matter here, as the patch is
    // refused before a full target exists.
    put_le32(bps, 0);
    // The patch checksum covers everything before it, including the other two checksums, so it has
    // to be computed and added last.
    put_le32(bps, loomkit_crc32_compute(bps.data(), bps.size()));
    Applied out;
    apply(source, bps, out);
    EXPECT_FALSE(out.ok);
    ASSERT_NE(out.reason, nullptr);
    EXPECT_STREQ(out.reason, "truncated action");
    expect_refused(source, bps);
}

// IPS32 run records spell 64 KiB in 9 bytes: a patch of 16,384 of them would ask for a gigabyte.
// An IPS32 target may grow its source to 128 MiB and no further.
TEST(RomPatch, AnIps32TargetStopsAtItsStatedLimit) {
    const std::vector<uint8_t> source(16, 0x11);
    // Builds an IPS32 patch of back-to-back runs, each filling 65535 bytes with 0x5A, and
    // optionally one more record that writes a single 0xC3 at last_offset.
    const auto runs = [](size_t count, uint32_t last_offset) {
        std::vector<uint8_t> patch = {'I', 'P', 'S', '3', '2'};
        const auto put_be = [&patch](uint64_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i)
                patch.push_back(uint8_t(v >> (8 * i)));
        };
        for (size_t i = 0; i < count; ++i) {
            put_be(i * 65535u, 4);
            // A data length of zero marks the record as a run, so a two-byte count and the fill
            // byte follow.
            put_be(0, 2);
            put_be(65535, 2);
            patch.push_back(0x5A);
        }
        // Zero means no extra record, so this helper cannot place one at offset 0.
        if (last_offset != 0) {
            put_be(last_offset, 4);
            put_be(1, 2);
            patch.push_back(0xC3);
        }
        for (char c : {'E', 'E', 'O', 'F'})
            patch.push_back(uint8_t(c));
        return patch;
    };
    const std::vector<uint8_t> gigabyte = runs(16384, 0);
    // 5 header bytes, 16384 records of 9 bytes and 4 end bytes make 147465, which confirms the
    // builder before its output is used.
    ASSERT_EQ(gigabyte.size(), 147465u);
    Applied refused;
    // The first 2048 runs end at 134215680, still below the limit of 134217728; the run after them
    // is the first to cross it.
    apply(source, gigabyte, refused);
    EXPECT_FALSE(refused.ok);
    ASSERT_NE(refused.reason, nullptr);
    EXPECT_STREQ(refused.reason, "record beyond the largest IPS32 target (128 MiB)");
    expect_refused(source, gigabyte);

    constexpr uint32_t kLimit = 128u << 20;
    Applied at_limit;
    // The runs stop 2048 bytes short of the limit, and the extra byte at kLimit - 1 then makes the
    // target exactly as long as allowed.
    apply(source, runs(2048, kLimit - 1), at_limit);
    ASSERT_TRUE(at_limit.ok) << (at_limit.reason ? at_limit.reason : "");
    EXPECT_EQ(at_limit.length, size_t(kLimit));
    EXPECT_EQ(at_limit.data[kLimit - 1], 0xC3);
    // The last byte written by the runs, which shows that they were all applied and not just the
    // final record.
    EXPECT_EQ(at_limit.data[2048u * 65535u - 1], 0x5A);
    Applied past;
    // Moving the extra byte by one makes the target end at kLimit + 1, the smallest excess
    // possible.
    apply(source, runs(2048, kLimit), past);
    EXPECT_FALSE(past.ok);
    ASSERT_NE(past.reason, nullptr);
    EXPECT_STREQ(past.reason, "record beyond the largest IPS32 target (128 MiB)");
}
