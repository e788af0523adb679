/*
 * Drives thread switches over two guest threads, A and B, whose contexts live in TCBs in guest
 * RAM, and checks the trace, the saved words and the scheduler's escape record. Switches are made
 * by the guest's own ChangeThread, by a direct call, or by an interrupt handler that makes another
 * TCB current. The scheduler leaves guest code with a longjmp, so a test that provokes a switch
 * without psx_scheduler_run must first set in_run and fill jmpbuf with setjmp. The CPU, dispatcher
 * depth, scheduler and settings are shared state, which is why several tests put values back by
 * hand.
 */
#include "irq_fixture.h"

#include "core/cpu/host_fibers.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

namespace {

using irqfix::g_trace;
using Trace = std::vector<std::string>;

class SchedulerTest : public IrqTest {};

TEST_F(SchedulerTest, DeterministicChangeThreadSwitchesThroughTcbsAndBack) {
    make_threads(irqfix::kTcbA);
    psx_scheduler_run(&cpu);
    // A switches to B, B back to A; when A's function ends the scheduler returns to B.
    EXPECT_EQ(g_trace, (Trace{"A starts", "B starts", "A resumes", "B resumes"}));
    EXPECT_EQ(ram_word(0x100), 0xAAAAu) << "A's s0 came back from its TCB";
    EXPECT_EQ(ram_word(0x104), 0xBBBBu);
    // The mask turns a guest address into an offset in RAM: TCB A at 0x80000300 is read from
    // 0x300.
    EXPECT_EQ(ram_word((irqfix::kTcbA & 0x1FFFFF) + PSX_TCB_RESUME), irqfix::kThreadAResume)
        << "ChangeThread saved ra as the resume address";
    EXPECT_EQ(psx_sched_current_tcb(&cpu), irqfix::kTcbB);
    EXPECT_EQ(psx_scheduler()->escape.kind, uint32_t(PSX_ESC_TOP_LEVEL_ENDED));
    EXPECT_EQ(psx_scheduler()->in_run, 0);
    EXPECT_EQ(psx_scheduler_trace()->escape_seq, 3u) << "two ChangeThreads and the return to B";
}

TEST_F(SchedulerTest, FiberChangeThreadRunsTheTargetOnItsOwnStack) {
    // A value starting with 0 turns the deterministic scheduler off, so ChangeThread runs each
    // thread on a host fiber instead of unwinding to the scheduler.
    set_env("PSX_HLE_SCHEDULER", "0");
    set_env("PSX_FIBER_STACK_KB", "100");
    EXPECT_EQ(psx_fiber_stack_bytes(), 256u * 1024) << "small stacks are raised to 256 KiB";
    make_threads(irqfix::kTcbA);
    psx_scheduler_run(&cpu);
    // B's switch back lands in A's ChangeThread, which returns to A's code; B stays parked.
    EXPECT_EQ(g_trace, (Trace{"A starts", "B starts", "A resumes"}));
    EXPECT_EQ(ram_word(0x100), 0xAAAAu);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), irqfix::kTcbA);
    EXPECT_EQ(psx_scheduler()->pc0_reason, uint32_t(PSX_PC0_BACK_ON_CALLER));
    PsxHostThread* b = psx_find_host_thread(irqfix::kTcbB);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->owns_fiber, 1u);
    EXPECT_EQ(b->exited, 0u);
    PsxHostThread* a = psx_find_host_thread(irqfix::kTcbA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->owns_fiber, 0u) << "A ran on the emulation thread's own fiber";
}

// Register r is stored at offset 12 + 4 * (r - 1), as r0 needs no slot: r1 is at 12 and ra, r31,
// at 12 + 4 * 30. Each register gets its own value, 0x1000 + r, so a slot that is off by one shows
// up at once.
TEST_F(SchedulerTest, ContextSaveAndRestoreUseTheTcbLayout) {
    make_threads(irqfix::kTcbA);
    for (uint32_t r = 1; r < 32; ++r)
        cpu.gpr[r] = 0x1000 + r;
    cpu.hi = 0x4141;
    cpu.lo = 0x4242;
    cpu.cop0[PSX_COP0_SR] = 0x40000405;
    cpu.cop0[PSX_COP0_CAUSE] = 0x400;
    psx_save_context_to_tcb(&cpu, irqfix::kTcbB, 0x80012340);
    const uint32_t tcb = irqfix::kTcbB & 0x1FFFFF;
    EXPECT_EQ(ram_word(tcb + 12), 0x1001u);
    EXPECT_EQ(ram_word(tcb + 12 + 4 * 30), 0x101Fu);
    EXPECT_EQ(ram_word(tcb + 12 + 4 * 25), 0u) << "k0 is not stored";
    // Pushing moves the low mode bits up by two: 0x05 becomes 0x14, while 0x40000400 stays as it
    // is. The restore below shifts them back to 0x05.
    EXPECT_EQ(ram_word(tcb + PSX_TCB_SR), 0x40000414u) << "SR stored in pushed form";

    // Cleared registers ensure that what is found after the restore came from the TCB and was not
    // simply left over from the loop above.
    for (uint32_t& r : cpu.gpr)
        r = 0;
    i_mask = 0; // nothing pending now: IP2 is recomputed, not taken from the TCB
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu, irqfix::kTcbB), 0x80012340u);
    EXPECT_EQ(cpu.gpr[kS0], 0x1010u);
    EXPECT_EQ(cpu.gpr[kRa], 0x101Fu);
    EXPECT_EQ(cpu.gpr[kK0], 0x80012340u) << "k0 receives the resume address";
    EXPECT_EQ(cpu.hi, 0x4141u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x40000405u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u);
    // The sequence number counts entries written, so the newest is one behind it, and the mask
    // wraps that into the ring's 256 slots. The restore ran last, so its entry carries op 1.
    const PsxThreadCtxEntry& last =
        psx_scheduler_trace()
            ->thread_ctx_ring[(psx_scheduler_trace()->thread_ctx_ring_seq - 1) & 0xFF];
    EXPECT_EQ(last.op, 1);
    EXPECT_EQ(last.tcb, irqfix::kTcbB);
}

// A valid TCB address lies inside the table and on a multiple of 192 bytes from its start. With
// room for four entries, kTcbTable + 4 * 192 is the first address beyond it.
TEST_F(SchedulerTest, TcbValidityAndState) {
    make_threads(irqfix::kTcbA);
    EXPECT_EQ(psx_tcb_valid(&cpu, irqfix::kTcbB), 1);
    EXPECT_EQ(psx_tcb_valid(&cpu, irqfix::kTcbB + 1), 0) << "one byte past a boundary";
    EXPECT_EQ(psx_tcb_valid(&cpu, irqfix::kTcbTable + 4 * 192), 0) << "past the table";
    EXPECT_EQ(psx_tcb_valid(&cpu, irqfix::kTcbTable - 192), 0);
    EXPECT_EQ(psx_tcb_state(&cpu, irqfix::kTcbB), uint32_t(PSX_TCB_IN_USE));
    EXPECT_EQ(psx_tcb_state(&cpu, irqfix::kTcbB + 1), 0u);
    // The table's description is read from guest RAM at the time of the call, so clearing these
    // two words makes even A invalid.
    put_words(0x110, {0, 0});
    EXPECT_EQ(psx_tcb_valid(&cpu, irqfix::kTcbA), 0);
}

// The target TCB is passed in register 5, a1. The result is 0 when the caller simply continues and
// 1 when the CPU state was replaced. The cases run in order on one CPU, each building on the
// memory and registers the previous one left.
TEST_F(SchedulerTest, ChangeThreadCornerCases) {
    make_threads(irqfix::kTcbA);
    // To the running thread: nothing changes (deterministic mode keeps pc).
    cpu.gpr[5] = irqfix::kTcbA;
    cpu.pc = 0xBFC02008;
    EXPECT_EQ(psx_sched_change_thread(&cpu), 0);
    EXPECT_EQ(cpu.pc, 0xBFC02008u);

    // To a TCB not in use: the caller carries on from its own TCB, not its live registers.
    put_words((irqfix::kTcbA & 0x1FFFFF) + 12 + 4 * (kS0 - 1), {0x5150});
    put_words(irqfix::kTcbB & 0x1FFFFF, {PSX_TCB_FREE});
    cpu.gpr[5] = irqfix::kTcbB;
    cpu.gpr[kS0] = 0x9999;
    EXPECT_EQ(psx_sched_change_thread(&cpu), 1);
    EXPECT_EQ(cpu.gpr[kS0], 0x5150u);
    EXPECT_EQ(cpu.pc, irqfix::kThreadA);

    // With no PCB: SR's mode bits are popped and control goes to EPC.
    put_words(0x108, {0});
    cpu.cop0[PSX_COP0_SR] = 0x404;
    cpu.cop0[PSX_COP0_EPC] = 0x80001230;
    EXPECT_EQ(psx_sched_change_thread(&cpu), 1);
    // The mode bits 0x04 shift right by two to 0x01, and the interrupt mask bit 0x400 is
    // untouched.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(cpu.pc, 0x80001230u);

    // Fiber mode to the running thread clears pc.
    put_words(0x108, {irqfix::kPcb});
    set_env("PSX_HLE_SCHEDULER", "0");
    cpu.gpr[5] = irqfix::kTcbA;
    EXPECT_EQ(psx_sched_change_thread(&cpu), 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_scheduler()->pc0_reason, uint32_t(PSX_PC0_SAME_THREAD));
}

// The environment variable wins over the default while it holds text; when it is empty the
// default, 0 at that point, decides.
TEST_F(SchedulerTest, HleSchedulerSetting) {
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
    psx_hle_scheduler_set_default(0);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    set_env("PSX_HLE_SCHEDULER", "yes");
    EXPECT_EQ(psx_hle_scheduler_enabled(), 1);
    set_env("PSX_HLE_SCHEDULER", "0x1");
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0) << "only the first character counts";
    set_env("PSX_HLE_SCHEDULER", "");
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0) << "empty: the default";
    // The default is set by a call and not through the environment, so it is put back to 1 for the
    // tests that expect deterministic switching.
    psx_hle_scheduler_set_default(1);
}

// Sizes are held between 256 and 65536 KiB, with 1024 when the variable is unset. A negative
// number ends at the lower bound and does not wrap round to a huge stack.
TEST_F(SchedulerTest, FiberStackSizeIsClamped) {
    struct Case {
        const char* value;
        size_t kib;
    } cases[] = {{nullptr, 1024}, {"100", 256}, {"256", 256},       {"257", 257},
                 {"4096", 4096},  {"-5", 256},  {"99999999", 65536}};
    for (const Case& c : cases) {
        if (c.value)
            set_env("PSX_FIBER_STACK_KB", c.value);
        else {
            unsetenv("PSX_FIBER_STACK_KB");
            // Settings are cached, so removing the variable has no effect until the cache is
            // dropped.
            psx_env_reset_cache();
        }
        EXPECT_EQ(psx_fiber_stack_bytes(), c.kib * 1024) << (c.value ? c.value : "unset");
    }
}

// A handler's kernel makes B current while A's code ran: with no native frames open the switch
// goes through the scheduler at once.
TEST_F(SchedulerTest, SwitchRequestedByAHandlerGoesThroughTheScheduler) {
    make_threads(irqfix::kTcbA);
    i_mask = 1u << PSX_IRQ_TIMER0;
    irqfix::g_plan.ack_bits = i_mask;
    irqfix::g_plan.make_current = irqfix::kTcbB;
    psx_irq_raise(PSX_IRQ_TIMER0, 0);
    // Bit 0 enables interrupts and 0x400 unmasks the hardware interrupt line; both are needed for
    // the raised timer interrupt to be delivered.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    // Entering the scheduler's frame first: the switch unwinds to it.
    psx_scheduler()->in_run = 1;
    // The first return is 0 and runs the check. The switch then jumps back here with a nonzero
    // value, which skips the failure line.
    if (setjmp(psx_scheduler()->jmpbuf) == 0) {
        psx_check_interrupts_at(&cpu, 0x80012000);
        ADD_FAILURE() << "the switch did not unwind to the scheduler";
    }
    psx_scheduler()->in_run = 0;
    EXPECT_EQ(psx_scheduler()->escape.kind, uint32_t(PSX_ESC_SWITCH));
    EXPECT_EQ(psx_scheduler()->escape.tcb, irqfix::kTcbB);
    // The jump leaves the exception code without returning through it, so the in-exception flag
    // must have been cleared before the unwind.
    EXPECT_EQ(psx_get_in_exception(), 0);
}

// The same request while native frames of the interrupted thread are open: it is deferred, the
// interrupted code resumes, and a later check switches.
TEST_F(SchedulerTest, SwitchRequestedWithNativeFramesOpenIsDeferred) {
    make_threads(irqfix::kTcbA);
    i_mask = 1u << PSX_IRQ_TIMER0;
    irqfix::g_plan.ack_bits = i_mask;
    irqfix::g_plan.make_current = irqfix::kTcbB;
    psx_irq_raise(PSX_IRQ_TIMER0, 0);
    cpu.gpr[kS1] = 0x5151;
    // A depth of 1 stands for an open native frame. Unwinding now would discard that frame, so the
    // switch can only be noted, and no setjmp is needed here.
    psx_dispatcher()->depth = 1;
    psx_check_interrupts_at(&cpu, 0x80012000);
    uint32_t from = 0, target = 0;
    ASSERT_EQ(psx_deferred_switch_pending(&from, &target), 1);
    EXPECT_EQ(from, irqfix::kTcbA);
    EXPECT_EQ(target, irqfix::kTcbB);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), irqfix::kTcbA) << "A is current again for now";
    EXPECT_EQ(cpu.pc, 0x80012000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    // The handler has acknowledged the timer, so it is the waiting switch that keeps asking for
    // another check.
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1);

    // Depth 0 means the native frames have returned, so the next check may unwind and needs the
    // jump buffer ready.
    psx_dispatcher()->depth = 0;
    psx_scheduler()->in_run = 1;
    if (setjmp(psx_scheduler()->jmpbuf) == 0) {
        psx_check_interrupts_at(&cpu, 0x80012400);
        ADD_FAILURE() << "the deferred switch did not happen";
    }
    psx_scheduler()->in_run = 0;
    EXPECT_EQ(psx_deferred_switch_pending(nullptr, nullptr), 0);
    EXPECT_EQ(psx_scheduler()->escape.tcb, irqfix::kTcbB);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), irqfix::kTcbB);
    EXPECT_EQ(ram_word((irqfix::kTcbA & 0x1FFFFF) + PSX_TCB_RESUME), 0x80012400u)
        << "A resumes where the later check was made";
    EXPECT_EQ(ram_word((irqfix::kTcbA & 0x1FFFFF) + 12 + 4 * (kS1 - 1)), 0x5151u);
}

TEST_F(SchedulerTest, DeferredSwitchIsDroppedWhenItsThreadIsNoLongerCurrent) {
    make_threads(irqfix::kTcbA);
    i_mask = 1u << PSX_IRQ_TIMER0;
    irqfix::g_plan.ack_bits = i_mask;
    irqfix::g_plan.make_current = irqfix::kTcbB;
    psx_irq_raise(PSX_IRQ_TIMER0, 0);
    psx_dispatcher()->depth = 1;
    psx_check_interrupts_at(&cpu, 0x80012000);
    ASSERT_EQ(psx_deferred_switch_pending(nullptr, nullptr), 1);
    // The deferred switch was recorded as leaving A. With B already current it no longer applies,
    // and the check drops it even though depth is still 1, without any unwind.
    psx_sched_set_current_tcb(&cpu, irqfix::kTcbB);
    psx_check_interrupts_at(&cpu, 0x80012400);
    EXPECT_EQ(psx_deferred_switch_pending(nullptr, nullptr), 0);
    psx_dispatcher()->depth = 0;
}

using SchedulerDeathTest = SchedulerTest;

// EXPECT_EXIT runs its statement in a child process, so the exit leaves this process and its guest
// RAM as they were. The crash file does outlive the child, which lets the parent read it. The
// expected messages are regular expressions, hence the escaped parentheses.
TEST_F(SchedulerDeathTest, BadResumeAddressesAreFatal) {
    make_threads(irqfix::kTcbA);
    EXPECT_EXIT(psx_scheduler_resume_at(PSX_EXCEPTION_SENTINEL), testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x80000048");
    EXPECT_EQ(read_file_bytes("psx_crash.txt"),
              "savestate restore: non-dispatchable resume PC 0x80000048\n");
    EXPECT_EXIT(psx_save_context_to_tcb(&cpu, irqfix::kTcbA, PSX_EXCEPTION_SENTINEL),
                testing::ExitedWithCode(1),
                "fatal: exception sentinel 0x80000048 persisted in TCB 0x80000300 resume PC "
                "\\(save_context_to_tcb\\)");
    // The zero is written before the child starts, so the scheduler there finds it as A's resume
    // address and refuses to dispatch to it.
    put_words((irqfix::kTcbA & 0x1FFFFF) + PSX_TCB_RESUME, {0});
    EXPECT_EXIT(psx_scheduler_run(&cpu), testing::ExitedWithCode(1),
                "scheduler: TCB 0x80000300 has non-dispatchable resume PC 0x00000000");
}

TEST_F(SchedulerTest, ResumeAtAndLobbyUnwindTheScheduler) {
    // A state load inside the running guest resumes at the address it gives.
    psx_scheduler()->in_run = 1;
    if (setjmp(psx_scheduler()->jmpbuf) == 0) psx_scheduler_resume_at(0x80003000);
    psx_scheduler()->in_run = 0;
    EXPECT_EQ(psx_scheduler()->escape.kind, uint32_t(PSX_ESC_RESUME_AT));
    EXPECT_EQ(psx_scheduler()->escape.address, 0x80003000u);
    // The resume stays active after the unwind, and keeps supplying the resume address, until it
    // is cleared explicitly.
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80003000u);
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);

    // With in_run at 0 there is no scheduler frame to jump to, so the call returns normally and
    // needs no setjmp.
    psx_request_return_to_lobby(); // not running: only the flag
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

} // namespace
