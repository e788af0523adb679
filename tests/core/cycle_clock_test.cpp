/*
 * Checks how charged CPU cycles reach the global clock and when the devices are caught up with it.
 * Charges collect in a batch, or in a registered native counter, and are folded into the clock
 * once the batch reaches a limit taken from the next service deadline; a fold that reaches the
 * deadline services the devices and sets a new one. Other tests cover exact stepping, replay,
 * restoring a state, and load credits, which can absorb an instruction's cycle. The inline forms
 * are run against the plain calls from the same starting state. All of this lives in globals, so
 * the machine is reset around the tests.
 */
#include "core/cpu/cycle_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/cpu/load_delay.h"
#include "config/env_switch.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "core/cpu/unit_latency.h"
#include "core/machine_reset.h"

namespace {

// What the clock leaves behind, for comparing two ways of doing the same.
struct ClockSeen {
    // The first is the folded clock alone, the third the reported count, which adds what is still
    // in the batch and in the native counter. Keeping both shows cycles that sit in a different
    // place although the total agrees.
    uint64_t clock, deadline, count;
    uint32_t batch, limit, counter, since_vblank;
    bool operator==(const ClockSeen&) const = default;
};
// The native counter is passed by value, because it is a local of the caller and there may be none
// registered.
ClockSeen clock_seen(uint32_t counter) {
    return {psx_cycle_count,
            psx_next_service_cycle,
            psx_get_cycle_count(),
            g_psx_cyc_batch,
            g_psx_cyc_batch_limit,
            counter,
            interrupts_get_cycles_since_vblank()};
}

// A clock state to compare two ways of doing the same from.
struct ClockSetting {
    uint64_t clock, deadline;
    uint32_t batch, limit;
    int32_t defer, in_service, conservative, replay;
};
void set_clock(const ClockSetting& s, uint32_t* native_counter) {
    // The reset comes first, since it would otherwise wipe the values set below; whatever the
    // setting does not name starts from the reset state.
    psx_machine_reset();
    psx_cycle_count = s.clock;
    psx_next_service_cycle = s.deadline;
    g_psx_cyc_batch = s.batch;
    g_psx_cyc_batch_limit = s.limit;
    g_psx_cyc_bb_defer = s.defer;
    psx_in_device_service = s.in_service;
    g_event_step_conservative = s.conservative;
    g_ls_replay_active = s.replay;
    g_psx_cyc_local_acc = native_counter;
}

class CycleClockTest : public ::testing::Test {
  protected:
    // Reset on both sides: before, because other tests may have left the clock running, and after,
    // so that flags set here do not reach them.
    void SetUp() override { psx_machine_reset(); }
    void TearDown() override { psx_machine_reset(); }

    // A catch-up at the present clock, so that the deadline reflects the devices.
    static void settle() { psx_devices_service_to_now(); }
};

TEST_F(CycleClockTest, ChargesFoldWhenTheBatchReachesTheDeadline) {
    // Set by hand, with no service having run. The limit becomes 20, so charges of 5 stay in the
    // batch three times and the fourth, reaching 20 exactly, folds them.
    psx_next_service_cycle = 20;
    for (int i = 0; i < 3; i++) {
        psx_cyc_charge(5);
        EXPECT_EQ(g_psx_cyc_batch_limit, 20u);
        EXPECT_EQ(g_psx_cyc_batch, 5u * (i + 1));
        EXPECT_EQ(psx_cycle_count, 0u);
    }
    psx_cyc_charge(5);
    EXPECT_EQ(psx_cycle_count, 20u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // A limit of zero means that no batch is open; the next charge works out a new one from the
    // deadline of that moment.
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 20u) << "the fold must catch the devices up";
    EXPECT_EQ(psx_next_service_cycle, 20u + PSX_SERVICE_HORIZON);
}

// The limit is the distance to the deadline, held between 1 and 64: 130 - 100 gives 30, 1000 - 100
// is cut to 64, and a deadline already reached gives 1 instead of 0 or a wrapped difference.
TEST_F(CycleClockTest, BatchLimitFollowsTheDistanceToTheDeadline) {
    struct Case {
        uint64_t clock, deadline;
        uint32_t limit;
    } cases[] = {
        {0, 0, 1},       // no deadline yet: fold at once
        {100, 100, 1},   // reached
        {100, 50, 1},    // passed
        {100, 130, 30},  // ahead
        {100, 1000, 64}, // far ahead: never more than 64
        {100, 164, 64},
    };
    for (const Case& c : cases) {
        psx_machine_reset();
        psx_cycle_count = c.clock;
        psx_next_service_cycle = c.deadline;
        // A charge of zero opens a batch and so computes the limit, but does not reach it, which
        // leaves the limit there to be read.
        psx_cyc_charge(0);
        EXPECT_EQ(g_psx_cyc_batch_limit, c.limit)
            << "clock " << c.clock << " deadline " << c.deadline;
    }
}

TEST_F(CycleClockTest, EveryChargeFoldsWhileTheDeadlineIsDue) {
    // After a reset the deadline is 0, so the limit is 1 and a charge of 3 passes it at once.
    psx_cyc_charge(3);
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 3u);
}

TEST_F(CycleClockTest, DeferredChargesOnlyAccumulateUntilTheFold) {
    settle();
    // While this is set a charge does not compare the batch with its limit: 2000 cycles build up,
    // far beyond the usual 64.
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(1000);
    psx_cyc_charge(1000);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 2000u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 2000u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // Folding and servicing are separate steps. The clock stands at 2000 and the deadline at
    // 0x4000, so the fold leaves the devices alone; the next one passes the deadline and hands
    // them the whole distance at once.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u) << "the deadline is not reached yet";
    psx_cyc_charge(0x4000);
    psx_cyc_batch_flush();
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 2000u + 0x4000u);
}

// The three places add up: 0 in the clock, 3 in the batch and 7 in the native counter report 10.
// After 2 more cycles the fold collects 3 + 9 = 12.
TEST_F(CycleClockTest, ReportedCountIncludesBatchedAndNativeCycles) {
    settle();
    psx_cyc_charge(3);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 3u);
    uint32_t native = 7;
    g_psx_cyc_local_acc = &native;
    EXPECT_EQ(psx_get_cycle_count(), 10u);
    psx_cyc_charge(2);
    EXPECT_EQ(native, 9u) << "a registered counter takes the charges";
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 12u);
    EXPECT_EQ(native, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &native) << "the counter stays registered after a fold";
    // The pointer refers to a local, so it has to be dropped before this function returns.
    g_psx_cyc_local_acc = nullptr;
}

// The counter may stand at its maximum but not pass it. The first charge brings it exactly there
// and is kept; the next would pass it, so the full counter is folded first and the 4 cycles start
// a new count.
TEST_F(CycleClockTest, NativeCounterNearItsLimitIsFoldedAndRestarted) {
    settle();
    uint32_t native = PSX_LOCAL_ACC_MAX - 1;
    g_psx_cyc_local_acc = &native;
    psx_cyc_charge(1);
    EXPECT_EQ(native, uint32_t(PSX_LOCAL_ACC_MAX));
    psx_cyc_charge(4);
    EXPECT_EQ(psx_cycle_count, uint64_t(PSX_LOCAL_ACC_MAX));
    EXPECT_EQ(native, 4u);
    EXPECT_EQ(g_psx_cyc_local_acc, &native);
    g_psx_cyc_local_acc = nullptr;
}

// The batch is 32 bits wide: 0xFFFFFFF0 + 0x20 would wrap to 0x10 and lose 2^32 cycles. The sum
// has to be carried into the 64-bit clock instead, both when a charge overflows and when an
// advance does.
TEST_F(CycleClockTest, BatchOverflowLosesNoCycle) {
    settle();
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(0xFFFFFFF0u);
    psx_cyc_charge(0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 0x100000010ull);
    psx_cyc_charge(0xFFFFFFF0u);
    psx_advance_cycles(0x40);
    EXPECT_EQ(psx_cycle_count, 0x100000010ull + 0xFFFFFFF0ull + 0x40);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(CycleClockTest, IdleDeadlineIsTheServiceHorizon) {
    psx_advance_cycles(1234);
    EXPECT_EQ(psx_next_service_cycle, 1234u + 0x4000u);
    // The next vertical blank nearer than the horizon shortens it.
    interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES - 100);
    // Recomputes the deadline without moving the clock, which stays at 1234; the blank 100 cycles
    // away now comes before the horizon.
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_next_service_cycle, 1234u + 100u);
}

TEST_F(CycleClockTest, WholeFrameRaisesTheVerticalBlank) {
    // Stops one cycle short, to pin the interrupt to the exact cycle. Bit 0 of i_stat is the
    // vertical blank, and the count since the last one starts again from zero when it is raised.
    psx_advance_cycles(PSX_VBLANK_PERIOD_CYCLES - 1);
    EXPECT_EQ(i_stat & 1u, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(interrupts_vblank_raise_count(), 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(psx_cycle_count, uint64_t(PSX_VBLANK_PERIOD_CYCLES));
}

TEST_F(CycleClockTest, MmioSyncFoldsTheBatchAndCatchesUp) {
    settle();
    psx_cyc_charge(10);
    EXPECT_EQ(psx_cycle_count, 0u);
    // An access to a device register must see the devices at the present cycle, so this folds and
    // services even though the batch is below its limit and the deadline is far off.
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 10u);
}

TEST_F(CycleClockTest, ConservativeSteppingServicesEveryCycleAndLeavesNoDeadline) {
    g_event_step_conservative = 1;
    // A period of 3 cycles shows whether each cycle is really serviced: in 5 cycles the timer
    // fires once, at 3, and the sixth makes it fire again.
    timers_write(0x1F801100 + 8, 3);
    timers_write(0x1F801100 + 4, 0x0058); // interrupt on target 3, reset, repeat
    psx_advance_cycles(5);
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
    // The deadline stays at 0, that is, already due, so no batch can build up between two steps.
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(timers_irq_fired(0), 1u);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 6u) << "charges are never batched while stepping exactly";
    EXPECT_EQ(timers_irq_fired(0), 2u);
}

TEST_F(CycleClockTest, ConservativeSwitchIsReadFromTheEnvironment) {
    struct Case {
        const char* value;
        int32_t on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"off", 0}, {"yes", 1}, {"1", 1}, {"1x", 1}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_EVENT_STEP_CONSERVATIVE", c.value, 1);
        else
            unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
        // The environment value is cached, so without this the cases after the first could read
        // the answer of the one before.
        psx_env_reset_cache();
        // Cleared by hand, so that a 1 left by one case cannot stand in for the result of the
        // next.
        g_event_step_conservative = 0;
        psx_event_step_conservative_env_init();
        EXPECT_EQ(g_event_step_conservative, c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
    psx_env_reset_cache();
}

// A cycle replay repeats recorded work on a clock of its own. It starts at the recorded cycle,
// here 100, counts 5 + 10 up to 115 without touching the devices, then returns that count and puts
// the live clock of 500 back.
TEST_F(CycleClockTest, CycleReplayRunsFromTheRecordedStartAndRestoresTheLiveClock) {
    psx_advance_cycles(500);
    EXPECT_EQ(psx_cycle_replay_begin(100), 0) << "no lockstep replay is active";
    EXPECT_EQ(psx_cycle_count, 500u);

    g_ls_replay_active = 1;
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_count, 500u) << "replayed cycles outside a cycle replay are dropped";
    ASSERT_EQ(psx_cycle_replay_begin(100), 1);
    EXPECT_EQ(psx_cycle_count, 100u);
    // Replays do not nest: a second start is refused and leaves the running one at its cycle.
    // Accepting it would replace the live clock kept for the end.
    EXPECT_EQ(psx_cycle_replay_begin(200), 0);
    EXPECT_EQ(psx_cycle_count, 100u);
    psx_cyc_charge(5);
    psx_advance_cycles(10);
    EXPECT_EQ(psx_cycle_count, 115u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 500u) << "nothing is serviced in a replay";
    EXPECT_EQ(psx_cycle_replay_end(), 115u);
    EXPECT_EQ(psx_cycle_count, 500u);
    g_ls_replay_active = 0;
}

TEST_F(CycleClockTest, ResyncAfterRestoreClearsTimingStateAndCatchesUpFromTheRestoredClock) {
    CPUState cpu{};
    psx_cyc_charge(0);
    // Timing state from before the restore is left lying about on purpose: a deferral, an open
    // batch, and load credits. None of it belongs to the restored clock.
    g_psx_cyc_bb_defer = 3;
    psx_cyc_charge(9);
    psx_cycle_count = 1000000; // the restored clock
    // One ready time far in the past and one in the future. Both are brought to the restored
    // clock, so neither unit has work outstanding, and the wait checked below adds nothing.
    cpu.muldiv_ready_cycle = 5;
    cpu.gte_ready_cycle = 2000000;
    for (uint8_t& c : cpu.ld_credit)
        c = 9;
    cpu.ld_absorb_reg = 4;
    cpu.ld_pending_credit = 5;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    // A deadline of 0 is already due, so the next charge or advance services the devices and finds
    // a proper one.
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 1000000u);
    EXPECT_EQ(cpu.gte_ready_cycle, 1000000u);
    for (uint8_t c : cpu.ld_credit)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(cpu.ld_absorb_reg, 0);
    EXPECT_EQ(cpu.ld_pending_credit, 0);
    EXPECT_EQ(cpu.ld_last_reg, PSX_LD_NO_REG);
    EXPECT_EQ(cpu.ld_pending_reg, PSX_LD_NO_REG);

    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), 1000000u) << "MFHI right after a load waits for nothing";
    interrupts_set_cycles_since_vblank(0);
    // The devices must move by these 10 cycles, not by the 1,000,010 since boot, which would raise
    // vertical blanks that never happened.
    psx_advance_cycles(10);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 10u)
        << "devices continue from the restored clock, not from boot";
}

// The inline charge takes its own path only where the call would merely add to the batch; in
// every state the two leave the clock, the batch and the devices alike.
TEST_F(CycleClockTest, InlineChargeLeavesTheSameStateAsTheCall) {
    struct Case {
        const char* what;
        uint64_t clock, deadline;
        uint32_t batch, limit, n;
        int32_t defer, in_service, conservative, replay;
        bool native_counter;
    };
    // The cases sit on both sides of each condition that decides between adding and folding. For
    // example, batch 19 with limit 20 and a charge of 1 reaches the limit and folds to clock 120,
    // still short of the deadline at 150, so the devices are not serviced.
    const Case cases[] = {
        {"open batch below its limit", 100, 150, 5, 20, 1, 0, 0, 0, 0, false},
        {"open batch reaching its limit", 100, 150, 19, 20, 1, 0, 0, 0, 0, false},
        {"charge exactly filling the limit", 100, 150, 10, 17, 7, 0, 0, 0, 0, false},
        {"batch opening before the deadline", 100, 130, 0, 0, 1, 0, 0, 0, 0, false},
        {"batch opening far from the deadline", 100, 100000, 0, 0, 3, 0, 0, 0, 0, false},
        {"batch opening at a passed deadline", 100, 100, 0, 0, 1, 0, 0, 0, 0, false},
        {"batch opening with no deadline", 100, 0, 0, 0, 1, 0, 0, 0, 0, false},
        {"charge as large as the limit", 100, 110, 0, 0, 10, 0, 0, 0, 0, false},
        {"body deferral with an empty batch", 100, 150, 0, 0, 1, 1, 0, 0, 0, false},
        {"body deferral below the limit", 100, 150, 5, 20, 1, 1, 0, 0, 0, false},
        {"body deferral past the limit", 100, 150, 30, 20, 1, 1, 0, 0, 0, false},
        {"body deferral that would wrap the batch", 100, 150, 0xFFFFFFF0u, 20, 0x20, 1, 0, 0, 0,
         false},
        {"native counter", 100, 150, 5, 20, 1, 0, 0, 0, 0, true},
        {"device catch-up running", 100, 150, 5, 20, 1, 0, 1, 0, 0, false},
        {"conservative stepping", 100, 150, 5, 20, 1, 0, 0, 1, 0, false},
        {"lockstep replay", 100, 150, 5, 20, 1, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClockSeen seen[2];
        // The first pass uses the call and the second the inline form, each from a freshly set
        // state, since the first one changes the globals.
        for (int inline_form = 0; inline_form < 2; ++inline_form) {
            uint32_t counter = 4;
            set_clock({c.clock, c.deadline, c.batch, c.limit, c.defer, c.in_service, c.conservative,
                       c.replay},
                      c.native_counter ? &counter : nullptr);
            if (inline_form)
                psx_cyc_charge_inline(c.n);
            else
                psx_cyc_charge(c.n);
            // Taken while the counter is still registered, because the reported count includes it.
            seen[inline_form] = clock_seen(counter);
            // The counter ends with this pass, so its pointer must go before the next reset or
            // charge could use it. The deferral and service flags are cleared as well, so that
            // neither is left on after the loop.
            g_psx_cyc_local_acc = nullptr;
            g_psx_cyc_bb_defer = 0;
            psx_in_device_service = 0;
        }
        // Compared field by field, so that a failure names the one that differs and prints both
        // values.
        EXPECT_EQ(seen[0].clock, seen[1].clock);
        EXPECT_EQ(seen[0].deadline, seen[1].deadline);
        EXPECT_EQ(seen[0].count, seen[1].count);
        EXPECT_EQ(seen[0].batch, seen[1].batch);
        EXPECT_EQ(seen[0].limit, seen[1].limit);
        EXPECT_EQ(seen[0].counter, seen[1].counter);
        EXPECT_EQ(seen[0].since_vblank, seen[1].since_vblank);
    }
}

// The inline fold and advance take their own path only for a plain fold; in every state they
// leave the clock, the batch, the native counter and the devices as the calls do.
TEST_F(CycleClockTest, InlineFoldAndAdvanceLeaveTheSameStateAsTheCalls) {
    struct Case {
        const char* what;
        uint64_t clock, deadline;
        uint32_t batch, n;
        int32_t in_service, conservative, replay;
        bool native_counter;
    };
    // The cases vary how far the fold goes: nothing to fold, short of the deadline, exactly on it
    // (100 + 50 = 150), past it, over a whole frame, and beyond 32 bits, followed by the modes
    // that change what a fold does.
    const Case cases[] = {
        {"empty batch", 100, 150, 0, 0, 0, 0, 0, false},
        {"batch short of the deadline", 100, 150, 20, 3, 0, 0, 0, false},
        {"batch reaching the deadline", 100, 150, 50, 3, 0, 0, 0, false},
        {"batch past the deadline", 100, 150, 70, 30, 0, 0, 0, false},
        {"no deadline", 100, 0, 5, 2, 0, 0, 0, false},
        {"a whole frame", 0, 100, PSX_CYCLES_PER_VBLANK + 5, 7, 0, 0, 0, false},
        {"batch and advance that would wrap", 100, 150, 0xFFFFFFF0u, 0x20, 0, 0, 0, false},
        {"native counter", 100, 150, 20, 3, 0, 0, 0, true},
        {"device catch-up running", 100, 150, 70, 3, 1, 0, 0, false},
        {"conservative stepping", 100, 150, 20, 3, 0, 1, 0, false},
        {"lockstep replay", 100, 150, 20, 3, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // Each case runs once as a fold, which takes no cycle count and so ignores n, and once as
        // an advance, which adds n to what is in the batch.
        for (int advance = 0; advance < 2; ++advance) {
            SCOPED_TRACE(std::string(c.what) + (advance ? " (advance)" : " (fold)"));
            ClockSeen seen[2];
            for (int inline_form = 0; inline_form < 2; ++inline_form) {
                uint32_t counter = 4;
                // The limit is the same 64 throughout: a fold or advance is asked for explicitly,
                // so these cases do not vary it.
                set_clock(
                    {c.clock, c.deadline, c.batch, 64, 0, c.in_service, c.conservative, c.replay},
                    c.native_counter ? &counter : nullptr);
                if (advance)
                    inline_form ? psx_advance_cycles_inline(c.n) : psx_advance_cycles(c.n);
                else
                    inline_form ? psx_cyc_batch_flush_inline() : psx_cyc_batch_flush();
                seen[inline_form] = clock_seen(counter);
                g_psx_cyc_local_acc = nullptr;
                psx_in_device_service = 0;
            }
            // Covers the whole state at once; the two comparisons after it repeat the fields most
            // likely to differ, to get their values printed.
            EXPECT_TRUE(seen[0] == seen[1]);
            EXPECT_EQ(seen[0].clock, seen[1].clock);
            EXPECT_EQ(seen[0].since_vblank, seen[1].since_vblank);
        }
    }
}

// The instruction step: the issue cycle is absorbed by load credits when there are any.
TEST_F(CycleClockTest, InstructionStepSpendsCreditsAndRetiresThePendingLoad) {
    // Brings the deadline to the horizon, so the few cycles of this test stay in the batch; the
    // checks therefore read the reported count, which includes it.
    settle();
    CPUState cpu{};
    cpu.ld_pending_reg = PSX_LD_NO_REG;
    cpu.ld_last_reg = PSX_LD_NO_REG;
    // A load into r8 is in flight with 3 credits.
    cpu.ld_pending_reg = 8;
    // The credits move through the steps like this: the first step pays its cycle and then files
    // the 3 credits under r8, the next two bring them to 1, the fourth spends the last, and the
    // fifth pays again. Five instructions cost 2 cycles.
    cpu.ld_pending_credit = 3;
    psx_cyc_step(&cpu, 0); // the delay slot pays: the absorb register (0) has no credit
    EXPECT_EQ(psx_get_cycle_count(), 1u);
    EXPECT_EQ(cpu.ld_credit[8], 3);
    EXPECT_EQ(cpu.ld_absorb_reg, 8);
    EXPECT_EQ(cpu.ld_last_reg, 8);
    EXPECT_EQ(cpu.ld_pending_reg, PSX_LD_NO_REG);
    // The mask has one bit for each register the instruction touches. r9 and r10 have nothing to
    // do with the load, so r8 keeps its remaining credits.
    psx_cyc_step(&cpu, 1u << 9);
    psx_cyc_step(&cpu, 1u << 10);
    EXPECT_EQ(psx_get_cycle_count(), 1u) << "two instructions hide in the load's latency";
    EXPECT_EQ(cpu.ld_last_reg, PSX_LD_NO_REG);
    psx_cyc_step(&cpu, 1u << 8); // touches r8: its last credit is spent, then dropped
    EXPECT_EQ(psx_get_cycle_count(), 1u);
    EXPECT_EQ(cpu.ld_credit[8], 0);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), 2u);
}

// A register access that arms a device event sooner than the deadline the catch-up before it set
// (here a root counter's interrupt at its target) moves the deadline to that event, so the
// line rises when the counter reaches its target and not at the next unrelated catch-up.
TEST(DeviceDeadline, AnAccessThatArmsAnEventBringsTheDeadlineForward) {
    psx_machine_reset();
    // One cycle is enough to run a service, which places the deadline at the idle horizon.
    psx_advance_cycles(1);
    const uint64_t far = psx_next_service_cycle;
    ASSERT_GT(far, 1u + 200u) << "no device event near at the start";
    mmio_write32(PSX_TIMERS_BASE + 8, 100);
    mmio_write32(PSX_TIMERS_BASE + 4, PSX_TIMER_MODE_IRQ_ON_TARGET);
    // The mode write happens at cycle 1 and the target is 100 cycles on. Without this move the
    // deadline would stay at the horizon, and the interrupt would come thousands of cycles late.
    EXPECT_EQ(psx_next_service_cycle, 1u + 100u);
    // 33 charges of 3 make 99 cycles, one short. On the way the batch folds at 66, putting the
    // clock at 67; the new limit is 101 - 67 = 34, the remaining 33 cycles stay below it, and the
    // single cycle after them reaches it.
    for (int k = 0; k < 33; ++k)
        psx_cyc_charge(3);
    EXPECT_EQ(timers_irq_fired(0), 0u) << "one cycle short of the target";
    EXPECT_FALSE(i_stat & (1u << PSX_TIMER_IRQ_LINE_0));
    psx_cyc_charge(1);
    EXPECT_EQ(timers_irq_fired(0), 1u);
    EXPECT_TRUE(i_stat & (1u << PSX_TIMER_IRQ_LINE_0));
    // This test has no fixture to reset the machine, so it does so itself at both ends.
    psx_machine_reset();
}

} // namespace
