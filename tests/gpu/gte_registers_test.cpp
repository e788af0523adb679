#include <gtest/gtest.h>

#include "gpu/pgxp.h"
#include "gte_test_support.h"

namespace {

struct RegCase {
    bool is_ctrl;
    uint32_t reg;
    uint32_t written;
    uint32_t read_back;
};

class GteRegisterForm : public GteTest, public ::testing::WithParamInterface<RegCase> {};

TEST_P(GteRegisterForm, WriteStoresAndReadsCanonicalWord) {
    const RegCase& c = GetParam();
    if (c.is_ctrl)
        ctrl(c.reg, c.written);
    else
        data(c.reg, c.written);
    EXPECT_EQ(c.is_ctrl ? ctrl(c.reg) : data(c.reg), c.read_back);
    // The bank itself holds the canonical form, which is what savestates copy.
    EXPECT_EQ(c.is_ctrl ? cpu.cop2_ctrl[c.reg] : cpu.cop2_data[c.reg], c.read_back);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GteRegisterForm,
    ::testing::Values(RegCase{false, 0, 0x80007FFF, 0x80007FFF},  // VXY0 whole word
                      RegCase{false, 1, 0x00008000, 0xFFFF8000},  // VZ0 sign-extended
                      RegCase{false, 5, 0x1234ABCD, 0xFFFFABCD},  // VZ2
                      RegCase{false, 3, 0xFFFF7FFF, 0x00007FFF},  // VZ1
                      RegCase{false, 6, 0xAABBCCDD, 0xAABBCCDD},  // RGBC
                      RegCase{false, 7, 0x12348765, 0x00008765},  // OTZ
                      RegCase{false, 8, 0x0001F000, 0xFFFFF000},  // IR0 sign-extended
                      RegCase{false, 9, 0xFFFF8000, 0xFFFF8000},  // IR1
                      RegCase{false, 11, 0x00017FFF, 0x00007FFF}, // IR3
                      RegCase{false, 12, 0xFC00FFFF, 0xFC00FFFF}, // SXY0
                      RegCase{false, 16, 0xFFFFFFFF, 0x0000FFFF}, // SZ0
                      RegCase{false, 19, 0x00018001, 0x00008001}, // SZ3
                      RegCase{false, 22, 0x01020304, 0x01020304}, // RGB2
                      RegCase{false, 23, 0x12345678, 0x12345678}, // RES1 plain register
                      RegCase{false, 24, 0x80000000, 0x80000000}, // MAC0
                      RegCase{false, 27, 0xFFFFFFFF, 0xFFFFFFFF}, // MAC3
                      RegCase{true, 0, 0x12345678, 0x12345678},   // RT11RT12
                      RegCase{true, 4, 0x00008000, 0xFFFF8000},   // RT33 sign-extended
                      RegCase{true, 12, 0x00008000, 0xFFFF8000},  // L33
                      RegCase{true, 20, 0x0001F000, 0xFFFFF000},  // LB3
                      RegCase{true, 24, 0x80000000, 0x80000000},  // OFX
                      RegCase{true, 26, 0x0000F000, 0xFFFFF000},  // H sign-extended
                      RegCase{true, 26, 0x12347FFF, 0x00007FFF},  // H
                      RegCase{true, 27, 0x0000F000, 0xFFFFF000},  // DQA sign-extended
                      RegCase{true, 28, 0xDEADBEEF, 0xDEADBEEF},  // DQB
                      RegCase{true, 29, 0x00018000, 0xFFFF8000},  // ZSF3
                      RegCase{true, 30, 0x00007FFF, 0x00007FFF},  // ZSF4
                      // FLAG keeps bits 12-30 and sums its error bits into bit 31.
                      RegCase{true, 31, 0xFFFFFFFF, 0xFFFFF000},
                      RegCase{true, 31, 0x80001000, 0x00001000}, // bit 12 is no error
                      RegCase{true, 31, 0x00040000, 0x80040000}, // bit 18 is
                      RegCase{true, 31, 0x00780000, 0x00780000}  // colour limits are not
                      ));

TEST_F(GteTest, IrgbWriteSpreadsToIrAndPacksBack) {
    data(28, 0xFFFF1234);
    EXPECT_EQ(data(9), 0xA00u); // 0x14 << 7
    EXPECT_EQ(data(10), 0x880u);
    EXPECT_EQ(data(11), 0x200u);
    EXPECT_EQ(data(28), 0x1234u);
    EXPECT_EQ(data(29), 0x1234u);
}

TEST_F(GteTest, OrgbIsReadOnlyAndPacksCurrentIrs) {
    data(9, 0xFFFFFF00);  // negative: packs as 0
    data(10, 0x0F80);     // 31
    data(11, 0x7FFF);     // beyond 31: limited to 31
    data(29, 0xFFFFFFFF); // discarded
    EXPECT_EQ(data(9), 0xFFFFFF00u);
    EXPECT_EQ(data(29), 0u | 31u << 5 | 31u << 10);
    EXPECT_EQ(data(28), data(29));
    data(10, 0x0F7F); // just below 31 << 7
    EXPECT_EQ(data(29), 30u << 5 | 31u << 10);
}

TEST_F(GteTest, SxypWritesPushTheScreenFifo) {
    data(15, 0x11111111);
    data(15, 0x22222222);
    data(15, 0x33333333);
    EXPECT_EQ(data(12), 0x11111111u);
    EXPECT_EQ(data(13), 0x22222222u);
    EXPECT_EQ(data(14), 0x33333333u);
    EXPECT_EQ(data(15), 0x33333333u);
    data(14, 0x44444444); // SXY2 itself does not push
    EXPECT_EQ(data(13), 0x22222222u);
    EXPECT_EQ(data(15), 0x44444444u);
}

TEST_F(GteTest, LeadingBitCount) {
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32},         {0xFFFFFFFF, 32}, {1, 31},          {0x80000000, 1},
                 {0x7FFFFFFF, 1}, {0xFFFF0000, 16}, {0x0000FFFF, 16}, {0xFFFFFFFE, 31}};
    for (const auto& c : cases) {
        data(30, c.lzcs);
        EXPECT_EQ(data(31), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(cpu.cop2_data[31], c.lzcr);
        data(31, 5); // LZCR ignores writes
        EXPECT_EQ(data(31), c.lzcr);
    }
}

TEST_F(GteTest, RegisterNumbersBeyondTheBank) {
    data(9, 0x123);
    EXPECT_EQ(data(0x109), 0x123u); // only the low 8 bits of a data register number count
    EXPECT_EQ(data(32), 0u);
    EXPECT_EQ(ctrl(32), 0u);
    CPUState before = cpu;
    data(40, 0xFFFFFFFF);
    ctrl(40, 0xFFFFFFFF);
    EXPECT_EQ(0, memcmp(before.cop2_data, cpu.cop2_data, sizeof cpu.cop2_data));
    EXPECT_EQ(0, memcmp(before.cop2_ctrl, cpu.cop2_ctrl, sizeof cpu.cop2_ctrl));
}

TEST_F(GteTest, CanonicalizeRepairsARawBank) {
    for (auto& w : cpu.cop2_data)
        w = 0xFFFF8123;
    for (auto& w : cpu.cop2_ctrl)
        w = 0x00018123;
    cpu.cop2_data[14] = 0x00050006;
    cpu.cop2_data[30] = 0x00F00000;
    uint32_t gen = pgxp_test_generation();
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.cop2_data[1], 0xFFFF8123u); // VZ0 sign-extended
    EXPECT_EQ(cpu.cop2_data[7], 0x8123u);
    EXPECT_EQ(cpu.cop2_data[9], 0xFFFF8123u);
    EXPECT_EQ(cpu.cop2_data[15], 0x00050006u);
    EXPECT_EQ(cpu.cop2_data[18], 0x8123u);
    EXPECT_EQ(cpu.cop2_data[23], 0xFFFF8123u); // RES1 holds what it was given
    EXPECT_EQ(cpu.cop2_data[28], 0u);          // IRs are negative
    EXPECT_EQ(cpu.cop2_data[31], 8u);
    EXPECT_EQ(cpu.cop2_data[0], 0xFFFF8123u);  // whole-word registers untouched
    EXPECT_EQ(cpu.cop2_ctrl[4], 0xFFFF8123u);  // RT33
    EXPECT_EQ(cpu.cop2_ctrl[26], 0xFFFF8123u); // H
    EXPECT_EQ(cpu.cop2_ctrl[27], 0xFFFF8123u);
    EXPECT_EQ(cpu.cop2_ctrl[30], 0xFFFF8123u);
    EXPECT_EQ(cpu.cop2_ctrl[5], 0x00018123u);
    EXPECT_EQ(pgxp_test_generation(), gen + 1); // every precise shadow is stale after a load
}

TEST_F(GteTest, CommandWritesBackCanonicalBankAndFlagSummary) {
    data(9, 0x7FFF);
    data(10, 0x7FFF);
    data(11, 0x7FFF);
    data(30, 0x0000FFFF);
    ctrl(31, 0x7FFFF000); // stale flags do not survive a command
    run(0x28);            // SQR, sf = 0: every IR saturates
    EXPECT_EQ(flag(), 0x80000000u | 1u << 24 | 1u << 23 | 1u << 22);
    EXPECT_EQ(data(9), 0x7FFFu);
    EXPECT_EQ(cpu.cop2_data[25], 0x3FFF0001u);
    EXPECT_EQ(cpu.cop2_data[28], 0x7FFFu);
    EXPECT_EQ(cpu.cop2_data[31], 16u);
    data(9, 0x2000);
    data(10, 0xFFFFE000);
    data(11, 0x100);
    run(0x80428); // SQR, sf = 1, lm: 0x2000^2 >> 12 = 0x4000
    EXPECT_EQ(flag(), 0u);
    EXPECT_EQ(data(9), 0x4000u);
    EXPECT_EQ(data(10), 0x4000u);
    EXPECT_EQ(data(11), 0x10u);
}

TEST_F(GteTest, FlagSummaryCoversOnlyErrorBits) {
    // A colour FIFO limit (bit 21) is not an error: bit 31 stays clear.
    data(6, 0x000000FF);
    data(8, 0);
    data(9, 0x7FFF);
    ctrl(21, 0x7FFF);
    run(0x80011); // INTPL sf: MAC1 = IR1 = 0x7FFF, colour 0x7FF saturates
    EXPECT_EQ(flag(), 1u << 21);
}

using GteDeathTest = GteTest;

TEST_F(GteDeathTest, UndefinedCommandHaltsNamingTheWord) {
    EXPECT_EXIT(run(0x0000001A), ::testing::ExitedWithCode(1), "GTE undefined command 0x0000001A");
    EXPECT_EXIT(run(0x01400000), ::testing::ExitedWithCode(1), "GTE undefined command 0x01400000");
    EXPECT_EXIT(run(0x00000002), ::testing::ExitedWithCode(1), "undefined command");
}

} // namespace

#include "core/cpu/cycle_clock.h"

namespace {

TEST_F(GteTest, CommandWaitsForThePreviousOneAndStartsItsLatency) {
    psx_cycles_reset_for_boot();
    cpu.gte_ready_cycle = psx_cycle_count;
    const uint64_t start = psx_cycle_count;
    run(0x16); // NCDT keeps the GTE busy 43 cycles
    EXPECT_EQ(cpu.gte_ready_cycle, start + 43);
    EXPECT_EQ(psx_cycle_count, start);
    run(0x01); // RTPS issued at once waits for NCDT first
    EXPECT_EQ(psx_cycle_count, start + 43);
    EXPECT_EQ(cpu.gte_ready_cycle, start + 43 + 14);
}

} // namespace

#include "core/cpu/gte/gte_state.h"

namespace {

TEST(GteStandaloneAccessors, SameRulesOnAWorkingRecord) {
    using namespace Corvane::GTE;
    GTEState s{};
    gte_mtc2(s, 28, 0x1234); // IRGB spreads to IR1-IR3
    EXPECT_EQ(s.IR[1], 0xA00);
    EXPECT_EQ(gte_mfc2(s, 29), 0x1234u);
    gte_mtc2(s, 15, 0x00020001); // SXYP pushes
    EXPECT_EQ(gte_mfc2(s, 14), 0x00020001u);
    gte_ctc2(s, 27, 0xF000);
    EXPECT_EQ(gte_cfc2(s, 27), 0xFFFFF000u);
    EXPECT_EQ(s.DQA, -0x1000);
    gte_ctc2(s, 31, 0xFFFFFFFF);
    EXPECT_EQ(gte_cfc2(s, 31), 0xFFFFF000u);
    gte_mtc2(s, 9, 5); // another register keeps FLAG as it was
    EXPECT_EQ(s.FLAG, 0xFFFFF000u);
    gte_mtc2(s, 23, 0xCAFE); // RES1 survives the scratch bank
    EXPECT_EQ(gte_mfc2(s, 23), 0xCAFEu);
}

} // namespace
