// Generated code makes the steps of a run of plain instructions in one call; whatever the
// load-delay record and the clock hold, the merged call must leave exactly what the same steps
// made one by one leave, and fall back to them whenever it cannot.
#include "core/cpu/load_delay.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"

namespace {

struct Record {
    uint8_t credit[33];
    uint8_t absorb, last, pending, pending_credit;
    uint64_t clock;
    uint32_t batch, limit, counter;
};

Record seen(const CPUState& cpu, uint32_t counter) {
    Record r{};
    std::memcpy(r.credit, cpu.ld_credit, sizeof r.credit);
    r.absorb = cpu.ld_absorb_reg;
    r.last = cpu.ld_last_reg;
    r.pending = cpu.ld_pending_reg;
    r.pending_credit = cpu.ld_pending_credit;
    r.clock = psx_cycle_count;
    r.batch = g_psx_cyc_batch;
    r.limit = g_psx_cyc_batch_limit;
    r.counter = counter;
    return r;
}

bool same(const Record& a, const Record& b) {
    return std::memcmp(a.credit, b.credit, sizeof a.credit) == 0 && a.absorb == b.absorb &&
           a.last == b.last && a.pending == b.pending && a.pending_credit == b.pending_credit &&
           a.clock == b.clock && a.batch == b.batch && a.limit == b.limit && a.counter == b.counter;
}

// A small deterministic generator, so a failure names a seed that reproduces it.
struct Lcg {
    uint32_t s;
    uint32_t next(uint32_t bound) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % bound;
    }
};

// The hint the generator gives: after a load into reg, how many of steps 2..k absorb into its
// credit before one reads it.
uint32_t span_of(const uint32_t* masks, uint32_t k, uint32_t reg) {
    for (uint32_t j = 1; j < k; ++j)
        if (reg < 32 && ((masks[j] & ~1u) >> reg & 1)) return j;
    return k - 1;
}

// The clock modes the merged call must either merge in exactly or leave to the single steps.
enum class Mode { kBody, kBodyNearWrap, kOutsideBody, kNativeCounter, kConservative };

struct MergedOutcome {
    int merged;
};

// Runs k steps on a copy of the record both ways and compares.
MergedOutcome run_case(uint32_t seed, Mode mode) {
    Lcg g{seed};
    CPUState start{};
    // Few registers, so masks, credits, the absorbing and the pending register collide often.
    const uint32_t regs[] = {0, 1, 2, 3, 4, 5};
    for (uint8_t& c : start.ld_credit)
        c = static_cast<uint8_t>(g.next(3) == 0 ? g.next(7) : 0);
    start.ld_absorb_reg = static_cast<uint8_t>(regs[g.next(6)]);
    start.ld_pending_reg = static_cast<uint8_t>(g.next(2) ? PSX_LD_NO_REG : regs[g.next(6)]);
    start.ld_pending_credit = static_cast<uint8_t>(g.next(7));
    start.ld_last_reg = static_cast<uint8_t>(g.next(2) ? PSX_LD_NO_REG : regs[g.next(6)]);
    const uint32_t k = 2 + g.next(5);
    uint32_t masks[6] = {};
    for (uint32_t j = 0; j < k; ++j)
        for (int n = g.next(3); n > 0; --n)
            masks[j] |= 1u << regs[g.next(6)];
    uint32_t lead = 0, rest = 0;
    for (uint32_t j = 1; j < k; ++j) {
        if (j + 1 < k) lead |= masks[j] & ~1u;
        rest |= masks[j] & ~1u;
    }
    // As the generator does: a run right after a load names its destination, others none.
    const uint32_t reg = g.next(2) ? start.ld_pending_reg : 0x100u;
    const uint32_t span = span_of(masks, k, reg);

    Record after[2];
    int merged = 0;
    for (int form = 0; form < 2; ++form) {
        psx_machine_reset();
        psx_devices_service_to_now();
        uint32_t counter = 7;
        g_psx_cyc_bb_defer = mode == Mode::kOutsideBody ? 0 : 1;
        g_psx_cyc_batch = mode == Mode::kBodyNearWrap ? 0xFFFFFFFEu : 3;
        g_psx_cyc_batch_limit = 20;
        g_psx_cyc_local_acc = mode == Mode::kNativeCounter ? &counter : nullptr;
        g_event_step_conservative = mode == Mode::kConservative;
        CPUState cpu = start;
        if (form == 0) {
            for (uint32_t j = 0; j < k; ++j)
                psx_cyc_step(&cpu, masks[j]);
        } else if (psx_cyc_steps(&cpu, k, masks[0], lead, rest, reg, span)) {
            merged = 1;
        } else {
            for (uint32_t j = 1; j < k; ++j)
                psx_cyc_step(&cpu, masks[j]);
        }
        after[form] = seen(cpu, counter);
        g_psx_cyc_local_acc = nullptr;
        g_psx_cyc_bb_defer = 0;
    }
    EXPECT_TRUE(same(after[0], after[1])) << "seed " << seed << " mode " << int(mode);
    return {merged};
}

class MergedStepsTest : public ::testing::Test {
  protected:
    void SetUp() override { psx_machine_reset(); }
    void TearDown() override { psx_machine_reset(); }
};

TEST_F(MergedStepsTest, MergedStepsLeaveWhatSingleStepsLeaveInEveryState) {
    int merged = 0;
    for (uint32_t seed = 1; seed <= 4000; ++seed)
        merged += run_case(seed, Mode::kBody).merged;
    EXPECT_GT(merged, 3000) << "inside a body nearly every run merges";
}

TEST_F(MergedStepsTest, ClockModesThatDoNotOnlyAddToTheBatchAreLeftToSingleSteps) {
    for (Mode mode :
         {Mode::kBodyNearWrap, Mode::kOutsideBody, Mode::kNativeCounter, Mode::kConservative}) {
        // A batch about to wrap folds four billion cycles into the clock: a few runs suffice.
        const uint32_t seeds = mode == Mode::kBodyNearWrap ? 4 : 300;
        int merged = 0;
        for (uint32_t seed = 1; seed <= seeds; ++seed)
            merged += run_case(seed, mode).merged;
        EXPECT_EQ(merged, 0) << "mode " << int(mode);
    }
}

// The hand-worked case the generator meets most: a load's destination hides the next
// instructions' issue cycles until one of them reads it.
TEST_F(MergedStepsTest, LoadLatencyHidesTheIssueCyclesUntilTheDestinationIsRead) {
    psx_devices_service_to_now();
    g_psx_cyc_bb_defer = 1;
    CPUState cpu{};
    cpu.ld_last_reg = PSX_LD_NO_REG;
    cpu.ld_pending_reg = 4; // a RAM load into r4 just issued: 5 credits, absorbing from r0
    cpu.ld_pending_credit = 5;
    // addiu r3 / addu r2,r2,r5 / xor r4,r4,r2 / nop: the first pays, two hide, xor reads r4.
    const uint32_t m[] = {1u << 3, (1u << 2) | (1u << 5), (1u << 4) | (1u << 2), 0};
    ASSERT_EQ(psx_cyc_steps(&cpu, 4, m[0], m[1] | m[2], m[1] | m[2] | m[3], 4, 2), 1);
    EXPECT_EQ(g_psx_cyc_batch, 2u) << "the first step and the one after xor pay";
    EXPECT_EQ(cpu.ld_credit[4], 0) << "xor ended r4's latency";
    EXPECT_EQ(cpu.ld_absorb_reg, 4);
    EXPECT_EQ(cpu.ld_pending_reg, PSX_LD_NO_REG);
    EXPECT_EQ(cpu.ld_last_reg, PSX_LD_NO_REG);
    g_psx_cyc_bb_defer = 0;
}

} // namespace
