#include <gtest/gtest.h>

#include "core/cpu/gte/gte_state.h"
#include "gte_test_support.h"

using namespace Corvane::GTE;

namespace {

constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;
constexpr uint32_t kRTPS = 0x01, kRTPT = 0x30, kNCLIP = 0x06, kOP = 0x0C, kSQR = 0x28;
constexpr uint32_t kAVSZ3 = 0x2D, kAVSZ4 = 0x2E, kMVMVA = 0x12, kNCS = 0x1E, kNCCS = 0x1B;
constexpr uint32_t kCC = 0x1C, kDPCS = 0x10, kDPCT = 0x2A, kINTPL = 0x11, kGPF = 0x3D, kGPL = 0x3E;
constexpr uint32_t kNCDS = 0x13, kDPCL = 0x29;
uint32_t bit(int n) {
    return 1u << n;
}

TEST(GteDivision, ReciprocalTableEnds) {
    EXPECT_EQ(gte_div_table_entry(0), 0xFF);
    EXPECT_EQ(gte_div_table_entry(1), 0xFD);
    EXPECT_EQ(gte_div_table_entry(0xFF), 0x00);
    EXPECT_EQ(gte_div_table_entry(256), gte_div_table_entry(255));
}

TEST(GteDivision, QuotientAndOverflow) {
    const struct {
        uint16_t h, sz3;
        uint32_t q;
        bool overflow;
    } cases[] = {
        {0x100, 0x100, 0x10000, false},                                 // H = SZ3: exactly 1.0
        {0x100, 0x200, 0x8000, false},  {0x1FF, 0x100, 0x1FF00, false}, // just below 2 * SZ3
        {0x200, 0x100, 0x1FFFF, true},  // H = 2 * SZ3 is not below it
        {0xFFFF, 0x100, 0x1FFFF, true}, // H far beyond 2 * SZ3
        {5, 0, 0x1FFFF, true},          // SZ3 = 0 always overflows
        {0, 0, 0x1FFFF, true},          {0, 1, 0, false},
        {1000, 3000, 0x5555, false}, // 1/3 rounded
    };
    for (const auto& c : cases) {
        bool overflow = !c.overflow;
        EXPECT_EQ(gte_divide(c.h, c.sz3, &overflow), c.q) << c.h << "/" << c.sz3;
        EXPECT_EQ(overflow, c.overflow) << c.h << "/" << c.sz3;
    }
}

class GteProjection : public GteTest {
  protected:
    void SetUp() override {
        identity_rotation();
        ctrl(24, 160u << 16); // OFX
        ctrl(25, 120u << 16); // OFY
        ctrl(26, 0x100);      // H
        ctrl(27, 0x10);       // DQA
        ctrl(28, 0);          // DQB
    }
    void vertex(int i, int x, int y, int z) {
        data(2 * i, xy(x, y));
        data(2 * i + 1, static_cast<uint32_t>(z));
    }
};

TEST_F(GteProjection, RtpsOnePointZero) {
    vertex(0, 100, -50, 0x100);
    run(kRTPS | kSf);
    EXPECT_EQ(flag(), 0u);
    EXPECT_EQ(data(25), 100u);
    EXPECT_EQ(data(26), static_cast<uint32_t>(-50));
    EXPECT_EQ(data(27), 0x100u);
    EXPECT_EQ(data(19), 0x100u);      // SZ3
    EXPECT_EQ(data(14), xy(260, 70)); // 100 + 160, -50 + 120
    EXPECT_EQ(data(15), data(14));
    EXPECT_EQ(data(24), 0x100000u); // MAC0 = q * DQA
    EXPECT_EQ(data(8), 0x100u);     // IR0
}

TEST_F(GteProjection, RtpsDivideOverflowWhenHNotBelowTwiceSz3) {
    vertex(0, 100, 10, 0x80);
    run(kRTPS | kSf);
    EXPECT_EQ(flag(), bit(31) | bit(17));
    const int64_t q = 0x1FFFF;
    EXPECT_EQ(data(14), xy(static_cast<int>((100 * q + (160 << 16)) >> 16),
                           static_cast<int>((10 * q + (120 << 16)) >> 16)));
}

TEST_F(GteProjection, Ir3FlagFollowsDepthNotTheShiftedResult) {
    // sf = 0: MAC3 = 0x100000 clamps IR3 silently, because the depth 0x100 fits. (IR1 = 0x7FFF
    // takes the screen sum 0x7FFF * 1.0 + OFX past 32 bits: MAC0's flag 16.)
    vertex(0, 100, -50, 0x100);
    run(kRTPS);
    EXPECT_EQ(data(11), 0x7FFFu);
    EXPECT_EQ(flag(), bit(31) | bit(24) | bit(23) | bit(16) | bit(14) | bit(13));
    EXPECT_EQ(data(19), 0x100u); // SZ3 still from the sum >> 12
    // A depth beyond 0x7FFF raises FLAG 22 even though IR3 does not saturate under sf.
    ctrl(7, 0x8000); // TRZ
    vertex(0, 0, 0, 0);
    run(kRTPS | kSf);
    EXPECT_EQ(data(11), 0x7FFFu);
    EXPECT_EQ(flag(), bit(22)); // IR3's flag alone does not raise the summary bit
    EXPECT_EQ(data(19), 0x8000u);
}

TEST_F(GteProjection, NegativeDepthWithLmClampsIr3SilentlyAndZeroesSz3) {
    vertex(0, 0, 0, -16);
    run(kRTPS | kSf | kLm);
    EXPECT_EQ(data(11), 0u);
    EXPECT_EQ(data(19), 0u);
    EXPECT_EQ(flag(), bit(31) | bit(18) | bit(17));
}

TEST_F(GteProjection, ScreenSaturation) {
    ctrl(24, 0x7FFF0000); // OFX far right
    ctrl(25, 0x80000000); // OFY far up
    vertex(0, 0, 0, 0x100);
    run(kRTPS | kSf);
    EXPECT_EQ(data(14), xy(0x3FF, -0x400));
    EXPECT_EQ(flag(), bit(31) | bit(14) | bit(13));
    // The screen sums pass through MAC0: 0x10 * 1.0 + OFX = 0x800F0000 and -0x10 * 1.0 + OFY
    // leave the signed 32-bit range (flags 16 and 15).
    vertex(0, 0x10, -0x10, 0x100);
    run(kRTPS | kSf);
    EXPECT_EQ(data(14), xy(0x3FF, -0x400));
    EXPECT_EQ(flag(), bit(31) | bit(16) | bit(15) | bit(14) | bit(13));
    EXPECT_EQ(data(24), 0x100000u); // MAC0 itself ends as the depth cue
}

TEST_F(GteProjection, DepthSumWrapsAt44Bits) {
    // TRZ * 4096 + RT33 * VZ = 0x7FFFFFFF000 + 0x3FFF0001 passes 2^43 - 1: MAC3's positive flag,
    // and the sum wraps to a negative depth, so SZ3 limits at 0 rather than 0xFFFF.
    ctrl(7, 0x7FFFFFFF);
    ctrl(4, 0x7FFF);
    vertex(0, 0, 0, 0x7FFF);
    run(kRTPS | kSf);
    EXPECT_EQ(data(19), 0u);
    EXPECT_EQ(data(27), 0x8003FFEFu);
    EXPECT_EQ(flag(), bit(31) | bit(28) | bit(22) | bit(18) | bit(17));
}

TEST_F(GteProjection, DividerTakesHUnsigned) {
    ctrl(26, 0xF000); // reads back as 0xFFFFF000, divides as 61440
    EXPECT_EQ(ctrl(26), 0xFFFFF000u);
    vertex(0, 0x10, 0, 0x7FFF);
    run(kRTPS | kSf);
    // q = 0xF000 / 0x7FFF, about 1.875: 0x10 * q is 30 pixels right of OFX. Read signed, H
    // would overflow the divider (flag 17) and place the vertex at 31.
    EXPECT_EQ(data(14), xy(190, 120));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteProjection, RtptPushesThreeAndDepthCuesOnlyTheLast) {
    data(17, 0x11); // SZ1 leaves the FIFO
    vertex(0, 1, 1, 0x100);
    vertex(1, 2, 2, 0x200);
    vertex(2, 3, 3, 0x400);
    run(kRTPT | kSf);
    EXPECT_EQ(data(16), 0u); // old SZ3
    EXPECT_EQ(data(17), 0x100u);
    EXPECT_EQ(data(18), 0x200u);
    EXPECT_EQ(data(19), 0x400u);
    EXPECT_EQ(data(12), xy(161, 121));
    EXPECT_EQ(data(13), xy(161, 121));   // 2 * 0.5
    EXPECT_EQ(data(14), xy(160, 120));   // 3 * 0.25
    EXPECT_EQ(data(24), 0x4000u * 0x10); // q = 0.25 for the third vector only
    EXPECT_EQ(data(8), 0x40u);
    EXPECT_EQ(data(25), 3u); // MAC1-3 of the last vector
}

TEST_F(GteTest, NclipCrossProductAndOverflow) {
    data(12, xy(0, 0));
    data(13, xy(10, 0));
    data(14, xy(0, 10));
    run(kNCLIP);
    EXPECT_EQ(data(24), 100u);
    EXPECT_EQ(flag(), 0u);
    data(12, xy(0x7FFF, 0));
    data(13, xy(0, 0x7FFF));
    data(14, xy(-0x8000, -0x8000));
    run(kNCLIP);
    EXPECT_EQ(data(24), 0xBFFE0001u); // 3 * 0x3FFF8000 - 0x7FFF, low 32 bits
    EXPECT_EQ(flag(), bit(31) | bit(16));
}

TEST_F(GteTest, OuterProductOfDiagonalAndIr) {
    ctrl(0, 0x1000); // D1 = RT11
    ctrl(2, 0x2000); // D2 = RT22
    ctrl(4, 0x3000); // D3 = RT33
    data(9, 1);
    data(10, 2);
    data(11, 3);
    run(kOP | kSf);
    EXPECT_EQ(data(25), 0u); // 2*3 - 3*2
    EXPECT_EQ(data(26), 0u); // 3*1 - 1*3
    EXPECT_EQ(data(27), 0u); // 1*2 - 2*1
    data(9, 0x100);
    data(10, 2);
    data(11, 3);
    run(kOP | kSf | kLm);
    EXPECT_EQ(data(25), 0u);          // (0x2000 * 3 - 0x3000 * 2) >> 12
    EXPECT_EQ(data(26), 0x2FDu);      // (0x3000 * 0x100 - 0x1000 * 3) >> 12
    EXPECT_EQ(data(27), 0xFFFFFE02u); // (0x1000 * 2 - 0x2000 * 0x100) >> 12 stays in MAC3
    EXPECT_EQ(data(11), 0u);          // but IR3 is limited at 0 by lm
    EXPECT_EQ(flag(), bit(22));
}

TEST_F(GteTest, SquareWithLmNeverNegative) {
    data(9, static_cast<uint32_t>(-5));
    run(kSQR);
    EXPECT_EQ(data(9), 25u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteTest, AverageZ) {
    data(16, 400);
    data(17, 300);
    data(18, 300);
    data(19, 300);
    ctrl(29, 0x555); // ~ 1/3
    ctrl(30, 0x400); // 1/4
    run(kAVSZ3);
    EXPECT_EQ(data(24), 0x555u * 900);
    EXPECT_EQ(data(7), (0x555u * 900) >> 12);
    run(kAVSZ4);
    EXPECT_EQ(data(7), 325u);
    EXPECT_EQ(flag(), 0u);
    ctrl(29, static_cast<uint32_t>(-1));
    run(kAVSZ3);
    EXPECT_EQ(data(7), 0u);
    EXPECT_EQ(data(24), static_cast<uint32_t>(-900));
    EXPECT_EQ(flag(), bit(31) | bit(18));
    ctrl(29, 0x7FFF);
    data(17, 0xFFFF);
    data(18, 0xFFFF);
    data(19, 0xFFFF);
    run(kAVSZ3);
    EXPECT_EQ(data(7), 0xFFFFu);
    EXPECT_EQ(flag(), bit(31) | bit(18) | bit(16));
}

struct MvmvaCase {
    uint32_t matrix, vector, translation;
    int32_t mac1, mac2, mac3;
};

class GteMvmva : public GteTest, public ::testing::WithParamInterface<MvmvaCase> {};

TEST_P(GteMvmva, SelectsMatrixVectorAndTranslation) {
    // Distinct data per source so that the selection shows in the result.
    ctrl(0, xy(0x1000, 0));
    ctrl(1, xy(0, 0));
    ctrl(2, xy(0x1000, 0));
    ctrl(3, 0);
    ctrl(4, 0x1000); // RT = identity
    ctrl(8, xy(0x2000, 0));
    ctrl(9, 0);
    ctrl(10, xy(0x2000, 0));
    ctrl(11, 0);
    ctrl(12, 0x2000); // LLM = 2 * identity
    ctrl(16, xy(0, 0x1000));
    ctrl(17, 0);
    ctrl(18, xy(0, 0x1000));
    ctrl(19, xy(0x1000, 0));
    ctrl(20, 0); // LCM: rows pick y, z, x
    for (uint32_t i = 0; i < 3; ++i) {
        ctrl(5 + i, 1000 + i);  // TR
        ctrl(13 + i, 2000 + i); // BK
        ctrl(21 + i, 3000 + i); // FC
    }
    data(0, xy(1, 2));
    data(1, 3);
    data(2, xy(10, 20));
    data(3, 30);
    data(4, xy(100, 200));
    data(5, 300);
    data(9, 7);
    data(10, 8);
    data(11, 9);
    const MvmvaCase& c = GetParam();
    run(kMVMVA | kSf | c.matrix << 17 | c.vector << 15 | c.translation << 13);
    EXPECT_EQ(static_cast<int32_t>(data(25)), c.mac1);
    EXPECT_EQ(static_cast<int32_t>(data(26)), c.mac2);
    EXPECT_EQ(static_cast<int32_t>(data(27)), c.mac3);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, GteMvmva,
    ::testing::Values(MvmvaCase{0, 0, 0, 1001, 1003, 1005}, MvmvaCase{1, 1, 1, 2020, 2041, 2062},
                      MvmvaCase{2, 2, 2, 200, 300, 0}, MvmvaCase{0, 3, 3, 7, 8, 9},
                      MvmvaCase{3, 0, 0, 1000, 1001, 1008}, MvmvaCase{3, 2, 3, 0, 0, 600}));

TEST_F(GteTest, MvmvaChecksEveryPartialSumAt44Bits) {
    // Row 1: 0x7FFFFFFF * 4096 + 0x7FFF * 0x7FFF = 0x8003FFEF001 passes 2^43 - 1 (flag 30) and
    // wraps negative; adding -0x8000 * 0x7FFF then passes -2^43 (flag 27) and wraps back.
    // Row 2: -2^31 * 4096 + -0x8000 * 0x7FFF passes -2^43 at once (flag 26).
    ctrl(5, 0x7FFFFFFF);
    ctrl(6, 0x80000000);
    ctrl(0, xy(0x7FFF, -0x8000)); // RT11, RT12
    ctrl(1, xy(0, -0x8000));      // RT13, RT21
    data(0, xy(0x7FFF, 0x7FFF));
    run(kMVMVA | kSf); // RT . V0 + TR
    EXPECT_EQ(data(25), 0x7FFFFFF7u);
    EXPECT_EQ(data(26), 0x7FFC0008u);
    EXPECT_EQ(flag(), bit(31) | bit(30) | bit(27) | bit(26) | bit(24) | bit(23));
    // A translation alone never overflows: the old check on the shifted sum is gone.
    data(0, 0);
    run(kMVMVA | kSf);
    EXPECT_EQ(data(25), 0x7FFFFFFFu);
    EXPECT_EQ(flag(), bit(31) | bit(24) | bit(23));
}

TEST_F(GteTest, MvmvaMatrixThreeMixesRedIr0AndRotation) {
    data(6, 0x10);     // R = 0x10
    data(8, 0x100);    // IR0
    ctrl(1, 0x200);    // RT13
    ctrl(2, 0x300);    // RT22
    data(0, xy(1, 2)); // V0 = (1, 2, 3)
    data(1, 3);
    run(kMVMVA | 3u << 17 | 3u << 13); // no translation, sf = 0
    EXPECT_EQ(data(25), 0x400u);       // -0x100 * 1 + 0x100 * 2 + 0x100 * 3
    EXPECT_EQ(data(26), 0xC00u);       // 0x200 * 6
    EXPECT_EQ(data(27), 0x1200u);      // 0x300 * 6
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteTest, MvmvaFarColourColumnOnlySetsFlags) {
    ctrl(21, 0x7FFFFFFF);        // RFC: FC * 4096 + M11 * Vx passes 2^43 - 1
    ctrl(0, xy(0x1000, 0x1000)); // RT11, RT12
    ctrl(1, xy(0x1000, 0));      // RT13
    data(0, xy(0x100, 0x20));
    data(1, 0x30);
    run(kMVMVA | kSf | 2u << 13);
    // MAC1 = (M12 * Vy + M13 * Vz) >> 12; the first column's sum raised its flags only.
    EXPECT_EQ(data(25), 0x50u);
    EXPECT_EQ(data(9), 0x50u);
    EXPECT_EQ(flag(), bit(31) | bit(30) | bit(24));
}

class GteColour : public GteTest {
  protected:
    void SetUp() override {
        data(6, 0x20804020); // R 0x20, G 0x40, B 0x80, CODE 0x20
        ctrl(21, 0x1000);    // FC
        ctrl(22, 0x800);
        ctrl(23, 0);
    }
};

TEST_F(GteColour, DpcsWithoutDepthKeepsTheColour) {
    data(8, 0); // IR0 = 0
    run(kDPCS | kSf);
    EXPECT_EQ(data(22), 0x20804020u);
    EXPECT_EQ(data(9), 0x200u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteColour, DpcsAtFullDepthGivesTheFarColour) {
    data(8, 0x1000);
    run(kDPCS | kSf);
    EXPECT_EQ(data(22), 0x200080FFu); // R = 0x1000 >> 4 saturates
    EXPECT_EQ(flag(), bit(21));       // colour limits are not errors
}

TEST_F(GteColour, DpctReadsTheFifoHeadEachPass) {
    data(20, 0x00010203);
    data(21, 0x00040506);
    data(22, 0x00070809);
    data(8, 0);
    run(kDPCT | kSf);
    // Each pass re-pushes the head: RGB0 (1,2,3 -> R 3, G 2, B 1 bytes) comes round again.
    EXPECT_EQ(data(20), 0x20010203u);
    EXPECT_EQ(data(21), 0x20040506u);
    EXPECT_EQ(data(22), 0x20070809u);
}

TEST_F(GteColour, InterpolationAndGeneralPurpose) {
    data(8, 0x800); // half way
    data(9, 0x400);
    data(10, 0x400);
    data(11, 0x400);
    run(kINTPL | kSf);
    EXPECT_EQ(data(9), 0xA00u); // 0x400 + (0x1000 - 0x400) / 2
    EXPECT_EQ(data(10), 0x600u);
    EXPECT_EQ(data(11), 0x200u);
    EXPECT_EQ(data(22), 0x202060A0u);
    run(kGPF | kSf); // IR * IR0
    EXPECT_EQ(data(9), 0x500u);
    EXPECT_EQ(data(25), 0x500u);
    run(kGPL | kSf); // MAC + IR * IR0
    EXPECT_EQ(data(25), 0x780u);
}

TEST_F(GteColour, LightStagesHonourSf) {
    ctrl(8, 0x1000);  // L11: light x only
    ctrl(13, 0x10);   // RBK
    ctrl(16, 0x1000); // LR1
    data(0, xy(0x800, 0));
    CPUState start = cpu;
    run(kNCS | kSf);
    EXPECT_EQ(data(25), 0x810u); // 0x800 + BK
    EXPECT_EQ(data(22), 0x20000081u);
    EXPECT_EQ(flag(), 0u);
    // Unshifted, LLM . V = 0x800000 saturates IR1, and BK * 4096 + LR1 * 0x7FFF = 0x800F000.
    cpu = start;
    run(kNCS);
    EXPECT_EQ(data(25), 0x800F000u);
    EXPECT_EQ(data(9), 0x7FFFu);
    EXPECT_EQ(data(22), 0x200000FFu);
    EXPECT_EQ(flag(), bit(31) | bit(24) | bit(21));
}

TEST_F(GteColour, ColourOutputScalesByRgbc) {
    ctrl(8, 0x1000);
    ctrl(16, 0x1000);
    ctrl(18, xy(0, 0)); // LG row: nothing
    data(0, xy(0x1000, 0));
    run(kNCCS | kSf);
    EXPECT_EQ(data(25), 0x200u); // R 0x20 * 0x1000 >> 8
    EXPECT_EQ(data(22), 0x20000020u);
    data(9, 0x1000);
    data(10, 0x1000);
    data(11, 0x1000);
    ctrl(16, 0x1000);
    ctrl(17, xy(0, 0));
    ctrl(18, xy(0x1000, 0));
    ctrl(19, xy(0, 0));
    ctrl(20, 0x1000);
    run(kCC | kSf); // identity light colour: IR stays, then colour output
    EXPECT_EQ(data(22), 0x20804020u);
    // Without sf both stages stay unshifted: the light saturates IR (0x1000 * 0x200 and up), and
    // the colour step (RGBC . IR) << 4 = 0x20 * 0x7FFF << 4 is held by the full IR limit.
    run(kCC);
    EXPECT_EQ(data(25), 0xFFFE00u);
    EXPECT_EQ(data(9), 0x7FFFu);
    EXPECT_EQ(flag(), bit(31) | bit(24) | bit(23) | bit(22) | bit(21) | bit(20) | bit(19));
}

TEST_F(GteTest, GreyVertexFoggedToWhiteIsWhite) {
    // A grey vertex lit at 1.0 and fogged toward a white far colour: the vertex colour is applied
    // to the light first and the product moves toward FC, so full fog is FC itself.
    struct Case {
        uint32_t ir0, colour;
    } cases[] = {{0x1000, 0x30FFFFFF}, {0x800, 0x30BFBFBF}, {0, 0x30808080}};
    for (const Case& c : cases) {
        cpu = CPUState{};
        ctrl(8, 0x1000);         // L11: light along x
        ctrl(16, 0x1000);        // LR1
        ctrl(17, 0x1000u << 16); // LG1
        ctrl(19, 0x1000);        // LB1
        for (uint32_t i = 0; i < 3; ++i)
            ctrl(21 + i, 0xFF0); // FC: white
        data(0, 0x1000);         // V0 = (1.0, 0, 0)
        data(6, 0x30808080);     // grey, CODE 0x30
        data(8, c.ir0);
        run(kNCDS | kSf);
        EXPECT_EQ(data(22), c.colour) << std::hex << c.ir0;
        EXPECT_EQ(flag(), 0u);
    }
}

TEST_F(GteColour, DpclKeepsTheFullProductBeforeFogging) {
    // (0xFF * 0xFF) << 4 = 0xFE010 moves half way to black: (0xFE010 + (-255) * 0x800) >> 12 = 126;
    // truncating the product to 254 first would give 127.
    data(6, 0x000000FF);
    ctrl(21, 0);
    data(8, 0x800);
    data(9, 0xFF);
    run(kDPCL | kSf);
    EXPECT_EQ(data(25), 126u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteColour, NegativeLightWithLmLimitsAtZero) {
    ctrl(8, static_cast<uint32_t>(-0x1000) & 0xFFFF);
    data(0, xy(0x100, 0));
    run(kNCDS | kSf | kLm);
    EXPECT_EQ(data(9), 0u);
    EXPECT_TRUE(flag() & bit(24));
    run(kDPCL | kSf | kLm);
    EXPECT_EQ(static_cast<int32_t>(data(11)), 0);
}

} // namespace
