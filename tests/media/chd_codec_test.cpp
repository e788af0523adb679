// The CD codecs at the hunk level, with hunks built here by the compression libraries; cdzs
// has no other test source, since chdman here does not write it.
#include "chd_fixtures.h"

#include "media/chd/cd_ecc.h"
#include "media/chd/chd.h"
#include "media/chd/chd_codec.h"
#include "media/chd/chd_crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <zlib.h>
#include <zstd.h>

namespace {

using Compressor = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

std::vector<uint8_t> zstd_compress(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(ZSTD_compressBound(in.size()));
    const size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Mode 1 sectors of the fixture disc, whose EDC and ECC are valid.
std::vector<uint8_t> mode1_sectors(size_t count) {
    std::vector<uint8_t> bin = read_binary_file(disc_fixture_dir() / "mode1/disc.bin");
    bin.resize(count * CHD_CD_SECTOR_BYTES);
    return bin;
}

// A cd-codec hunk of the given frames: ECC bitmap, sector stream length, sector stream, subcode
// stream. Frames whose bit is set have their sync and ECC cleared as a compressor would.
std::vector<uint8_t> build_cd_hunk(const std::vector<uint8_t>& sectors,
                                   const std::vector<uint8_t>& subcode, uint32_t frames,
                                   uint32_t ecc_mask, const Compressor& compress) {
    const uint32_t hunk_bytes = frames * CHD_CD_FRAME_BYTES;
    std::vector<uint8_t> stripped = sectors;
    std::vector<uint8_t> bitmap((frames + 7) / 8);
    for (uint32_t f = 0; f < frames; ++f) {
        if (!(ecc_mask >> (f % 32) & 1)) continue;
        bitmap[f / 8] |= uint8_t(1u << (f % 8));
        uint8_t* s = stripped.data() + size_t(f) * CHD_CD_SECTOR_BYTES;
        std::memset(s, 0, 12);
        std::memset(s + 0x81C, 0, CHD_CD_SECTOR_BYTES - 0x81C);
    }
    const std::vector<uint8_t> base = compress(stripped);
    const std::vector<uint8_t> sub = compress(subcode);
    std::vector<uint8_t> hunk = bitmap;
    if (hunk_bytes >= 65536) hunk.push_back(uint8_t(base.size() >> 16));
    hunk.push_back(uint8_t(base.size() >> 8));
    hunk.push_back(uint8_t(base.size()));
    hunk.insert(hunk.end(), base.begin(), base.end());
    hunk.insert(hunk.end(), sub.begin(), sub.end());
    return hunk;
}

struct CodecCase {
    const char* name;
    uint32_t tag;
    Compressor compress;
    uint32_t frames;
};

void PrintTo(const CodecCase& c, std::ostream* os) {
    *os << c.name;
}

class CdCodecTest : public ::testing::TestWithParam<CodecCase> {};

// The decoded hunk interleaves sector and subcode per frame and rebuilds the dropped sync and
// ECC exactly.
TEST_P(CdCodecTest, DecodesFramesAndRebuildsDroppedEcc) {
    const CodecCase& c = GetParam();
    const std::vector<uint8_t> sectors = mode1_sectors(c.frames);
    std::vector<uint8_t> subcode(size_t(c.frames) * CHD_CD_SUBCODE_BYTES);
    for (size_t i = 0; i < subcode.size(); ++i)
        subcode[i] = uint8_t(i * 7);
    const std::vector<uint8_t> hunk =
        build_cd_hunk(sectors, subcode, c.frames, 0xA5A5A5A5u, c.compress);

    auto codec = chd_codec_create(c.tag, c.frames * CHD_CD_FRAME_BYTES);
    ASSERT_TRUE(codec);
    std::vector<uint8_t> out(size_t(c.frames) * CHD_CD_FRAME_BYTES);
    ASSERT_TRUE(
        codec->decompress(hunk.data(), uint32_t(hunk.size()), out.data(), uint32_t(out.size())));
    for (uint32_t f = 0; f < c.frames; ++f) {
        EXPECT_EQ(0, std::memcmp(out.data() + size_t(f) * CHD_CD_FRAME_BYTES,
                                 sectors.data() + size_t(f) * CHD_CD_SECTOR_BYTES,
                                 CHD_CD_SECTOR_BYTES))
            << "frame " << f;
        EXPECT_EQ(0, std::memcmp(out.data() + size_t(f) * CHD_CD_FRAME_BYTES + CHD_CD_SECTOR_BYTES,
                                 subcode.data() + size_t(f) * CHD_CD_SUBCODE_BYTES,
                                 CHD_CD_SUBCODE_BYTES))
            << "frame " << f;
    }

    // Damage is refused, not decoded into garbage: a truncated stream and a wrong length.
    EXPECT_FALSE(codec->decompress(hunk.data(), uint32_t(hunk.size() / 2), out.data(),
                                   uint32_t(out.size())));
    std::vector<uint8_t> bad = hunk;
    bad[(c.frames + 7) / 8 + (c.frames * CHD_CD_FRAME_BYTES >= 65536 ? 2 : 1)] ^= 0x40;
    EXPECT_FALSE(
        codec->decompress(bad.data(), uint32_t(bad.size()), out.data(), uint32_t(out.size())));
    EXPECT_FALSE(codec->decompress(hunk.data(), 1, out.data(), uint32_t(out.size())));
}

INSTANTIATE_TEST_SUITE_P(Codecs, CdCodecTest,
                         ::testing::Values(CodecCase{"cdzs", CHD_CODEC_CD_ZSTD, zstd_compress, 8},
                                           // 27 frames pass 64 KiB: a 3-byte stream length
                                           CodecCase{"cdzs_large", CHD_CODEC_CD_ZSTD, zstd_compress,
                                                     27},
                                           CodecCase{"cdzl", CHD_CODEC_CD_ZLIB, deflate_raw, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CdCodec, RefusesUnknownTagsAndHunksOfPartFrames) {
    EXPECT_FALSE(chd_codec_create(CHD_MAKE_TAG('z', 'l', 'i', 'b'), 19584));
    EXPECT_FALSE(chd_codec_create(CHD_CODEC_CD_ZSTD, 4897));
    EXPECT_FALSE(chd_codec_create(CHD_CODEC_CD_LZMA, 0));
    EXPECT_TRUE(chd_codec_create(CHD_CODEC_CD_FLAC, 19584));
    EXPECT_FALSE(chd_codec_supported(0));
}

TEST(CdEcc, RegeneratesTheParityOfValidSectors) {
    for (const char* file : {"mode1/disc.bin", "psx/track01.bin"}) {
        const std::vector<uint8_t> bin = read_binary_file(disc_fixture_dir() / file);
        for (size_t i = 0; i < 4; ++i) {
            const std::vector<uint8_t> s(bin.begin() + i * CHD_CD_SECTOR_BYTES,
                                         bin.begin() + (i + 1) * CHD_CD_SECTOR_BYTES);
            std::vector<uint8_t> cleared = s;
            std::memset(cleared.data() + 0x81C, 0, CHD_CD_SECTOR_BYTES - 0x81C);
            cd_ecc_generate(cleared.data());
            EXPECT_EQ(cleared, s) << file << " sector " << i;
        }
    }
}

// The hunk check against the CRC bit by bit, at every length around the eight-byte steps and at
// every alignment, and against the published check value of this CRC (CCITT, initial 0xFFFF).
TEST(ChdCrc16, MatchesTheBitwiseCrcAtEveryLengthAndOffset) {
    auto bitwise = [](const uint8_t* p, size_t n) {
        uint16_t crc = 0xFFFF;
        for (size_t i = 0; i < n; ++i) {
            crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
            for (int b = 0; b < 8; ++b)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    EXPECT_EQ(chd_crc16("123456789", 9), 0x29B1);
    std::vector<uint8_t> data(19584 + 16);
    uint32_t x = 12345;
    for (uint8_t& b : data)
        b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n = 0; n < 40; ++n)
            ASSERT_EQ(chd_crc16(data.data() + offset, n), bitwise(data.data() + offset, n))
                << "offset " << offset << ", length " << n;
    EXPECT_EQ(chd_crc16(data.data() + 3, 19584), bitwise(data.data() + 3, 19584));
}

} // namespace
