// The idle skip: the detector's arithmetic on hand-made check-point visits, and a wait loop built
// by the guest toolchain, run by the interpreter with the skip off and on.
#include "core/cpu/cycle_clock.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/cpu/precise_slice.h"
#include "core/timers.h"
#include "guest_elf.h"
#include "interp_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

constexpr uint32_t kCheckPoint = 0x80100040u;
constexpr uint32_t kCountdown = 9; // t1

class IdleSkipTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        psx_idle_skip_set(1);
        psx_idle_skip()->note_suppress = 0;
        psx_precise_mode_set(0);
        psx_idle_detector_reset(psx_get_cycle_count());
    }
    void TearDown() override {
        psx_idle_skip_set(0);
        psx_idle_detector_reset(0);
        InterpTest::TearDown();
    }

    // Root counter 0 interrupts `cycles` from now; its line is the only one enabled.
    static void arm_event(uint32_t cycles) {
        psx_devices_mmio_sync(); // as a store to the counter through the bus would
        timers_write(PSX_TIMERS_BASE + 0x08, cycles);
        timers_write(PSX_TIMERS_BASE + 0x04, PSX_TIMER_MODE_IRQ_ON_TARGET);
        timers_write(PSX_TIMERS_BASE + 0x00, 0);
        i_mask = 1u << PSX_TIMER_IRQ_LINE_0;
    }
};

struct VisitCase {
    const char* name;
    uint32_t quantum;  // cycles between visits
    bool countdown;    // t1 drops by one per visit (else nothing changes)
    uint32_t at_sixth; // t1 at the sixth visit
    uint32_t event;    // cycles from the sixth visit to the timer interrupt
    int between;       // 0 nothing, 1 a RAM store, 2 an I/O read before every visit
    uint64_t jump;     // expected clock jump at the sixth visit
    uint32_t t1_after; // expected t1 after it
};

class IdleVisitTest : public IdleSkipTest, public testing::WithParamInterface<VisitCase> {};

// Visits one check point six times as a loop of `quantum` cycles per iteration would.
TEST_P(IdleVisitTest, SixthVisitJumpsWholeIterationsToTheEvent) {
    const VisitCase& c = GetParam();
    const uint64_t skips = psx_idle_skip_stats()->skip_count;
    for (int visit = 1; visit <= 6; ++visit) {
        cpu.gpr[kCountdown] = c.countdown ? c.at_sixth + uint32_t(6 - visit) : c.at_sixth;
        if (visit > 1) psx_advance_cycles(c.quantum);
        if (c.between == 1) psx_write_word(0x80120000u, uint32_t(visit));
        if (c.between == 2) (void)psx_read_word(0x1F801074u);
        if (visit == 6) {
            arm_event(c.event);
            ASSERT_EQ(timers_cycles_to_irq(i_mask), c.event);
            ASSERT_GT(interrupts_cycles_to_vblank(), c.event);
        }
        const uint64_t before = psx_get_cycle_count();
        psx_idle_note_check(&cpu, kCheckPoint);
        const uint64_t jump = psx_get_cycle_count() - before;
        if (visit < 6) {
            ASSERT_EQ(jump, 0u) << "visit " << visit;
            continue;
        }
        EXPECT_EQ(jump, c.jump);
        EXPECT_EQ(cpu.gpr[kCountdown], c.t1_after);
        EXPECT_EQ(psx_idle_skip_stats()->skip_count - skips, c.jump ? 1u : 0u);
        if (c.jump) {
            EXPECT_EQ(psx_idle_skip_stats()->last_pc, kCheckPoint);
            EXPECT_EQ(psx_idle_skip_stats()->last_quantum, c.quantum);
        }
    }
}

// Expected jumps: k = ceil(event / quantum) iterations, a countdown keeping its last one.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleVisitTest,
    testing::Values(VisitCase{"CountdownLimitsTheJump", 50, true, 100, 10000, 0, 4950, 1},
                    VisitCase{"CountdownAtOneNeverSkips", 50, true, 1, 10000, 0, 0, 1},
                    VisitCase{"CountdownAtZeroNeverSkips", 50, true, 0, 10000, 0, 0, 0},
                    VisitCase{"CountdownFarFromZero", 50, true, 5000, 10000, 0, 10000, 4800},
                    VisitCase{"PureSpinExact", 50, false, 7, 10000, 0, 10000, 7},
                    VisitCase{"PureSpinRoundsUp", 50, false, 7, 10001, 0, 10050, 7},
                    VisitCase{"EventWithinOneIteration", 50, false, 7, 50, 0, 0, 7},
                    VisitCase{"LargestIteration", 0x8000, false, 7, 0xFFFF, 0, 0x10000, 7},
                    VisitCase{"IterationTooLong", 0x8001, false, 7, 0xFFFF, 0, 0, 7},
                    VisitCase{"StoreBetweenVisits", 50, false, 7, 10000, 1, 0, 7},
                    VisitCase{"IoBetweenVisits", 50, false, 7, 10000, 2, 0, 7}),
    [](const testing::TestParamInfo<VisitCase>& info) { return std::string(info.param.name); });

TEST_F(IdleSkipTest, AnyOtherRegisterChangeOrSuppressionKeepsTheClock) {
    struct Disturb {
        const char* what;
        void (*apply)(CPUState&, int visit);
    };
    const Disturb cases[] = {
        {"two registers change", [](CPUState& c, int v) { c.gpr[8] = c.gpr[9] = uint32_t(-v); }},
        {"a register rises", [](CPUState& c, int v) { c.gpr[8] = uint32_t(v); }},
        {"LO changes", [](CPUState& c, int v) { c.lo = uint32_t(v); }},
        {"suppressed", [](CPUState&, int) { psx_idle_skip()->note_suppress = 1; }},
        {"precise slice", [](CPUState&, int) { psx_precise_mode_set(1); }},
        {"lockstep", [](CPUState&, int) { g_ls_mode = PSX_LS_RECORDING; }},
    };
    for (const Disturb& d : cases) {
        psx_idle_detector_reset(psx_get_cycle_count());
        const uint64_t skips = psx_idle_skip_stats()->skip_count;
        const uint64_t start = psx_get_cycle_count();
        for (int visit = 1; visit <= 8; ++visit) {
            d.apply(cpu, visit);
            if (visit == 6) arm_event(10000);
            psx_advance_cycles(50);
            psx_idle_note_check(&cpu, kCheckPoint);
        }
        EXPECT_EQ(psx_idle_skip_stats()->skip_count, skips) << d.what;
        EXPECT_EQ(psx_get_cycle_count() - start, 8u * 50) << d.what;
        psx_idle_skip()->note_suppress = 0;
        psx_precise_mode_set(0);
        g_ls_mode = PSX_LS_OFF;
    }
}

TEST_F(IdleSkipTest, SavestateLoadForgetsThePattern) {
    for (bool restore : {false, true}) {
        psx_idle_detector_reset(psx_get_cycle_count());
        const uint64_t skips = psx_idle_skip_stats()->skip_count;
        for (int visit = 1; visit <= 6; ++visit) {
            psx_advance_cycles(50);
            if (visit == 6) {
                arm_event(10000);
                if (restore) psx_cycles_resync_after_restore(&cpu);
            }
            psx_idle_note_check(&cpu, kCheckPoint);
        }
        EXPECT_EQ(psx_idle_skip_stats()->skip_count - skips, restore ? 0u : 1u) << restore;
    }
}

// The wait loop and the work loop of tests/core/guest/idle_wait.c, as the interpreter runs them.
class IdleGuestTest : public IdleSkipTest {
  protected:
    struct Outcome {
        uint32_t result;
        std::array<uint32_t, 8> out;
        uint64_t cycles;
        uint64_t skips;
        uint64_t skipped;
        uint64_t visits; // check points the detector looked at
    };

    Outcome run_guest(uint32_t mode, uint32_t count, int idle_skip) {
        psx_machine_reset();
        g_psx_icache_active = 0; // as the fixture has it: every instruction costs one cycle
        psx_cpu_state_init(&cpu);
        cpu.gpr[mips::sp] = kStack;
        cpu.gpr[mips::ra] = kRet;
        psx_idle_skip_set(idle_skip);
        psx_idle_detector_reset(psx_get_cycle_count());
        const std::string dir = CORVANE_GUEST_DIR "/";
        const std::string image = read_file_bytes(dir + "idle_wait.bin");
        const std::string elf = read_file_bytes(dir + "idle_wait.elf");
        std::memcpy(ram + (kCode & PSX_RAM_MASK), image.data(), image.size());
        psx_write_word(guest_elf::elf_symbol(elf, "guest_mode"), mode);
        psx_write_word(guest_elf::elf_symbol(elf, "guest_count"), count);
        const uint32_t out = guest_elf::elf_symbol(elf, "guest_out");
        main_pc = guest_elf::elf_symbol(elf, "main");
        const uint64_t skips = psx_idle_skip_stats()->skip_count,
                       skipped = psx_idle_skip_stats()->skip_cycles;
        const uint64_t visits = psx_idle_skip_stats()->note_visits;
        const uint64_t start = psx_get_cycle_count();
        EXPECT_GE(run(kCode, kRet, 100000), 1);
        EXPECT_EQ(cpu.pc, kRet);
        Outcome o{};
        o.result = cpu.gpr[mips::v0];
        for (uint32_t i = 0; i < 8; ++i)
            o.out[i] = word_at(out + 4 * i);
        o.cycles = psx_get_cycle_count() - start;
        o.skips = psx_idle_skip_stats()->skip_count - skips;
        o.skipped = psx_idle_skip_stats()->skip_cycles - skipped;
        o.visits = psx_idle_skip_stats()->note_visits - visits;
        return o;
    }
    uint32_t main_pc = 0;
};

TEST_F(IdleGuestTest, WaitLoopSkipsToTheTimerAndEndsAsWithoutTheSkip) {
    // Cycles per iteration, measured with the skip off from two runs of different lengths.
    const Outcome a = run_guest(0, 20000, 0);
    const Outcome b = run_guest(0, 21000, 0);
    ASSERT_EQ(a.skips + b.skips, 0u);
    ASSERT_EQ((b.cycles - a.cycles) % 1000, 0u);
    const uint64_t quantum = (b.cycles - a.cycles) / 1000;
    ASSERT_GT(quantum, 2u);

    const Outcome on = run_guest(0, 20000, 1);
    EXPECT_EQ(on.result, a.result);
    EXPECT_EQ(on.out, a.out) << "the countdown, root counter 0 and I_STAT as the guest read them";
    EXPECT_EQ(on.cycles, a.cycles);
    EXPECT_EQ(a.out[2] & (1u << PSX_TIMER_IRQ_LINE_0), 1u << PSX_TIMER_IRQ_LINE_0)
        << "the timer event lies inside the wait";
    // One jump, of whole iterations of the loop, at its check point: the timer's interrupt
    // then stays pending (interrupts are off in SR) and no check point notes idleness again.
    EXPECT_EQ(on.skips, 1u);
    EXPECT_EQ(psx_idle_skip_stats()->last_quantum, quantum);
    EXPECT_EQ(on.skipped % quantum, 0u);
    ASSERT_NE(main_pc, 0u);
    EXPECT_GE(psx_idle_skip_stats()->last_pc, main_pc) << "a check point of the wait in main";
    EXPECT_LT(psx_idle_skip_stats()->last_pc, main_pc + 0x80);
    // The target lies 0xC000 cycles after the arming; five iterations and the few instructions
    // between the arming and the loop have run before the jump, which ends within one
    // iteration past the event.
    EXPECT_GT(on.skipped, 0xC000u - 8 * quantum);
    EXPECT_LT(on.skipped, 0xC000u - 5 * quantum);
}

// The bundled demo's wait: two check points per iteration (the bound's test and the flag's), the
// countdown the compiler made of the bound. The jump stops short of the event, so the iteration
// that reaches it runs as it would have and the guest ends as without the skip.
TEST_F(IdleGuestTest, WaitWithTwoCheckPointsSkipsAndEndsAsWithoutTheSkip) {
    const Outcome off = run_guest(2, 0, 0);
    ASSERT_EQ(off.skips, 0u);
    const Outcome on = run_guest(2, 0, 1);
    EXPECT_EQ(on.result, off.result);
    EXPECT_EQ(on.out, off.out) << "root counter 0 and I_STAT as the guest read them";
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(off.out[2] & (1u << PSX_TIMER_IRQ_LINE_0), 1u << PSX_TIMER_IRQ_LINE_0);
    EXPECT_EQ(on.skips, 1u);
    const uint64_t quantum = psx_idle_skip_stats()->last_quantum;
    ASSERT_GT(quantum, 2u);
    EXPECT_EQ(on.skipped % quantum, 0u);
    // Most of the 0xC000 cycles to the timer's target went in the jump, all but the iterations
    // the detector watched and the one that reaches the event.
    EXPECT_GT(on.skipped, 0xC000u - 16 * quantum);
    EXPECT_LT(on.skipped, 0xC000u);
}

TEST_F(IdleGuestTest, WorkLoopIsNeverSkipped) {
    const Outcome off = run_guest(1, 3000, 0);
    const Outcome on = run_guest(1, 3000, 1);
    EXPECT_EQ(on.skips, 0u);
    // The detector gives up watching a loop that stores and leaves most checks quiet.
    EXPECT_LT(on.visits, 3000u / 4);
    EXPECT_EQ(on.result, off.result);
    EXPECT_EQ(on.out, off.out);
    EXPECT_EQ(on.cycles, off.cycles);
}

} // namespace
