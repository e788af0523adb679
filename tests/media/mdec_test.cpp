// The MDEC: streams from an independent encoder decoded against an independent reference, the
// vector kernels against their definitions, the register interface and the snapshot.
#include "media/mdec.h"
#include "media/mdec_internal.h"

#include "core/cpu/cycle_clock.h"
#include "tests/support/golden_image.h"
#include "tests/support/script_output_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace Corvane::Mdec;

namespace {

constexpr uint32_t kData = 0x1F801820, kStatus = 0x1F801824;

struct StreamCase {
    std::vector<uint32_t> words;
    std::vector<uint8_t> expected;
};

// The cases written by mdec_model.py, made once per test process.
const fs::path& case_dir() {
    static const ScriptOutputDir dir("mdec", CORVANE_SOURCE_DIR "/tests/media/mdec_model.py", "");
    return dir.path();
}

StreamCase load_case(const std::string& name) {
    std::ifstream in(case_dir() / (name + ".case"), std::ios::binary);
    StreamCase c;
    uint32_t count = 0;
    in.read(reinterpret_cast<char*>(&count), 4);
    c.words.resize(count);
    in.read(reinterpret_cast<char*>(c.words.data()), std::streamsize(count) * 4);
    uint32_t bytes = 0;
    in.read(reinterpret_cast<char*>(&bytes), 4);
    c.expected.resize(bytes);
    in.read(reinterpret_cast<char*>(c.expected.data()), bytes);
    EXPECT_TRUE(in) << name;
    return c;
}

std::vector<uint8_t> drain_output() {
    std::vector<uint8_t> out;
    while (!(mdec_read(kStatus) & 0x80000000u)) {
        const uint32_t w = mdec_read(kData);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

class MdecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycle_count = 0;
        mdec_init();
    }
    // Six blocks of DC 0 and an end code: one 24-bit macroblock of grey.
    static void decode_blank_macroblock() {
        mdec_write(kData, 0x30000006);
        for (int i = 0; i < 6; ++i)
            mdec_write(kData, 0xFE000000);
    }
    void write_words(const std::vector<uint32_t>& words) {
        for (uint32_t w : words)
            mdec_write(kData, w);
    }
};

class MdecStreamTest : public MdecTest, public ::testing::WithParamInterface<const char*> {};

// Word by word through the data port, and in bulk as DMA channel 0 moves it; the output read
// back through the data port equals the reference decoder's bytes.
TEST_P(MdecStreamTest, DecodesAsTheReferenceDoes) {
    const StreamCase c = load_case(GetParam());
    ASSERT_FALSE(c.words.empty());
    write_words(c.words);
    std::vector<uint8_t> got = drain_output();
    got.resize(std::min(got.size(), c.expected.size() + 3));
    ASSERT_GE(got.size(), c.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + c.expected.size()), c.expected);

    mdec_init();
    uint32_t taken = 0;
    while (taken < c.words.size()) {
        taken += mdec_dma_write_words(c.words.data() + taken,
                                      static_cast<uint32_t>(c.words.size()) - taken);
        ASSERT_TRUE(taken == c.words.size() || mdec_dma_read_ready());
    }
    std::vector<uint32_t> words((c.expected.size() + 3) / 4 + 1);
    const uint32_t copied = mdec_dma_read_words(words.data(), static_cast<uint32_t>(words.size()));
    EXPECT_EQ(copied, (c.expected.size() + 3) / 4);
    EXPECT_EQ(0, std::memcmp(words.data(), c.expected.data(), c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Streams, MdecStreamTest,
                         ::testing::Values("picture_rgb24", "picture_rgb24_signed", "picture_rgb15",
                                           "picture_rgb15_signed", "picture_rgb15_bit15",
                                           "picture_rgb15_signed_bit15", "rough_rgb24",
                                           "rough_rgb24_signed", "rough_rgb15",
                                           "rough_rgb15_signed", "rough_rgb15_bit15",
                                           "rough_rgb15_signed_bit15", "mono_mono8",
                                           "mono_mono8_signed", "mono_mono4", "noise_rgb24",
                                           "noise_mono", "padding_mono", "cut_rgb15"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(MdecTest, DecodedPictureMatchesItsGoldenImage) {
    const StreamCase c = load_case("picture_rgb24");
    write_words(c.words);
    const std::vector<uint8_t> out = drain_output();
    // Four macroblocks, column by column as the encoder wrote them, into a 32 x 32 picture.
    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (int mb = 0; mb < 4; ++mb)
        for (int y = 0; y < 16; ++y)
            std::memcpy(&rgb[((mb % 2) * 16 + y) * 96 + (mb / 2) * 48], &out[mb * 768 + y * 48],
                        48);
    expect_matches_golden(fs::path(CORVANE_SOURCE_DIR) / "tests/media/golden", "mdec_picture", rgb,
                          32, 32);
}

TEST_F(MdecTest, DecodeStatisticsAndStopReasons) {
    write_words(load_case("cut_rgb15").words);
    EXPECT_GE(mdec.decode_stop_reason, 2u);
    EXPECT_LE(mdec.decode_stop_reason, 7u);
    EXPECT_EQ(mdec.output_size, mdec.decode_macroblocks * 512);
    EXPECT_EQ(mdec.decode_input_pos, mdec.decode_input_end);

    // All padding: monochrome still gives one block (its DC word is the last end code); colour
    // stops at Cb.
    mdec_init();
    mdec_write(kData, 0x28000003); // decode, monochrome 8-bit, 3 words
    for (int i = 0; i < 3; ++i)
        mdec_write(kData, 0xFE00FE00);
    EXPECT_EQ(mdec.output_size, 64u);
    EXPECT_EQ(mdec.decode_stop_reason, 1u);
    mdec_init();
    mdec_write(kData, 0x30000003 | 2u << 27); // 24-bit
    for (int i = 0; i < 3; ++i)
        mdec_write(kData, 0xFE00FE00);
    EXPECT_EQ(mdec.output_size, 0u);
    EXPECT_EQ(mdec.decode_stop_reason, 3u);
}

TEST_F(MdecTest, BlockDecodingEdgeCases) {
    ASSERT_TRUE(ensure_input_capacity(8));
    uint8_t table[64];
    std::memset(table, 1, sizeof table);
    struct Case {
        std::vector<uint16_t> halves;
        uint8_t q0;
        int dc;
    } cases[] = {
        {{0x0000, 0xFE00}, 1, 0},
        {{0x0001, 0xFE00}, 1, 8},
        {{0x03FF, 0xFE00}, 1, -8},
        {{0x0001, 0xFE00}, 0, 32},
    };
    // The DC value is seen through an IDCT table whose only entry (0x7FFF) passes it nearly
    // straight through both passes.
    for (const Case& c : cases) {
        std::memset(mdec.scale, 0, sizeof mdec.scale);
        table[0] = c.q0;
        for (size_t i = 0; i < c.halves.size(); ++i)
            mdec.param_buf[i] = static_cast<int16_t>(c.halves[i]);
        int16_t block[64];
        uint32_t pos = 0;
        mdec.scale[0] = 0x7FFF;
        ASSERT_EQ(decode_rle_block(block, table, pos, static_cast<uint32_t>(c.halves.size())), 1);
        EXPECT_EQ(pos, c.halves.size());
        const int once = (c.dc * 0x7FFF + 0x4000) >> 15;
        EXPECT_EQ(block[0], std::clamp((once * 0x7FFF + 0x4000) >> 15, -128, 127)) << c.dc;
    }
    // A run that takes k past 63 ends the block without storing; the position moves past it.
    mdec.param_buf[0] = 0x0000;
    mdec.param_buf[1] = static_cast<int16_t>(0xFC05); // run 63: k = 64
    mdec.param_buf[2] = 0x0001;
    uint32_t pos = 0;
    int16_t block[64];
    decode_rle_block(block, table, pos, 3);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(decode_rle_block(block, table, pos, 2), 0) << "nothing left";
}

TEST_F(MdecTest, ColourConversionCases) {
    EXPECT_EQ(mdec_yuv_to_rgb(100, 0, 127).r, -128); // 100 + 178 wraps to -234, then clamps
    const Rgb zero = mdec_yuv_to_rgb(0, 0, 0);
    EXPECT_EQ(zero.r | zero.g | zero.b, 0);
    uint8_t out[24];
    const int16_t y[8] = {}, c[4] = {};
    mdec_encode_row24_sse2(y, c, c, 0, out);
    EXPECT_EQ(out[0], 0x80);
    mdec_encode_row24_sse2(y, c, c, 0x80, out);
    EXPECT_EQ(out[0], 0x00);
}

// The kernels against the scalar definitions on a million random blocks and rows, with random
// tables (full 16-bit range, so every wrap is reached).
TEST(MdecKernels, VectorKernelsEqualTheDefinitions) {
    std::mt19937 rng(20261214);
    int16_t scale[64];
    for (int n = 0; n < 1000000; ++n) {
        if (n % 4096 == 0)
            for (int16_t& s : scale)
                s = static_cast<int16_t>(rng());
        int16_t a[64];
        const int kind = n % 4;
        for (int i = 0; i < 64; ++i) {
            const uint32_t r = rng();
            a[i] = kind == 0   ? static_cast<int16_t>(r)
                   : kind == 1 ? static_cast<int16_t>(static_cast<int>(r % 0x8000) - 0x4000)
                   : kind == 2 ? (i == 0 || r % 8 == 0 ? static_cast<int16_t>(r % 0x800) : 0)
                               : (i == 0 ? static_cast<int16_t>(r) : 0);
        }
        int16_t b[64];
        std::memcpy(b, a, sizeof a);
        idct_block_sse2(a, scale);
        idct_block_scalar(b, scale);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
    }
    for (int n = 0; n < 1000000; ++n) {
        int16_t y[8], cb[4], cr[4];
        for (int16_t& v : y)
            v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
        for (int i = 0; i < 4; ++i) {
            cb[i] = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
            cr[i] = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
        }
        uint8_t fast[24], slow[24];
        const uint8_t mask = (n & 1) ? 0x80 : 0;
        mdec_encode_row24_sse2(y, cb, cr, mask, fast);
        mdec_encode_row24_scalar(y, cb, cr, mask, slow);
        ASSERT_EQ(0, std::memcmp(fast, slow, 24)) << "row " << n;
    }
    // The proof runs at the first decode, after the guest has loaded its tables: it leaves them.
    int16_t loaded[64];
    for (int i = 0; i < 64; ++i)
        loaded[i] = static_cast<int16_t>(i * 37 - 900);
    std::memcpy(mdec.scale, loaded, sizeof loaded);
    EXPECT_EQ(mdec_kernels_match(), 1);
    EXPECT_EQ(0, std::memcmp(mdec.scale, loaded, sizeof loaded));
}

TEST_F(MdecTest, StatusWordAndCommands) {
    EXPECT_EQ(mdec_read(kStatus), 0x8604FFFFu);
    // IDCT table: 32 words; between the 31st and 32nd, one word missing (bits 0-15 = 0), busy.
    mdec_write(kData, 0x60000000);
    for (int i = 0; i < 31; ++i)
        mdec_write(kData, 0x00080008u * uint32_t(i));
    const uint32_t status = mdec_read(kStatus);
    EXPECT_EQ(status & 0xFFFF, 0u);
    EXPECT_TRUE(status & (1u << 29));
    mdec_write(kData, 0xFFF8FFF8u);
    // Halfword k is 8 * (k / 2); given (row r, column c) is kept at [c * 8 + r] in 1/8.
    EXPECT_EQ(mdec.scale[0 * 8 + 1], 4);  // given (1, 0): halfword 8 = 32
    EXPECT_EQ(mdec.scale[1 * 8 + 0], 0);  // given (0, 1): halfword 1 = 0
    EXPECT_EQ(mdec.scale[7 * 8 + 6], 27); // given (6, 7): halfword 55 = 216
    EXPECT_EQ(mdec.scale[7 * 8 + 7], -1); // the last halfword 0xFFF8 >> 3
    EXPECT_FALSE(mdec.busy);

    // Quantisation: 16 words set luminance and copy it; bit 0 with 32 words sets both.
    mdec_write(kData, 0x40000000);
    for (uint32_t i = 0; i < 16; ++i)
        mdec_write(kData, 0x04030201u + 0x04040404u * i);
    EXPECT_EQ(mdec.quant_luma[63], 64);
    EXPECT_EQ(0, std::memcmp(mdec.quant_luma, mdec.quant_chroma, 64));
    mdec_write(kData, 0x40000001);
    for (uint32_t i = 0; i < 32; ++i)
        mdec_write(kData, i < 16 ? 0x01010101u : 0x02020202u);
    EXPECT_EQ(mdec.quant_luma[0], 1);
    EXPECT_EQ(mdec.quant_chroma[0], 2);

    // A decode of 0 words finishes at once and is not counted.
    const uint32_t count = mdec_get_decode_count();
    mdec_write(kData, 0x30000000);
    EXPECT_FALSE(mdec.busy);
    EXPECT_EQ(mdec_get_decode_count(), count);
    // Commands 0 and 4-7 are accepted and ignored.
    mdec_write(kData, 0xE0000000);
    EXPECT_FALSE(mdec.busy);
}

TEST_F(MdecTest, OutputReadsUnderflowAndReset) {
    // One 24-bit macroblock of all-zero blocks: 768 bytes, 192 words.
    decode_blank_macroblock(); // six blocks: DC 0, end
    ASSERT_EQ(mdec.output_size, 768u);
    for (int i = 0; i < 192; ++i)
        EXPECT_EQ(mdec_read(kData), 0x80808080u);
    EXPECT_EQ(mdec_read(kData), 0u);
    EXPECT_EQ(mdec.dma_read_underflows, 1u);
    EXPECT_TRUE(mdec_read(kStatus) & 0x80000000u);

    // A reset drops waiting output.
    decode_blank_macroblock();
    mdec_write(kStatus, 0x80000000);
    EXPECT_EQ(mdec_read(kStatus), 0x8604FFFFu);
    mdec_debug_dma_in_end(0, 32);
    EXPECT_EQ(mdec.dma_in_words, 32u);
    mdec_write(kData, 0x30000000);
    EXPECT_EQ(mdec.dma_in_words, 32u) << "a new command keeps it";
    mdec_write(kStatus, 0x80000000);
    EXPECT_EQ(mdec.dma_in_words, 0u);
}

TEST_F(MdecTest, RecentlyActiveFollowsColourDecodes) {
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    mdec_write(kData, 0x28000001); // monochrome only
    mdec_write(kData, 0xFE000000);
    EXPECT_EQ(mdec_recently_active(0), 0);
    psx_cycle_count = 5000;
    decode_blank_macroblock();
    psx_cycle_count = 5000 + 169344;
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_recently_active(1), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 169345);
}

TEST_F(MdecTest, SnapshotRoundTripsPendingInputAndOutput) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    std::vector<uint8_t> blob(mdec_snapshot_bytes());
    mdec_snapshot_write(blob.data());
    EXPECT_EQ(mdec_snapshot_read(blob.data(), 340), 1);
    // A decoder that never decoded in colour restores as never, whatever the clock says.
    psx_cycle_count = 1000000;
    EXPECT_EQ(mdec_snapshot_read(blob.data(), 340), 1);
    EXPECT_EQ(mdec_last_color_decode_cycle, MDEC_NEVER_DECODED);
    EXPECT_EQ(mdec_recently_active(5), 0);

    // 768 bytes of output waiting, then a decode command that has 2 of its halfwords.
    decode_blank_macroblock();
    mdec.busy = 1;
    mdec.expected_halfwords = 6;
    mdec.input_count = 2;
    mdec.param_buf[0] = 0x1234;
    mdec.param_buf[1] = 0x5678;
    ASSERT_EQ(mdec_snapshot_bytes(), 1112u);
    blob.assign(mdec_snapshot_bytes(), 0);
    mdec_snapshot_write(blob.data());
    const MdecState saved = mdec;

    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(blob.data(), static_cast<uint32_t>(blob.size())), 1);
    EXPECT_EQ(mdec.input_count, 2u);
    EXPECT_EQ(mdec.param_buf[1], 0x5678);
    EXPECT_EQ(mdec.output_size, saved.output_size);
    EXPECT_EQ(mdec_read(kData), 0x80808080u);
    EXPECT_GE(mdec.param_capacity, 6u) << "room for the parameters still to come";
    EXPECT_EQ(mdec_color_age_cycles(), 0) << "decoded in colour just before the save";
}

TEST_F(MdecTest, SnapshotRefusalsLeaveTheDecoderUnchanged) {
    decode_blank_macroblock();
    std::vector<uint8_t> good(mdec_snapshot_bytes());
    mdec_snapshot_write(good.data());
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 339)});
    cases.push_back({"version", good});
    put(cases.back().blob, 0, 2);
    cases.push_back({"output below position", good});
    put(cases.back().blob, 48, 800);
    cases.push_back({"cut buffers", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"huge input", good});
    put(cases.back().blob, 324, 0x400001);
    cases.push_back({"received past expected", good});
    cases.back().blob[64] = 1;      // busy
    put(cases.back().blob, 8, 2);   // expects 2
    put(cases.back().blob, 324, 4); // has 4
    cases.push_back({"expected past any command", good});
    put(cases.back().blob, 8, 0x20000);
    // Change the decoder so that an unchanged one shows.
    mdec.quant_luma[5] = 99;
    const MdecState before = mdec;
    std::vector<uint8_t> before_output(mdec.out_buf, mdec.out_buf + mdec.output_size);
    for (const Case& c : cases) {
        EXPECT_EQ(mdec_snapshot_read(c.blob.data(), static_cast<uint32_t>(c.blob.size())), 0)
            << c.what;
        EXPECT_EQ(mdec.quant_luma[5], 99) << c.what;
        EXPECT_EQ(mdec.output_size, before.output_size) << c.what;
        EXPECT_EQ(mdec.command, before.command) << c.what;
        EXPECT_EQ(0, std::memcmp(mdec.out_buf, before_output.data(), before_output.size()))
            << c.what;
    }
}

} // namespace
