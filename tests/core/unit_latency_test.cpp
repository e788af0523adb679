#include "core/cpu/unit_latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "core/cpu/load_delay.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"

namespace {

class UnitLatencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_machine_reset();
        psx_devices_service_to_now();
        cpu.ld_pending_reg = PSX_LD_NO_REG;
        cpu.ld_last_reg = PSX_LD_NO_REG;
    }
    void TearDown() override { psx_machine_reset(); }
    CPUState cpu{};
};

TEST_F(UnitLatencyTest, MultiplyLatencyByOperandMagnitude) {
    struct Case {
        int32_t rs;
        uint32_t cycles;
    } cases[] = {
        {0, 7},         {0x7FF, 7},      {-0x800, 7},     {-1, 7},
        {0x800, 10},    {-0x801, 10},    {0xFFFFF, 10},   {-0x100000, 10},
        {0x100000, 14}, {-0x100001, 14}, {INT32_MAX, 14}, {INT32_MIN, 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mult_latency_s(c.rs), c.cycles) << c.rs;
        EXPECT_EQ(PSX_MULT_LATENCY_BY_TOP[psx_mult_top_wide(uint32_t(c.rs), 1)], c.cycles) << c.rs;
    }
    EXPECT_EQ(psx_mult_latency_u(0x7FF), 7u);
    EXPECT_EQ(psx_mult_latency_u(0xFFFFF800u), 14u) << "unsigned operands are not negated";
    EXPECT_EQ(PSX_MULT_LATENCY_BY_TOP[psx_mult_top_wide(0xFFFFF800u, 0)], 14u);
    // The index the generated code scans for, bit by bit, is the table's own.
    for (uint32_t bit = 0; bit < 32; ++bit)
        for (const uint32_t v : {1u << bit, (1u << bit) | 1u, ~(1u << bit)}) {
            EXPECT_EQ(psx_mult_top_wide(v, 0), psx_mult_top_u(v)) << v;
            EXPECT_EQ(psx_mult_top_wide(v, 1), psx_mult_top_s(int32_t(v))) << v;
        }
    // A held pass counts on no multiply taking longer.
    EXPECT_EQ(
        *std::max_element(std::begin(PSX_MULT_LATENCY_BY_TOP), std::end(PSX_MULT_LATENCY_BY_TOP)),
        PSX_MULT_LATENCY_MOST);
}

TEST_F(UnitLatencyTest, MoveFromHiLoWaitsForTheResult) {
    struct Case {
        uint32_t issued_ago; // cycles between MULT/DIV and MFLO
        uint32_t latency;
        uint64_t stall;
    } cases[] = {
        {0, 7, 7}, {5, 7, 2}, {6, 7, 0}, {7, 7, 0}, {20, 7, 0}, {0, PSX_DIV_LATENCY, 37},
    };
    for (const Case& c : cases) {
        SetUp();
        psx_muldiv_set(&cpu, c.latency);
        psx_advance_cycles(c.issued_ago);
        const uint64_t before = psx_get_cycle_count();
        psx_muldiv_stall(&cpu);
        EXPECT_EQ(psx_get_cycle_count() - before, c.stall) << c.issued_ago << " of " << c.latency;
        psx_muldiv_stall(&cpu);
        EXPECT_EQ(psx_get_cycle_count() - before, c.stall) << "a second read waits no more";
    }
}

TEST_F(UnitLatencyTest, CyclesStillInTheBatchOrANativeCounterHideTheWait) {
    // Charged cycles are time that passed, folded into the clock or not: MULT's latency 6,
    // three instructions charged in between, so the read waits the other 3.
    psx_cyc_charge(2); // a batch already open when the unit starts
    psx_muldiv_set(&cpu, 6);
    psx_cyc_charge(3);
    ASSERT_EQ(g_psx_cyc_batch, 5u) << "still batched, not on the clock";
    cpu.ld_absorb_reg = 9;
    cpu.ld_credit[9] = 6;
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 8u) << "2 + 6: the batch folded with the wait on top";
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(cpu.ld_credit[9], 3) << "the stall used up part of the load's latency";

    // The same through a native counter (overlay code counts its own cycles).
    uint32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    psx_gte_set(&cpu, 10);
    psx_cyc_charge(4);
    ASSERT_EQ(acc, 4u);
    const uint64_t before = psx_get_cycle_count();
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count() - before, 6u);
    g_psx_cyc_local_acc = nullptr;
}

// The console's documented cycle counts of the GTE commands. The table holds each count minus
// the command's own issue cycle; AVSZ4 is the one exception, kept at AVSZ3's 4 busy cycles where
// its documented count (6) would give 5.
TEST_F(UnitLatencyTest, GteCommandLatencyIsTheDocumentedCountLessTheIssueCycle) {
    struct Case {
        const char* name;
        uint32_t op;
        uint32_t documented_cycles;
    } cases[] = {
        {"RTPS", 0x01, 15}, {"NCLIP", 0x06, 8}, {"OP", 0x0C, 6},    {"DPCS", 0x10, 8},
        {"INTPL", 0x11, 8}, {"MVMVA", 0x12, 8}, {"NCDS", 0x13, 19}, {"CDP", 0x14, 13},
        {"NCDT", 0x16, 44}, {"NCCS", 0x1B, 17}, {"CC", 0x1C, 11},   {"NCS", 0x1E, 14},
        {"NCT", 0x20, 30},  {"SQR", 0x28, 5},   {"DPCL", 0x29, 8},  {"DPCT", 0x2A, 17},
        {"AVSZ3", 0x2D, 5}, {"RTPT", 0x30, 23}, {"GPF", 0x3D, 5},   {"GPL", 0x3E, 5},
        {"NCCT", 0x3F, 39},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_gte_cmd_latency(c.op), c.documented_cycles - 1) << c.name;
    EXPECT_EQ(psx_gte_cmd_latency(0x2E), 4u) << "AVSZ4, as AVSZ3";
}

TEST_F(UnitLatencyTest, GteCommandLatencyOfOtherCodesAndWholeCommandWords) {
    // Two codes no command is documented at still keep the GTE busy (0x00 like RTPS, 0x1A like
    // MVMVA); the rest cost nothing. Only the low six bits of a command word choose.
    struct Case {
        uint32_t command;
        uint32_t cycles;
    } cases[] = {{0x00, 14}, {0x1A, 7},       {0x02, 0},       {0x3C, 0},       {0x2F, 0},
                 {0x31, 0},  {0x4A80016, 43}, {0x4A00001, 14}, {0x4B00030, 22}, {0xFFFFFFC0, 14}};
    for (const Case& c : cases)
        EXPECT_EQ(psx_gte_cmd_latency(c.command), c.cycles) << std::hex << c.command;
}

TEST_F(UnitLatencyTest, GteWaitsForThePreviousCommandAndDelaysReads) {
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x16)); // NCDT
    const uint64_t start = psx_get_cycle_count();
    psx_gte_read(&cpu, 12); // MFC2 right after
    EXPECT_EQ(psx_get_cycle_count() - start, 43u);
    EXPECT_EQ(cpu.ld_pending_reg, 12);
    EXPECT_EQ(cpu.ld_pending_credit, 43);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(cpu.ld_credit[12], 43);
    psx_cyc_batch_flush(); // waits count from the clock alone

    psx_gte_set(&cpu, 22); // RTPT
    psx_advance_cycles(10);
    const uint64_t t = psx_get_cycle_count();
    psx_gte_set(&cpu, 14); // a command while RTPT is still busy
    EXPECT_EQ(psx_get_cycle_count() - t, 12u);
    EXPECT_EQ(cpu.gte_ready_cycle, psx_cycle_count + 14);
    psx_advance_cycles(20);
    psx_gte_read(&cpu, 3);
    EXPECT_EQ(cpu.ld_pending_credit, 0) << "no wait, no credit";
    psx_gte_set(&cpu, 4);
    const uint64_t u = psx_get_cycle_count();
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count() - u, 4u);
}

} // namespace
