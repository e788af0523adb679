#include <gtest/gtest.h>

#include "platform/mips_isa.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gte_test_support.h"

namespace {

// The instructions whose hooks the tests drive, built by the shared encoders; the memory ones
// address 0(sp).
uint32_t cop2_move(uint32_t sub, uint32_t rt, uint32_t rd) {
    return mips_i_type(MIPS_OP_COP2, sub, rt, 0) | mips_r_type(0, 0, 0, rd, 0);
}
uint32_t at_sp(uint32_t op, uint32_t rt) {
    return mips_i_type(op, MIPS_R_SP, rt, 0);
}
uint32_t lw(uint32_t rt) {
    return at_sp(MIPS_OP_LW, rt);
}
uint32_t lh(uint32_t rt) {
    return at_sp(MIPS_OP_LH, rt);
}
uint32_t sw(uint32_t rt) {
    return at_sp(MIPS_OP_SW, rt);
}
uint32_t sh(uint32_t rt) {
    return at_sp(MIPS_OP_SH, rt);
}
uint32_t sb(uint32_t rt) {
    return at_sp(MIPS_OP_SB, rt);
}
uint32_t swc2(uint32_t rt) {
    return at_sp(MIPS_OP_SWC2, rt);
}
uint32_t lwc2(uint32_t rt) {
    return at_sp(MIPS_OP_LWC2, rt);
}
uint32_t addiu(uint32_t rt, uint32_t rs, int16_t k) {
    return mips_i_type(MIPS_OP_ADDIU, rs, rt, static_cast<uint16_t>(k));
}
uint32_t mfc2(uint32_t rt, uint32_t rd) {
    return cop2_move(MIPS_COP_MF, rt, rd);
}
uint32_t mtc2(uint32_t rt, uint32_t rd) {
    return cop2_move(MIPS_COP_MT, rt, rd);
}

constexpr uint32_t kRam = 0x80010000;
constexpr uint32_t kScratch = 0x1F800010;
constexpr uint32_t kPacked = (3u << 16) | 5; // SX 5, SY 3
constexpr int32_t kX = 5 * 65536 + 0x1234;
constexpr int32_t kY = 3 * 65536 + 0xFF00;

class PgxpTest : public ::testing::Test {
  protected:
    CPUState cpu{};
    PGXPStats before{};

    void SetUp() override {
        ASSERT_EQ(pgxp_set_enabled(1), 1);
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
        pgxp_get_stats(&before);
    }
    void TearDown() override {
        while (pgxp_test_suppress_depth() > 0)
            pgxp_suppress_end();
        pgxp_set_enabled(0);
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
    }
    PGXPStats delta() {
        PGXPStats now;
        pgxp_get_stats(&now);
        const uint64_t* a = &now.lookups;
        const uint64_t* b = &before.lookups;
        PGXPStats d;
        uint64_t* o = &d.lookups;
        for (int i = 0; i < 10; ++i)
            o[i] = a[i] - b[i];
        return d;
    }
    int query(uint32_t address, uint32_t word, int sx, int sy, int32_t* x, int32_t* y) {
        int16_t z = 0;
        return pgxp_get_precise_vertex(address, word, sx, sy, x, y, &z);
    }
    // The GTE produced (kX, kY) and SWC2 stored SXY2 to the address.
    void produce_and_store(uint32_t address) {
        pgxp_gte_push_sxy(kX, kY, 0x100, kPacked);
        psx_pgxp_cop2(&cpu, swc2(14), kPacked, address);
    }
};

TEST_F(PgxpTest, PushStoreAndQueryWithTolerance) {
    produce_and_store(kRam);
    int32_t x = 0, y = 0;
    pgxp_set_tolerance(1.0f);
    EXPECT_EQ(query(kRam, kPacked, 5, 3, &x, &y), 2);
    EXPECT_EQ(x, kX);
    EXPECT_EQ(y, kY);
    pgxp_set_tolerance(0.5f); // y's fraction is 0.996
    EXPECT_EQ(query(kRam, kPacked, 5, 3, &x, &y), 0);
    EXPECT_EQ(x, 5 << 16);
    EXPECT_EQ(y, 3 << 16);
    PGXPStats d = delta();
    EXPECT_EQ(d.produced, 1u);
    EXPECT_EQ(d.lookups, 2u);
    EXPECT_EQ(d.dataflow_hit, 1u);
    EXPECT_EQ(d.w_valid, 1u);
    EXPECT_EQ(d.tolerance_reject, 1u);
    EXPECT_EQ(d.native, 1u);
    pgxp_set_tolerance(-1.0f); // negative: every fraction is accepted
    EXPECT_EQ(query(kRam, kPacked, 5, 3, &x, &y), 2);
}

TEST_F(PgxpTest, AddressAliasesAndScratchpadShareShadows) {
    produce_and_store(0xA0010000); // KSEG1 alias of kRam
    int32_t x, y;
    pgxp_set_tolerance(1.0f);
    EXPECT_EQ(query(kRam, kPacked, 5, 3, &x, &y), 2);
    EXPECT_EQ(query(0x00210000, kPacked, 5, 3, &x, &y), 2); // a RAM mirror
    produce_and_store(kScratch);
    EXPECT_EQ(query(kScratch, kPacked, 5, 3, &x, &y), 2);
    produce_and_store(0x1F801810); // I/O has no shadow
    EXPECT_EQ(query(0x1F801810, kPacked, 5, 3, &x, &y), 0);
}

TEST_F(PgxpTest, HalfwordStoreOfAnotherValueInvalidatesItsHalf) {
    produce_and_store(kRam);
    psx_pgxp_store(&cpu, sh(0), kRam, 0x0007); // low half now 7
    int32_t x, y;
    pgxp_set_tolerance(1.0f);
    EXPECT_EQ(query(kRam, (3u << 16) | 7, 7, 3, &x, &y), 0);
    PGXPStats d = delta();
    EXPECT_EQ(d.value_mismatch, 1u);
    uint16_t z;
    EXPECT_EQ(pgxp_load_precise_word(kRam, (3u << 16) | 7, &x, &y, &z), 0);
}

TEST_F(PgxpTest, ValuesFollowRegistersAndLoads) {
    pgxp_gte_push_sxy(kX, kY, 0x100, kPacked);
    psx_pgxp_cop2(&cpu, mfc2(8, 14), kPacked, 0);   // t0 = SXY2
    psx_pgxp_store(&cpu, sw(8), kRam + 4, kPacked); // sw t0
    psx_pgxp_load(&cpu, lw(9), kRam + 4, kPacked);  // lw t1
    psx_pgxp_cop2(&cpu, mtc2(9, 12), kPacked, 0);   // SXY0 = t1
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_get_gte_sxy(0, &x, &y), 1);
    EXPECT_EQ(x, kX);
    EXPECT_EQ(y, kY);
    psx_pgxp_cop2(&cpu, swc2(12), kPacked, kRam + 8); // swc2 SXY0
    psx_pgxp_cop2(&cpu, lwc2(13), kPacked, kRam + 8); // lwc2 SXY1
    ASSERT_EQ(pgxp_get_gte_sxy(1, &x, &y), 1);
    EXPECT_EQ(x, kX);
    // A halfword load of the high half keeps y as its precise x.
    psx_pgxp_load(&cpu, lh(10), kRam + 6, 3);
    uint16_t z;
    psx_pgxp_store(&cpu, sh(10), kRam + 12, 3); // ... and stores it into a low half
    EXPECT_EQ(pgxp_load_precise_word(kRam + 12, 3, &x, &y, &z), 0); // y half unknown
}

TEST_F(PgxpTest, LoadPreciseWordNeedsEnabledLiveMatchingWord) {
    produce_and_store(kRam);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_load_precise_word(kRam, kPacked, &x, &y, &z), 1);
    EXPECT_EQ(z, 0x100);
    EXPECT_EQ(gte_precision_load_word(kRam, kPacked, &x, &y, &z), 1);
    EXPECT_EQ(pgxp_load_precise_word(kRam, kPacked + 1, &x, &y, &z), 0);
    pgxp_gte_push_sxy(kX, kY, 0, kPacked); // no depth: valid but answers 0
    psx_pgxp_cop2(&cpu, swc2(14), kPacked, kRam);
    x = 0;
    EXPECT_EQ(pgxp_load_precise_word(kRam, kPacked, &x, &y, &z), 0);
    EXPECT_EQ(x, kX);
    EXPECT_EQ(z, 0);
}

TEST_F(PgxpTest, InvalidationWhileSuppressedIsDeferred) {
    produce_and_store(kRam);
    const uint32_t gen = pgxp_test_generation();
    EXPECT_EQ(pgxp_suppress_begin(), 0);
    EXPECT_EQ(pgxp_test_active(), 0);
    pgxp_suppress_begin();
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), gen);
    EXPECT_EQ(pgxp_suppress_end(), 1); // back to active
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(pgxp_suppress_end(), 0); // unbalanced: nothing
    uint16_t z;
    int32_t x, y;
    EXPECT_EQ(pgxp_load_precise_word(kRam, kPacked, &x, &y, &z), 0); // stale now
}

// While suppressed the GTE pushes nothing and the instruction hooks do nothing; a push the GTE
// does make is taken and counted whatever the gate, since the GTE tests the gate itself.
TEST_F(PgxpTest, HooksDoNothingWhileSuppressedAndTheGteAloneGatesItsPushes) {
    CPUState g{};
    gte_write_ctrl(&g, 0, 0x1000);
    gte_write_ctrl(&g, 2, 0x1000);
    gte_write_ctrl(&g, 4, 0x1000);
    gte_write_ctrl(&g, 26, 0x100);
    gte_write_data(&g, 1, 0x100);
    pgxp_suppress_begin();
    gte_execute(&g, 0x80001); // RTPS
    psx_pgxp_cop2(&cpu, swc2(14), kPacked, kRam);
    pgxp_gte_reg_written(14, 0);
    EXPECT_EQ(delta().produced, 0u);
    uint16_t z;
    int32_t x, y;
    EXPECT_EQ(pgxp_load_precise_word(kRam, kPacked, &x, &y, &z), 0);

    pgxp_gte_push_sxy(kX, kY, 0x100, kPacked);
    EXPECT_EQ(delta().produced, 1u);
    uint32_t word = 0;
    int16_t depth = 0;
    int valid = 0;
    pgxp_test_get_gte_sxy(2, &word, &x, &y, &depth, &valid);
    EXPECT_EQ(word, kPacked);
    EXPECT_EQ(x, kX);
    EXPECT_EQ(y, kY);
    EXPECT_EQ(valid, 1);
    pgxp_suppress_end();
    gte_execute(&g, 0x80001); // active again: the GTE pushes
    EXPECT_EQ(delta().produced, 2u);
}

TEST_F(PgxpTest, GenerationWrapClearsEveryTable) {
    produce_and_store(kRam);
    pgxp_test_set_generation(0xFFFFFFFF);
    pgxp_test_seed_gte_sxy(2, kPacked, kX, kY, 0x100, 1);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    uint32_t word = 1;
    int valid = 1;
    pgxp_test_get_gte_sxy(2, &word, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(word, 0u); // zeroed, not merely stale
    EXPECT_EQ(valid, 0);
}

TEST_F(PgxpTest, CpuModeAddKeepsPrecisionOnlyWithoutCarry) {
    pgxp_set_cpu_mode(1);
    pgxp_test_seed_gte_sxy(2, 0x00030010, 0x00108000, 0x00034000, 0, 1);
    psx_pgxp_cop2(&cpu, mfc2(8, 14), 0x00030010, 0);
    psx_pgxp_alu(&cpu, addiu(9, 8, 8), 0x00030018, 0x00030010, 8);
    psx_pgxp_store(&cpu, sw(9), kRam, 0x00030018);
    int32_t x = 0, y = 0;
    uint16_t z;
    pgxp_load_precise_word(kRam, 0x00030018, &x, &y, &z);
    EXPECT_EQ(x, 0x00108000 + 8 * 65536);
    EXPECT_EQ(y, 0x00034000);

    pgxp_test_seed_gte_sxy(2, 0x0003FFFC, 0x7FFC8000, 0x00034000, 0, 1);
    psx_pgxp_cop2(&cpu, mfc2(8, 14), 0x0003FFFC, 0);
    psx_pgxp_alu(&cpu, addiu(9, 8, 8), 0x00040004, 0x0003FFFC, 8); // the low half carries
    psx_pgxp_store(&cpu, sw(9), kRam, 0x00040004);
    x = 0;
    EXPECT_EQ(pgxp_load_precise_word(kRam, 0x00040004, &x, &y, &z), 0);
    EXPECT_EQ(x, 0);
}

TEST_F(PgxpTest, CpuModeJoinsHalvesWithShiftAndOr) {
    pgxp_set_cpu_mode(1);
    // t0 carries a precise x in its low half; SLL by 16 moves it into y, OR joins a new x.
    pgxp_test_seed_gte_sxy(0, 0x00000007, 0x00078000, 0, 0, 1);
    pgxp_test_seed_gte_sxy(1, 0x00000002, 0x00024000, 0, 0, 1);
    psx_pgxp_cop2(&cpu, mfc2(8, 12), 0x7, 0);
    psx_pgxp_cop2(&cpu, mfc2(10, 13), 0x2, 0);
    psx_pgxp_alu(&cpu, mips_r_type(MIPS_FN_SLL, 0, 8, 9, 16), 0x00070000, 0x7,
                 16); // sll t1, t0, 16
    psx_pgxp_alu(&cpu, mips_r_type(MIPS_FN_OR, 9, 10, 11, 0), 0x00070002, 0x00070000,
                 2); // or t3, t1, t2
    psx_pgxp_store(&cpu, sw(11), kRam, 0x00070002);
    int32_t x = 0, y = 0;
    uint16_t z;
    pgxp_load_precise_word(kRam, 0x00070002, &x, &y, &z);
    EXPECT_EQ(x, 0x00024000);
    EXPECT_EQ(y, 0x00078000);
    // Without CPU mode the same sequence keeps nothing.
    pgxp_set_cpu_mode(0);
    psx_pgxp_alu(&cpu, mips_r_type(MIPS_FN_SLL, 0, 8, 9, 16), 0x00070000, 0x7, 16);
    psx_pgxp_alu(&cpu, mips_r_type(MIPS_FN_OR, 9, 10, 11, 0), 0x00070002, 0x00070000, 2);
    psx_pgxp_store(&cpu, sw(11), kRam, 0x00070002);
    EXPECT_EQ(pgxp_load_precise_word(kRam, 0x00070002, &x, &y, &z), 0);
}

TEST_F(PgxpTest, ByteAndPartialStores) {
    produce_and_store(kRam);
    psx_pgxp_store(&cpu, sb(0), kRam + 2, 0x09); // a byte of the y half
    int32_t x, y;
    EXPECT_EQ(query(kRam, 0x00090005, 5, 9, &x, &y), 0);
    EXPECT_EQ(delta().value_mismatch, 1u);
    produce_and_store(kRam);
    psx_pgxp_store(&cpu, at_sp(MIPS_OP_SWL, 8), kRam, 0); // stale
    uint16_t z;
    EXPECT_EQ(pgxp_load_precise_word(kRam, kPacked, &x, &y, &z), 0);
}

TEST_F(PgxpTest, GeometryCacheAnswersWhenNoShadowDoes) {
    gte_geometry_correction_set(1);
    CPUState g{};
    gte_write_ctrl(&g, 0, 0x1000);
    gte_write_ctrl(&g, 2, 0x1000);
    gte_write_ctrl(&g, 4, 0x1000);
    gte_write_ctrl(&g, 26, 0x100);
    gte_write_ctrl(&g, 24, 0x00058000); // OFX 5.5
    gte_write_ctrl(&g, 25, 0x00030400); // OFY 3.015
    gte_write_data(&g, 1, 0x100);
    gte_execute(&g, 0x80001);
    int32_t x = 0, y = 0;
    EXPECT_EQ(query(0xFFFFFFFF, kPacked, 5, 3, &x, &y), 1);
    EXPECT_EQ(x, 0x00058000);
    EXPECT_EQ(y, 0x00030400);
    EXPECT_EQ(query(0xFFFFFFFF, kPacked, 6, 3, &x, &y), 0); // integer part differs
    PGXPStats d = delta();
    EXPECT_EQ(d.fallback_hit, 1u);
    EXPECT_EQ(d.trunc_reject, 1u);
    EXPECT_EQ(d.produced, 1u); // the same RTPS also pushed its shadow
    gte_geometry_correction_set(0);
}

TEST_F(PgxpTest, SxyWritesResetTheirShadowsUnlessSandboxed) {
    CPUState g{};
    pgxp_test_seed_gte_sxy(0, 1, kX, kY, 0, 1);
    gte_write_data(&g, 12, 0x00010001);
    int valid = 1;
    pgxp_test_get_gte_sxy(0, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
    pgxp_test_seed_gte_sxy(2, 1, kX, kY, 0, 1);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    gte_write_data(&g, 15, 0x00020002);
    gte_replay_side_effects_end();
    pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 1);
}

TEST_F(PgxpTest, PreciseNclipNeedsTheWidescreenSwitch) {
    // With the widescreen layer off, NCLIP uses the integer FIFO even when shadows are precise.
    CPUState g{};
    gte_write_data(&g, 12, 0);
    gte_write_data(&g, 13, 10);
    gte_write_data(&g, 14, 10u << 16);
    pgxp_test_seed_gte_sxy(0, 0, 0, 0, 0, 1);
    pgxp_test_seed_gte_sxy(1, 10, 20 << 16, 0, 0, 1);
    pgxp_test_seed_gte_sxy(2, 10u << 16, 0, 20 << 16, 0, 1);
    gte_execute(&g, 0x06);
    EXPECT_EQ(gte_read_data(&g, 24), 100u);
}

TEST(PgxpHooksTable, HoldsTheHooksInOrder) {
    EXPECT_EQ(pgxp_hooks_table.load, &psx_pgxp_load);
    EXPECT_EQ(pgxp_hooks_table.store, &psx_pgxp_store);
    EXPECT_EQ(pgxp_hooks_table.alu, &psx_pgxp_alu);
    EXPECT_EQ(pgxp_hooks_table.muldiv, &psx_pgxp_muldiv);
    EXPECT_EQ(pgxp_hooks_table.cop2, &psx_pgxp_cop2);
}

} // namespace
