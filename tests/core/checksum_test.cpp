/*
 * Checks the CRC-32 and SHA-256 routines against independent answers: zlib, the sha256sum program
 * and published test values. Seeded random buffers are run through both one-call and piecewise
 * interfaces, since callers may feed data in any split and must get the same result. Lengths are
 * chosen round the places where the algorithms change course, such as block edges, unaligned
 * starts and the size at which large buffers are handled differently.
 */
#include "core/util/crc32.h"
#include "core/util/sha256.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// platform and a failure can be repeated.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        s += buf;
    }
    return s;
}

std::string sha256_hex(const void* data, size_t n) {
    uint8_t out[32];
    psx_sha256_compute(data, n, out);
    return hex(out, 32);
}

TEST(Crc32, EqualsZlibOnEveryLengthUpTo4096) {
    // The seven spare bytes leave room for the start offset, at most 6, at the full length of
    // 4096.
    const auto data = random_bytes(4096 + 7, 1);
    for (size_t len = 0; len <= 4096; ++len) {
        // Odd start offsets exercise unaligned 8-byte steps.
        const uint8_t* p = data.data() + (len % 7);
        ASSERT_EQ(crc32_compute(p, len), static_cast<uint32_t>(::crc32(0, p, len))) << len;
    }
}

TEST(Crc32, CheckValueEmptyInputAndSplitUpdates) {
    // 0xCBF43926 is the standard check value of this CRC for the nine digits.
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    const auto data = random_bytes(1000, 2);
    for (size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
        // The update function works on the raw register: the caller starts it at all ones and
        // inverts it at the end, which crc32_compute does itself. Cuts at 0 and 1000 make one of
        // the two parts empty.
        uint32_t c = crc32_update(0xFFFFFFFFu, data.data(), cut);
        c = crc32_update(c, data.data() + cut, data.size() - cut);
        EXPECT_EQ(~c, crc32_compute(data.data(), data.size())) << cut;
    }
}

// Large buffers take the split-and-join path: lengths around where it starts, remainders that
// do not fill a lane step, and a running value carried in from an earlier update.
TEST(Crc32, LargeBuffersEqualZlibAndCarryARunningValue) {
    const auto data = random_bytes((1u << 20) + 64, 3);
    for (size_t len : {16383u, 16384u, 16385u, 16391u, 16416u, 65549u, (1u << 20) + 37u}) {
        const uint8_t* p = data.data() + (len % 5);
        ASSERT_EQ(crc32_compute(p, len), static_cast<uint32_t>(::crc32(0, p, len))) << len;
        // Cuts a little past a third: 16384 gives parts of 5462 and 10922, both shorter than the
        // whole, while the longest buffer leaves two large parts, the second starting from a
        // running value.
        const size_t cut = len / 3 + 1;
        uint32_t c = crc32_update(0xFFFFFFFFu, p, cut);
        c = crc32_update(c, p + cut, len - cut);
        ASSERT_EQ(~c, static_cast<uint32_t>(::crc32(0, p, len))) << len;
    }
}

TEST(Sha256, FipsExamples) {
    EXPECT_EQ(sha256_hex("", 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc", 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length, so a
    // second block is needed.
    const char* two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256_hex(two_block, 56),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha256_hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

using Sha256Files = TempDirTest;

TEST_F(Sha256Files, ChunkedUpdatesEqualSha256sum) {
    // 55 bytes is the longest message whose padding fits in one block; 56 spills into a second,
    // and 63 to 65 straddle the block edge.
    for (size_t size : {0u, 55u, 56u, 63u, 64u, 65u, 1000u, 70000u}) {
        const auto data = random_bytes(size, static_cast<uint32_t>(size) + 3);
        write_file("data.bin", std::string(data.begin(), data.end()));
        // The bare file name is looked up in the working directory, which therefore has to be the
        // one write_file wrote to.
        FILE* pipe = popen("sha256sum data.bin", "r");
        ASSERT_NE(pipe, nullptr);
        char line[200] = {};
        ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        pclose(pipe);
        // The digest is the first 64 characters of the line; the file name follows it.
        const std::string expected(line, 64);
        for (size_t chunk : {1u, 63u, 64u, 65u}) {
            PsxSha256Context ctx;
            psx_sha256_init(&ctx);
            // For size 0 the loop makes no update, so init and final alone must give the digest of
            // empty input.
            for (size_t off = 0; off < size; off += chunk)
                psx_sha256_update(&ctx, data.data() + off, std::min(chunk, size - off));
            uint8_t out[32];
            psx_sha256_final(&ctx, out);
            EXPECT_EQ(hex(out, 32), expected) << "size " << size << " chunk " << chunk;
        }
    }
}

} // namespace
