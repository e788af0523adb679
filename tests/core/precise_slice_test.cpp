// The precise slice: when a block is run here instead of natively, and how it runs: one
// instruction at a time, calls as plain jumps, an interrupt taken at the exact instruction.
#include "irq_fixture.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/interp_exec.h"
#include "core/cpu/precise_slice.h"
#include "core/timers.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Well above the kernel area, in RAM, so test code placed here marks no kernel page dirty.
constexpr uint32_t kSliceBlock = 0x80100000u;

// Arguments follow assembly order, destination first. The cast to 16 bits keeps a negative
// immediate from spreading its sign over the register and opcode fields.
uint32_t addiu(uint32_t t, uint32_t s, int16_t imm) {
    return (0x09u << 26) | (s << 21) | (t << 16) | uint16_t(imm);
}
// The instruction holds a word index and takes its top four address bits from the code around it,
// so the target must share them with the block. 0x80100100 encodes as 0x0C040040.
uint32_t jal(uint32_t target) {
    return (0x03u << 26) | ((target >> 2) & 0x3FFFFFF);
}
// `jr`: opcode 0 with function 8, so register 31 gives 0x03E00008. The word after it is a delay
// slot and still runs, which is why blocks end in a 0, a nop.
uint32_t jump_register(uint32_t s) {
    return (s << 21) | 0x08u;
}

// Switches the slice on with default tuning and no interrupt deliverable, so a case sees a slice
// only for the reason it sets up itself.
class PreciseSliceTest : public IrqTest {
  protected:
    void SetUp() override {
        IrqTest::SetUp();
        psx_precise_slice_set_enabled(1);
        psx_precise_mode_set(0);
        unset_tuning();
        cpu.cop0[PSX_COP0_SR] = 0; // nothing deliverable unless a case says so
    }
    void TearDown() override {
        psx_precise_slice_set_enabled(0);
        unset_tuning();
        IrqTest::TearDown();
    }
    // The two variables are remembered twice, in the environment cache and in the slice's own
    // tuning. Both copies must go, or the next case would run with this one's settings.
    static void unset_tuning() {
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        psx_env_reset_cache();
        psx_precise_slice_reset_tuning();
    }
    // Starts from a clean state, so null means unset. That differs from an empty string, which is
    // set and has its own row in the table below.
    static void tune(const char* always, const char* margin) {
        unset_tuning();
        if (always) setenv("PSX_PRECISE_ALWAYS", always, 1);
        if (margin) setenv("PSX_PRECISE_MARGIN", margin, 1);
        psx_env_reset_cache();
    }
    // Root counter 0 interrupts `cycles` from now (enabled in I_MASK).
    static void event_in(uint32_t cycles) {
        // The target is in place before the mode lets it interrupt, and the count is zeroed last,
        // so the full distance is still ahead. The target register has 16 bits, so keep `cycles`
        // between 1 and 0xFFFF. The mask is replaced, not extended: no other source can interrupt.
        psx_write_word(PSX_TIMERS_BASE + 0x08, cycles);
        psx_write_word(PSX_TIMERS_BASE + 0x04, PSX_TIMER_MODE_IRQ_ON_TARGET);
        psx_write_word(PSX_TIMERS_BASE + 0x00, 0);
        i_mask = 1u << PSX_IRQ_TIMER0;
    }
    void put_block(std::initializer_list<uint32_t> words) {
        uint32_t at = kSliceBlock;
        for (uint32_t w : words) {
            psx_write_word(at, w);
            at += 4;
        }
    }
};

struct Decision {
    const char* name;
    uint32_t block_cycles;
    const char* margin; // PSX_PRECISE_MARGIN, null for unset
    const char* always; // PSX_PRECISE_ALWAYS, null for unset
    // Non-zero asks for the slice whatever the cost; it does not override the enable switch or the
    // rule against nesting.
    int force;
    int expected;
};

class SliceDecisionTest : public PreciseSliceTest, public testing::WithParamInterface<Decision> {};

// The next event is 1,000 cycles away.
TEST_P(SliceDecisionTest, SlicesWhenTheBlockReachesTheNextEvent) {
    // Points at the live counters, which are not cleared between cases, so tests compare
    // differences.
    const PreciseSliceStats* const sl = psx_precise_slice_stats();
    const Decision& d = GetParam();
    tune(d.always, d.margin);
    put_block({addiu(kT0, 0, 7), jump_register(kRa), 0});
    cpu.gpr[kRa] = 0x80000F00u;
    event_in(1000);
    // The table is built around exactly 1,000 cycles; if the distance were off by one, its
    // boundary rows would prove nothing.
    ASSERT_EQ(cycles_to_next_event(), 1000u);
    const CPUState before = cpu;
    const uint64_t fired = sl->fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, d.block_cycles, d.force), d.expected);
    EXPECT_EQ(sl->fired - fired, uint64_t(d.expected));
    if (d.expected) {
        EXPECT_EQ(cpu.pc, 0x80000F00u) << "the block ran to its jump";
        EXPECT_EQ(cpu.gpr[kT0], 7u);
    } else {
        EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0) << "nothing ran";
    }
}

// A block is sliced when cost plus margin reaches the distance: 990 + 10 = 1000 slices, 989 + 10 =
// 999 does not. A margin of -5 counts as 0, so 1000 still slices. 0xFFFFFFFF + 10 would wrap to 9
// and look short; the sum has to stick at the maximum.
INSTANTIATE_TEST_SUITE_P(
    Boundary, SliceDecisionTest,
    testing::Values(Decision{"CostEqualsDistance", 1000, nullptr, nullptr, 0, 1},
                    Decision{"OneCycleOfHeadroom", 999, nullptr, nullptr, 0, 0},
                    Decision{"CostPlusMarginEqualsDistance", 990, "10", nullptr, 0, 1},
                    Decision{"CostPlusMarginOneShort", 989, "10", nullptr, 0, 0},
                    Decision{"NegativeMarginIsZero", 999, "-5", nullptr, 0, 0},
                    Decision{"NegativeMarginAtDistance", 1000, "-5", nullptr, 0, 1},
                    Decision{"EmptyMarginIsZero", 999, "", nullptr, 0, 0},
                    Decision{"ReachSaturates", 0xFFFFFFFFu, "10", nullptr, 0, 1},
                    Decision{"AlwaysSwitch", 0, nullptr, "1", 0, 1},
                    Decision{"AlwaysSwitchNotOne", 0, nullptr, "0", 0, 0},
                    Decision{"Forced", 0, nullptr, nullptr, 1, 1}),
    [](const testing::TestParamInfo<Decision>& info) { return std::string(info.param.name); });

// Both calls are forced, so the cost cannot be what declines them: first the switch is off, then
// the mode says a slice is already running.
TEST_F(PreciseSliceTest, DeclinesWhenOffOrNested) {
    put_block({addiu(kT0, 0, 7), jump_register(kRa), 0});
    psx_precise_slice_set_enabled(0);
    EXPECT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 1), 0);
    psx_precise_slice_set_enabled(1);
    psx_precise_mode_set(1);
    EXPECT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 1), 0) << "a slice never nests";
    psx_precise_mode_set(0);
    EXPECT_EQ(cpu.gpr[kT0], 0u);
}

TEST_F(PreciseSliceTest, CallBecomesAJumpAndEndsTheSlice) {
    const PreciseSliceStats* const sl = psx_precise_slice_stats();
    put_block({addiu(kT0, 0, 5), addiu(kT1, kT0, 2), jal(0x80100100u), addiu(kT0, kT0, 1)});
    psx_write_word(0x80100100u, addiu(kT1, 0, 99)); // the callee does not run in the slice
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 1), 1);
    EXPECT_EQ(cpu.pc, 0x80100100u);
    // The `jal` sits at offset 8 and links to the instruction after its delay slot, 8 + 8 = 16.
    EXPECT_EQ(cpu.gpr[kRa], kSliceBlock + 16) << "the link is written";
    EXPECT_EQ(cpu.gpr[kT0], 6u) << "the delay slot ran";
    EXPECT_EQ(cpu.gpr[kT1], 7u);
    EXPECT_EQ(sl->exit_reason, uint32_t(PSX_SLICE_EXIT_TRANSFER));
    // Two additions and the jump make three steps; the delay slot is counted with its jump.
    EXPECT_EQ(sl->exit_iter, 3u);
    EXPECT_EQ(sl->exit_want, 1u);
    EXPECT_EQ(sl->exit_dispatchable, 1u);
    EXPECT_EQ(sl->exit_pc, 0x80100100u);
    EXPECT_EQ(sl->last_first_insn, addiu(kT0, 0, 5));
    EXPECT_EQ(psx_precise_mode(), 0) << "restored";
}

// The slice stops in front of what it cannot run and leaves `pc` on it, with all earlier results
// in place. The third word would set the register to 6, so 5 shows that it was not reached.
TEST_F(PreciseSliceTest, UnsupportedInstructionLeavesItsAddress) {
    const PreciseSliceStats* const sl = psx_precise_slice_stats();
    put_block({addiu(kT0, 0, 5), 0x00000001u /* SPECIAL funct 1 */, addiu(kT0, 0, 6)});
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 1), 1);
    EXPECT_EQ(cpu.pc, kSliceBlock + 4);
    EXPECT_EQ(cpu.gpr[kT0], 5u);
    EXPECT_EQ(sl->exit_reason, uint32_t(PSX_SLICE_EXIT_UNSUPPORTED));
    EXPECT_EQ(sl->exit_want, 0u);
    EXPECT_EQ(interp_exec_state()->unsupported_seen, 0) << "the flag is cleared";
}

// Every instruction costs one cycle here, so an event d cycles ahead falls due at the end of the
// d-th instruction, and the interrupt is taken right after it.
TEST_F(PreciseSliceTest, InterruptIsTakenAtTheExactInstruction) {
    const PreciseSliceStats* const sl = psx_precise_slice_stats();
    for (uint32_t d : {1u, 3u, 8u, 15u}) {
        SCOPED_TRACE(d);
        // Twenty additions keep even the 15-cycle event inside straight code. A missed interrupt
        // would show as a count of 20.
        for (uint32_t i = 0; i < 20; ++i)
            psx_write_word(kSliceBlock + 4 * i, addiu(kT0, kT0, 1));
        psx_write_word(kSliceBlock + 80, jump_register(kRa));
        psx_write_word(kSliceBlock + 84, 0);
        cpu.gpr[kT0] = 0;
        // Bit 0 enables interrupts and bit 10 unmasks the hardware line; without both, the timer
        // would stay pending and never be taken.
        cpu.cop0[PSX_COP0_SR] = 0x401;
        irqfix::g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
        irqfix::g_seen = irqfix::HandlerSeen{};
        psx_exception_set_cooldown_until(0); // the previous case's handler left one
        // Started last, so none of the set-up above lies between the start of the count and the
        // block.
        event_in(d);
        const uint64_t taken = sl->irq_taken;
        ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 1), 1);
        EXPECT_EQ(irqfix::g_seen.entries, 1);
        // For d = 3, three additions have finished and the return address is 0x8010000C, the
        // fourth instruction, which has not yet run.
        EXPECT_EQ(irqfix::g_seen.epc, kSliceBlock + 4 * d);
        EXPECT_EQ(cpu.gpr[kT0], d);
        EXPECT_EQ(cpu.pc, kSliceBlock + 4 * d) << "the handler returned to the next instruction";
        EXPECT_EQ(sl->last_committed, kSliceBlock + 4 * d);
        EXPECT_EQ(sl->irq_taken - taken, 1u);
        EXPECT_EQ(sl->exit_reason, uint32_t(PSX_SLICE_EXIT_TRANSFER));
        EXPECT_EQ(sl->exit_want, 1u);
        // The timer is silenced before its status bit is cleared; the other way round it could
        // raise the bit again before the next round.
        psx_write_word(PSX_TIMERS_BASE + 0x04, 0);
        psx_write_word(0x1F801070u, 0); // acknowledge whatever is left
    }
}

TEST_F(PreciseSliceTest, InterruptPendingAtEntryIsTakenBeforeTheFirstInstruction) {
    const PreciseSliceStats* const sl = psx_precise_slice_stats();
    put_block({addiu(kT0, 0, 5), jump_register(kRa), 0});
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1u << PSX_IRQ_TIMER0;
    irqfix::g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    psx_irq_raise(PSX_IRQ_TIMER0, 0);
    const uint64_t at_entry = sl->entry_deliverable;
    // Cost 0, no force and no timer event: the deliverable interrupt is the only thing that can
    // cause this slice. The result is 1 although no instruction of the block has run, because the
    // interrupt was handled and `pc` set.
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 0), 1) << "sliced: deliverable at entry";
    EXPECT_EQ(sl->entry_deliverable - at_entry, 1u);
    EXPECT_EQ(irqfix::g_seen.entries, 1);
    EXPECT_EQ(irqfix::g_seen.epc, kSliceBlock);
    EXPECT_EQ(cpu.pc, kSliceBlock);
    EXPECT_EQ(cpu.gpr[kT0], 0u) << "nothing ran before the interrupt";
    EXPECT_EQ(sl->exit_iter, 0u);
    EXPECT_EQ(sl->last_committed, kSliceBlock);
}

TEST_F(PreciseSliceTest, StraightCodeStopsAtTheCap) {
    const PreciseSliceStats* const sl = psx_precise_slice_stats();
    // One addition more than the cap, so a slice that ran one too far would show in the register.
    // `pc` is left on that extra instruction, where execution can carry on.
    for (uint32_t i = 0; i <= PSX_SLICE_MAX_INSNS; ++i)
        psx_write_word(kSliceBlock + 4 * i, addiu(kT0, kT0, 1));
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceBlock, 0, 1), 1);
    EXPECT_EQ(cpu.gpr[kT0], uint32_t(PSX_SLICE_MAX_INSNS));
    EXPECT_EQ(cpu.pc, kSliceBlock + 4 * PSX_SLICE_MAX_INSNS);
    EXPECT_EQ(sl->exit_reason, uint32_t(PSX_SLICE_EXIT_CAP));
    EXPECT_EQ(sl->exit_iter, uint32_t(PSX_SLICE_MAX_INSNS));
}

} // namespace
