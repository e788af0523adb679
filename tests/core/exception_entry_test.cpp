/*
 * Exercises the runtime's interrupt delivery: when a pending line is taken, what the guest handler
 * finds on entry, and what the CPU holds once the handler leaves. A test scripts the handler
 * through g_plan, raises a line and calls a check with the address the interrupted code would
 * resume at. The handler's observations land in g_seen, and the test then compares those, the CPU,
 * the cooldown and the diagnostic counters. g_seen.entries adds up over deliveries unless a test
 * resets it, and a delivery can arm a cooldown, so a test that wants a second one must first clear
 * or outlast it.
 */
#include "irq_fixture.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/dma.h"
#include "core/cpu/generated_contract.h"
#include "core/idle_skip.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

namespace {

using irqfix::End;
using irqfix::g_plan;
using irqfix::g_seen;

constexpr uint32_t kResume = 0x80002000; // RAM: always resumable

// Gives v0, v1 and ra distinct values that differ from the 0xDEAD0000 the handler leaves in v0, so
// a restored register can be told from a clobbered one. Only the timer 0 line is unmasked; a test
// that needs another line must open it in i_mask itself. Some tests call SetUp again inside a loop
// to start each case afresh.
class ExceptionEntryTest : public IrqTest {
  protected:
    void SetUp() override {
        IrqTest::SetUp();
        cpu.gpr[kV0] = 0x1111;
        cpu.gpr[kV1] = 0x2222;
        cpu.gpr[kRa] = 0x3333;
        i_mask = 1u << PSX_IRQ_TIMER0;
    }
    void raise_timer0() { psx_irq_raise(PSX_IRQ_TIMER0, 0); }
};

TEST_F(ExceptionEntryTest, RootCounterInterruptRunsTheHandlerAndReturnsByRfe) {
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    raise_timer0();
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u) << "IP2 follows I_STAT & I_MASK";
    psx_check_interrupts_at(&cpu, kResume);

    // Stops the test here if no handler ran, because the other g_seen fields describe nothing
    // until there has been an entry.
    ASSERT_EQ(g_seen.entries, 1);
    EXPECT_FALSE(g_seen.rom);
    EXPECT_EQ(g_seen.k0, irqfix::kRamHandler) << "the vector stub's own effect";
    EXPECT_EQ(g_seen.epc, kResume);
    // Entry shifts the low six SR bits left by two, so the enable bit 0x001 becomes 0x004 while
    // the line mask 0x400 stays: 0x401 turns into 0x404.
    EXPECT_EQ(g_seen.sr, 0x404u) << "mode bits pushed: interrupts off, kernel mode";
    EXPECT_EQ(g_seen.cause & 0x7C, 0u) << "exception code 0: interrupt";
    EXPECT_EQ(g_seen.in_exception, 1);

    EXPECT_EQ(cpu.pc, kResume);
    EXPECT_EQ(cpu.gpr[kV0], 0x1111u) << "registers come back after RFE to the EPC";
    EXPECT_EQ(cpu.gpr[kV1], 0x2222u);
    EXPECT_EQ(cpu.gpr[kRa], 0x3333u);
    // RFE shifts the mode bits back right by two, so 0x404 becomes 0x401 and interrupts are open
    // again for the interrupted code.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << "RFE popped the mode bits";
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
    // The cooldown is measured from the clock as it stands after the handler has returned, not
    // from the moment of entry.
    EXPECT_EQ(psx_exception_cooldown_until(), psx_cycle_count + PSX_IRQ_COOLDOWN_ACKED);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u) << "the check's resume address is put back";

    // seq counts the entries written, so the newest one sits at seq - 1, wrapped to the ring size.
    // This needs at least one delivery to have been recorded.
    const IrqCtxEntry& e =
        psx_irqctx_log()->ring[(psx_irqctx_log()->seq - 1) % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(e.take_pc, kResume);
    EXPECT_EQ(e.real_epc, kResume);
    EXPECT_EQ(e.exit_reason, uint32_t(PSX_EXC_REASON_RFE));
    EXPECT_EQ(e.restored, 1u);
    // The log keeps both sides of the restore: the value the handler left in v0 and the saved
    // value that replaced it.
    EXPECT_EQ(e.v0_exit, 0xDEAD0000u);
    EXPECT_EQ(e.v0_saved, 0x1111u);
}

TEST_F(ExceptionEntryTest, HandlerWithNowhereToReturnComesBackThroughTheSentinel) {
    // Plants a non-zero word first, so that the zero the handler reads at the sentinel shows that
    // entry cleared it and not merely that memory was blank.
    put_words(0x48, {0x12345678});
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    raise_timer0();
    // With no resume address the EPC has to be the sentinel, an address that stands for leaving
    // the handler and not for guest code to continue. The pc of 0 afterwards reflects that there
    // is nowhere to resume.
    psx_check_interrupts(&cpu); // no resume address known at this check

    ASSERT_EQ(g_seen.entries, 1);
    EXPECT_EQ(g_seen.epc, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(g_seen.sentinel_word, 0u) << "no stale code may run at the sentinel";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[kV0], 0x1111u) << "an entry without a resume address always restores";
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(dirty_ram_stats()->sentinel_reach_traps, 0u)
        << "inside the exception the sentinel is no trap";
    const IrqCtxEntry& e =
        psx_irqctx_log()->ring[(psx_irqctx_log()->seq - 1) % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(e.exit_reason, uint32_t(PSX_EXC_REASON_NO_RESUME));
}

// The counterpart of the RFE return: the handler frame still closes and SR is still popped, but pc
// stays 0 and v0 keeps the handler's 0xDEAD0000. Registers are restored only when control really
// comes back to the interrupted code, or when the entry had no resume address at all.
TEST_F(ExceptionEntryTest, JumpToTheSentinelWithoutRfeLeavesTheFrameToo) {
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    g_plan.end = End::JumpToSentinel;
    raise_timer0();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, 1);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << "SR popped for a handler that never ran RFE";
    EXPECT_EQ(cpu.pc, 0u) << "not back at the EPC: the interrupted registers are not restored";
    EXPECT_EQ(cpu.gpr[kV0], 0xDEAD0000u);
}

TEST_F(ExceptionEntryTest, GuestLongjmpInsideTheHandlerContinuesInTheSameFrame) {
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    g_plan.end = End::RestoreEscape;
    raise_timer0();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, 2) << "the second run came from the longjmp, not a new entry";
    // Two handler runs against one counted entry show that the longjmp reused the open frame; the
    // log records the same event as one redirect. A nested entry would have counted 2 here.
    EXPECT_EQ(psx_exception_stats()->entries_total, 1u);
    EXPECT_EQ(g_seen.in_exception, 1);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.pc, kResume);
    const IrqCtxEntry& e =
        psx_irqctx_log()->ring[(psx_irqctx_log()->seq - 1) % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(e.redirects, 1u);
}

TEST_F(ExceptionEntryTest, BevSetEntersTheRomVector) {
    // Adds bit 22 (BEV) to the usual 0x401, which moves the exception vector from RAM to ROM.
    cpu.cop0[PSX_COP0_SR] = 0x400401;
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    raise_timer0();
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_EQ(g_seen.entries, 1);
    EXPECT_TRUE(g_seen.rom);
    // The RAM vector's stub leaves the handler address in k0, as the first test checks, so a k0 of
    // 0 proves that the RAM vector was bypassed.
    EXPECT_EQ(cpu.gpr[kK0], 0u) << "no vector stub ran";
}

TEST_F(ExceptionEntryTest, RomResumeAddressNeedsNativeCode) {
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    raise_timer0();
    psx_check_interrupts_at(&cpu, irqfix::kRomWithCode);
    EXPECT_EQ(g_seen.epc, irqfix::kRomWithCode);

    // Clears the record so that the EPC read below cannot be left over from the first delivery,
    // and lifts the cooldown that the first delivery may have armed, which would hold back the
    // second.
    g_seen = irqfix::HandlerSeen{};
    psx_cycles_drop_unfolded();
    psx_exception_set_cooldown_until(0);
    raise_timer0();
    psx_check_interrupts_at(&cpu, irqfix::kRomWithoutCode);
    EXPECT_EQ(g_seen.epc, PSX_EXCEPTION_SENTINEL);
}

// An unacknowledged line gets the UNACKED cooldown whichever line it is. An acknowledged one gets
// the ACKED cooldown for the timer but none for the pad line. The order of the cases matters: the
// last one leaves its line pending with a cooldown running, and the checks after the loop depend
// on that.
TEST_F(ExceptionEntryTest, CooldownFollowsWhatTheHandlerAcknowledged) {
    struct Case {
        uint32_t mask, raised, ack;
        uint64_t cooldown; // 0 = none
    } cases[] = {
        {1u << PSX_IRQ_TIMER0, 1u << PSX_IRQ_TIMER0, 1u << PSX_IRQ_TIMER0, PSX_IRQ_COOLDOWN_ACKED},
        {1u << PSX_IRQ_TIMER0, 1u << PSX_IRQ_TIMER0, 0, PSX_IRQ_COOLDOWN_UNACKED},
        {1u << PSX_IRQ_SIO_PAD, 1u << PSX_IRQ_SIO_PAD, 1u << PSX_IRQ_SIO_PAD, 0},
        {1u << PSX_IRQ_SIO_PAD, 1u << PSX_IRQ_SIO_PAD, 0, PSX_IRQ_COOLDOWN_UNACKED},
    };
    for (const Case& c : cases) {
        // Starts each case without the previous one's pending line and cooldown. It has to come
        // before i_mask is set for the case.
        interrupts_init();
        i_mask = c.mask;
        g_plan.ack_bits = c.ack;
        // Turns the one-bit mask into a line number, for example 1u << 4 into 4. The mask must not
        // be 0, for which the builtin is undefined.
        psx_irq_raise(__builtin_ctz(c.raised), 0);
        psx_check_interrupts_at(&cpu, kResume);
        const uint64_t now = psx_cycle_count;
        // No cooldown is stored as a plain 0, not as the current cycle, hence the separate branch.
        EXPECT_EQ(psx_exception_cooldown_until(), c.cooldown ? now + c.cooldown : 0)
            << "mask " << c.mask << " ack " << c.ack;
    }
    // An unacknowledged line is not delivered again before its cooldown ends.
    const int entries = g_seen.entries;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, entries);
    EXPECT_EQ(psx_irq_last_outcome(), PSX_IRQ_OUTCOME_COOLDOWN);
    // Moves the clock exactly to the end of the cooldown; delivery is allowed again at that cycle,
    // not one later.
    psx_advance_cycles(PSX_IRQ_COOLDOWN_UNACKED);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, entries + 1);
}

TEST_F(ExceptionEntryTest, ClosedSrOrMaskedLinesAreNotDelivered) {
    raise_timer0();
    // The three values close the gate in different ways: 0x400 has the line mask open but
    // interrupts disabled, 0x001 the reverse, and 0x000 has both closed.
    for (uint32_t sr : {0x400u, 0x001u, 0x000u}) {
        cpu.cop0[PSX_COP0_SR] = sr;
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(g_seen.entries, 0) << "SR " << sr;
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    }
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 0;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, 0);
    i_mask = 1u << PSX_IRQ_TIMER0;
    // Confirms that the line was pending all along, so the zero entries above come from the closed
    // gates and not from a lost request.
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1);
}

TEST_F(ExceptionEntryTest, SecondInterruptDuringTheHandlerWaitsForItsReturn) {
    ExceptionStats* const es = psx_exception_stats();
    i_mask |= 1u << PSX_IRQ_CDROM;
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    g_plan.raise_bit = PSX_IRQ_CDROM;
    raise_timer0();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, 1);
    EXPECT_EQ(es->reentry_blocks, 1u) << "the RFE's own check refused the CD-ROM line";
    EXPECT_EQ(es->nestgate_rfepend, 1u);

    // Replaces the whole plan so that the second run does not raise the CD-ROM line again, then
    // waits out the cooldown from the acknowledged timer interrupt.
    g_plan = irqfix::HandlerPlan{};
    g_plan.ack_bits = 1u << PSX_IRQ_CDROM;
    psx_advance_cycles(PSX_IRQ_COOLDOWN_ACKED);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, 2);
    EXPECT_EQ(es->cdrom_deliver_count, 1u);
}

TEST_F(ExceptionEntryTest, VerticalBlankWaitsUntilTheHandlerReturns) {
    i_mask = (1u << PSX_IRQ_TIMER0) | (1u << PSX_IRQ_VBLANK);
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    // The handler runs past the point where the vertical blank falls due. The raise must be held
    // back until after its return, and not dropped.
    g_plan.pass_vblank = true;
    raise_timer0();
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_seen.entries, 1);
    EXPECT_EQ(i_stat & 1, 0u) << "not raised while the handler ran";
    EXPECT_EQ(interrupts_vblank_raise_count(), 0u);

    // Lifts the cooldown from the timer delivery, so that the one cycle charged below is all the
    // vertical blank is waiting for.
    psx_exception_set_cooldown_until(0);
    g_plan = irqfix::HandlerPlan{};
    g_plan.ack_bits = 1;
    psx_cyc_charge(1); // the interrupted code runs on
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(interrupts_vblank_raise_count(), 1u)
        << "raised as soon as the clock moves after the handler";
    EXPECT_EQ(g_seen.entries, 2);
    EXPECT_EQ(psx_exception_stats()->vblank_deliver_count, 1u);
}

// Generated code's branch check makes the quiet case inline; in every state it must do exactly
// what the full check does: deliver what that delivers, count what that counts.
TEST_F(ExceptionEntryTest, BranchCheckOfGeneratedCodeDoesWhatTheFullCheckDoes) {
    // Runs each case twice from the same starting state, first through an explicit flush and full
    // check, then through the inline branch check, and compares everything recorded in Seen.
    ExceptionStats* const es = psx_exception_stats();
    struct Case {
        const char* what;
        uint32_t sr, soft_cause;
        bool raise;
        uint32_t batch; // cycles charged in the body before the branch
        int32_t idle_skip;
        uint32_t maintenance; // checks counted so far by the quiet case
        uint8_t in_exc;
    };
    const Case cases[] = {
        {"nothing pending", 0x401, 0, false, 12, 0, 0, 0},
        {"nothing pending, nothing charged", 0x401, 0, false, 0, 0, 0, 0},
        {"a line pending and open", 0x401, 0, true, 12, 0, 0, 0},
        {"a line pending, SR closed", 0x400, 0, true, 12, 0, 0, 0},
        {"a software interrupt", 0x101, 0x100, false, 12, 0, 0, 0},
        {"a software interrupt, IEc clear", 0x100, 0x100, false, 12, 0, 0, 0},
        {"the idle-loop skip on", 0x401, 0, false, 12, 1, 0, 0},
        {"the idle-loop skip undecided", 0x401, 0, false, 12, -1, 0, 0},
        {"the periodic polls due", 0x401, 0, false, 12, PSX_IRQ_MAINTENANCE_MASK, 0, 0},
        {"inside a handler", 0x401, 0, false, 12, 0, 0, 1},
        // The fold crosses the vertical blank: the check must see the line it raises.
        {"the fold raises the vertical blank", 0x401, 0, false, PSX_CYCLES_PER_VBLANK + 8, 0, 0, 0},
    };
    struct Seen {
        int entries;
        uint32_t pc, sr, istat, compiled_resume, last_check_pc, maintenance;
        uint64_t clock, checks, entry, fast_none, fast_sr, eval;
        uint32_t batch;
        // Compares every field, so a new field is covered as soon as both runs fill it in.
        bool operator==(const Seen&) const = default;
    };
    // Deliveries count in diagnostics no start-up clears and other tests read.
    const int32_t idle_skip_before = g_idle_skip_enabled;
    const uint64_t irq_before = es->irq_deliver_count, vblank_before = es->vblank_deliver_count,
                   cdrom_before = es->cdrom_deliver_count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen[2];
        for (int generated = 0; generated < 2; ++generated) {
            // The framework has already called SetUp once, so each round tears down before setting
            // up. The last SetUp is then matched by the framework's own TearDown.
            TearDown();
            SetUp();
            // Opens the vertical blank line as well, and has the handler acknowledge both lines,
            // so that the case whose fold crosses the blank can deliver it.
            i_mask |= 1u << PSX_IRQ_VBLANK;
            g_plan.ack_bits = (1u << PSX_IRQ_TIMER0) | (1u << PSX_IRQ_VBLANK);
            psx_devices_service_to_now();
            cpu.cop0[PSX_COP0_SR] = c.sr;
            cpu.cop0[PSX_COP0_CAUSE] |= c.soft_cause;
            if (c.raise) raise_timer0();
            psx_idle_skip_set(c.idle_skip);
            g_irq_fast_maintenance = c.maintenance;
            in_exception = c.in_exc;
            // These counters are read as differences, because their totals carry over from one run
            // to the next.
            const uint64_t entry0 = s_irq_path_entry, none0 = s_irq_path_fast_none,
                           sr0 = es->irq_path_fast_sr, eval0 = es->irq_path_eval;
            psx_gen_prologue(0x2000);
            // Set after the prologue and written directly, so both runs reach the check with the
            // same cycles still unfolded. The full check needs the flush before it; the branch
            // check has to account for the batch itself.
            g_psx_cyc_batch = c.batch;
            if (generated) {
                psx_gen_branch_check(&cpu, kResume);
            } else {
                psx_cyc_batch_flush();
                psx_check_interrupts_at(&cpu, kResume);
            }
            seen[generated] = {g_seen.entries,
                               cpu.pc,
                               cpu.cop0[PSX_COP0_SR],
                               i_stat,
                               psx_compiled_irq_resume_pc(),
                               psx_last_irq_check_pc(),
                               g_irq_fast_maintenance,
                               psx_cycle_count,
                               psx_interrupt_total_checks(),
                               s_irq_path_entry - entry0,
                               s_irq_path_fast_none - none0,
                               es->irq_path_fast_sr - sr0,
                               es->irq_path_eval - eval0,
                               g_psx_cyc_batch};
            psx_gen_epilogue();
            // Undone before the next round, so that neither TearDown nor a later test starts out
            // inside a handler.
            in_exception = 0;
            psx_idle_skip_set(idle_skip_before);
        }
        EXPECT_TRUE(seen[0] == seen[1]);
        // Repeats some fields of the comparison above, because a failure there does not show the
        // values that differ.
        EXPECT_EQ(seen[0].entries, seen[1].entries);
        EXPECT_GE(seen[0].entry, 1u) << "a delivery's handler checks again at its RFE";
        EXPECT_EQ(seen[0].fast_none, seen[1].fast_none);
        EXPECT_EQ(seen[0].maintenance, seen[1].maintenance);
    }
    es->irq_deliver_count = irq_before;
    es->vblank_deliver_count = vblank_before;
    es->cdrom_deliver_count = cdrom_before;
}

TEST_F(ExceptionEntryTest, EscapesOutsideAnExceptionDoNothingOrHalt) {
    psx_rfe_mark_escape();
    EXPECT_EQ(psx_rfe_escape_pending(), 0);
    psx_restore_state_escape(); // returns: no handler frame to go to
    // Runs in a child process, since the call ends the program. Both the exit code 1 and the
    // message on stderr have to match.
    EXPECT_EXIT(psx_exception_longjmp(), testing::ExitedWithCode(1),
                "exception escape outside a runtime-entered exception");
}

TEST_F(ExceptionEntryTest, ResumeLatchesAndCheckedAtCurrentCycle) {
    psx_check_interrupts_at(&cpu, kResume); // nothing pending: no full check
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 0);
    raise_timer0();
    cpu.cop0[PSX_COP0_SR] = 0; // pending but closed: still no full check
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
    psx_check_interrupts_at(&cpu, kResume); // a full check that delivers
    EXPECT_EQ(g_seen.entries, 1);
    // The OR turns 0x80002000 into 0xA0002000, the uncached alias of the same RAM, so the
    // comparison has to ignore the segment bits.
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume | 0xA0000000u), 1);
    EXPECT_EQ(psx_last_irq_check_pc(), kResume);
    psx_check_interrupts_dispatch_entry(&cpu, kResume); // already checked: skipped
    EXPECT_EQ(psx_interrupt_total_checks(), 2u);
    psx_devices_service_to_now(); // a deadline ahead, so that charges batch
    psx_cyc_charge(3);            // time passes, still batched
    ASSERT_NE(g_psx_cyc_batch, 0u);
    // The three cycles are still in the batch and psx_cycle_count has not taken them in yet, so
    // the answer must include the batch or it would wrongly be yes.
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 0) << "a later cycle";

    psx_irq_arm_compiled_resume_pc(0x80004002); // misaligned: ignored
    EXPECT_EQ(psx_last_irq_check_pc(), kResume);
    psx_irq_arm_compiled_resume_pc(0x80004000);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80004000u);
    psx_irq_clear_resume_latches();
    EXPECT_EQ(psx_last_irq_check_pc(), 0u);
    // All ones serves as no cycle at all: a real clock value of 0 could not be told from a check
    // made at cycle 0.
    EXPECT_EQ(psx_last_irq_check_cycle(), ~uint64_t(0));
}

TEST_F(ExceptionEntryTest, StateLoadRestartsTheFramesCheckCount) {
    // Full checks outside a handler count toward the frame: a software interrupt pending
    // while IEc is clear takes the full path and delivers nothing.
    cpu.cop0[PSX_COP0_SR] = 0x100;
    cpu.cop0[PSX_COP0_CAUSE] |= 0x100;
    uint32_t count = 0;
    for (int i = 0; i < 3; ++i)
        psx_check_interrupts_at(&cpu, kResume);
    psx_get_freeze_diag(nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(count, 3u);
    // Taken before the resync to show that only the check count restarts; the time since the last
    // blank has to survive it.
    const uint32_t since_vblank = interrupts_get_cycles_since_vblank();
    interrupts_resync_after_restore();
    psx_get_freeze_diag(nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), since_vblank) << "the state's own counter";
}

TEST_F(ExceptionEntryTest, ContextRingSeesACdromTransferInProgress) {
    // Channel 3 enabled and started towards RAM; the drive has no data yet, so the transfer
    // stays open while the root counter's interrupt is taken.
    struct Case {
        bool transfer;
        uint32_t cdrom_active;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        SetUp();
        if (c.transfer) {
            // Bit 15 of DPCR is the enable bit of channel 3, whose registers start at offset 0x30.
            // The value written at 0x38 sets the start bit 24 and the manual trigger bit 28, and
            // leaves bit 0 clear for the direction towards RAM.
            dma_write(PSX_DMA_DPCR, dma_get_dpcr() | 0x8000u);
            dma_write(PSX_DMA_BASE + 0x30, 0x10000); // MADR
            dma_write(PSX_DMA_BASE + 0x34, 0x200);   // BCR: 512 words
            dma_write(PSX_DMA_BASE + 0x38, 0x11000000u);
            ASSERT_EQ(dma_cdrom_transfer_active(), 1);
        }
        g_plan.ack_bits = 1u << PSX_IRQ_TIMER0;
        raise_timer0();
        psx_check_interrupts_at(&cpu, kResume);
        ASSERT_EQ(g_seen.entries, 1);
        const IrqCtxEntry& e =
            psx_irqctx_log()->ring[(psx_irqctx_log()->seq - 1) % PSX_IRQCTX_RING_SIZE];
        EXPECT_EQ(e.cdrom_active, c.cdrom_active);
        TearDown();
    }
}

} // namespace
