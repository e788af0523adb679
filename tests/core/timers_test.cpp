#include "core/timers.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"
#include "core/frame_timing.h"
#include "core/io_dispatch.h"
#include "gpu/gpu.h"
#include "core/machine_reset.h"

namespace {

constexpr uint32_t kCounter = 0, kMode = 4, kTarget = 8;
constexpr uint32_t kAllIrqs = 0xFFFFFFFFu;

uint32_t reg(int t, uint32_t r) {
    return PSX_TIMERS_BASE + 0x10 * t + r;
}

// The beam's documented timing: video cycles per line and lines per frame of each standard,
// laid over the runtime's frame of 564,480 CPU cycles.
struct Standard {
    uint32_t gp1_bit; // GP1(08) bit 3
    double lines, video_per_line;
    uint32_t frame; // CPU cycles between vertical blanks
};
constexpr Standard kNtsc{0, 263, 3413, PSX_VBLANK_PERIOD_CYCLES},
    kPal{8, 314, 3406, PSX_VBLANK_PERIOD_CYCLES_PAL};

class TimersTest : public ::testing::Test {
  protected:
    // The dot clock and the blanks follow the display the GPU was last told about.
    void SetUp() override {
        psx_machine_reset();
        gpu_init();
    }
    void TearDown() override { psx_machine_reset(); }

    static void program(int t, uint32_t mode, uint32_t target) {
        timers_write(reg(t, kTarget), target);
        timers_write(reg(t, kMode), mode);
    }
    static uint32_t raised(int t) {
        const uint32_t bit = 1u << (PSX_TIMER_IRQ_LINE_0 + t);
        const uint32_t was = i_stat & bit;
        i_stat &= ~bit;
        return was ? 1 : 0;
    }
    // The counters as the snapshot reports them.
    struct View {
        uint16_t counter[3];
        uint32_t mode[3];
        uint16_t target[3];
        uint32_t irq_line[3];
        uint32_t frac[3];
    };
    static View view() {
        View v{};
        timers_get_snapshot(v.counter, v.mode, v.target, v.irq_line, v.frac);
        return v;
    }
    static uint32_t mode(int t) { return view().mode[t]; }
};

TEST_F(TimersTest, OneShotTargetInterruptFiresOnceAndDisarms) {
    program(0, 0x0018, 0x100);
    timers_advance(0xFF);
    EXPECT_EQ(raised(0), 0u);
    timers_advance(1);
    EXPECT_EQ(raised(0), 1u);
    EXPECT_EQ(view().counter[0], 0);
    EXPECT_TRUE(mode(0) & PSX_TIMER_MODE_REACHED_TARGET);
    EXPECT_EQ(mode(0) & 0x70, 0u) << "one-shot clears the interrupt and repeat bits";
    EXPECT_TRUE(mode(0) & PSX_TIMER_MODE_NO_REQUEST) << "a pulse leaves the line idle";
    timers_advance(0x1000);
    EXPECT_EQ(raised(0), 0u);
    EXPECT_EQ(timers_irq_fired(0), 1u);
}

TEST_F(TimersTest, RepeatingTargetRaisesOncePerPeriodEvenInOneAdvance) {
    program(0, 0x0058, 0x100);
    timers_advance(0x100);
    EXPECT_EQ(timers_irq_fired(0), 1u);
    timers_advance(0x300);
    EXPECT_EQ(timers_irq_fired(0), 4u);
    EXPECT_EQ(raised(0), 1u);
    EXPECT_EQ(view().counter[0], 0);
}

TEST_F(TimersTest, ToggleModeAlternatesTheLine) {
    program(2, 0x00D8, 0x10);
    timers_advance(0x10);
    EXPECT_EQ(raised(2), 1u);
    EXPECT_EQ(mode(2) & PSX_TIMER_MODE_NO_REQUEST, 0u);
    EXPECT_EQ(view().irq_line[2], 1u);
    timers_advance(0x10);
    EXPECT_EQ(raised(2), 0u) << "the second event only lowers the line";
    EXPECT_TRUE(mode(2) & PSX_TIMER_MODE_NO_REQUEST);
    EXPECT_EQ(timers_irq_fired(2), 2u) << "both events count";
}

TEST_F(TimersTest, TargetZeroGivesTargetThenWrapInOneStep) {
    program(1, 0x0070, 0); // target and wrap interrupts, repeat, no reset
    timers_advance(0x10000);
    EXPECT_EQ(timers_irq_fired(1), 2u);
    EXPECT_TRUE(mode(1) & PSX_TIMER_MODE_REACHED_TARGET);
    EXPECT_TRUE(mode(1) & PSX_TIMER_MODE_WRAPPED);
}

TEST_F(TimersTest, OneShotTargetSuppressesTheWrapOfTheSameStep) {
    program(1, 0x0030, 0);
    timers_advance(0x10000);
    EXPECT_EQ(timers_irq_fired(1), 1u);
    EXPECT_TRUE(mode(1) & PSX_TIMER_MODE_WRAPPED) << "the wrap is still flagged";
}

TEST_F(TimersTest, DividedSourcesCarryTheFraction) {
    struct Case {
        int t;
        uint32_t mode;
        uint32_t cycles;
        uint16_t counter;
        uint32_t frac;
    } cases[] = {
        {2, 0x200, 17, 2, 1},      // system clock / 8
        {2, 0x100, 17, 17, 0},     // bit 8 means nothing to timer 2
        {1, 0x000, 2145, 2145, 0}, // system clock never touches the fraction
    };
    for (const Case& c : cases) {
        psx_machine_reset();
        program(c.t, c.mode, 0);
        timers_advance(c.cycles);
        EXPECT_EQ(view().counter[c.t], c.counter) << "timer " << c.t << " mode " << c.mode;
        EXPECT_EQ(view().frac[c.t], c.frac) << "timer " << c.t << " mode " << c.mode;
    }
}

// Timer 0's dot clock is the video clock over the divider of the horizontal resolution (10, 8,
// 7, 5 and 4 video cycles a dot for 256, 320, 368, 512 and 640 pixels), in either standard; the
// counter takes whole dots and carries the rest across advances.
TEST_F(TimersTest, DotClockFollowsTheHorizontalResolution) {
    const struct {
        uint32_t gp1; // GP1(08) width bits
        double divider;
    } widths[] = {{0x00, 10}, {0x01, 8}, {0x40, 7}, {0x02, 5}, {0x03, 4}};
    for (const Standard& s : {kNtsc, kPal})
        for (const auto& w : widths) {
            SCOPED_TRACE(::testing::Message() << "GP1(08) 0x" << std::hex << (w.gp1 | s.gp1_bit));
            psx_machine_reset();
            gpu_write_gp1(0x08000000u | w.gp1 | s.gp1_bit);
            program(0, 0x100, 0);
            const double dots_per_cycle = s.lines * s.video_per_line / double(s.frame) / w.divider;
            for (uint32_t step = 0; step < 40; step++)
                timers_advance(250); // 10,000 cycles in uneven pieces of a dot
            EXPECT_EQ(view().counter[0], uint16_t(std::floor(10000 * dots_per_cycle)));
        }
}

// Timer 1 on the horizontal blank counts the starts of lines: a frame, as long as the standard
// makes it, holds the standard's lines, wherever the advances are cut.
TEST_F(TimersTest, HorizontalBlankSourceCountsTheLinesOfTheStandard) {
    for (const Standard& s : {kNtsc, kPal}) {
        psx_machine_reset();
        gpu_write_gp1(0x08000000u | s.gp1_bit);
        program(1, 0x100, 0);
        ASSERT_EQ(interrupts_frame_cycles(), s.frame);
        for (uint32_t done = 0; done < s.frame;) {
            const uint32_t n = std::min(1000u, s.frame - done);
            timers_advance(n);
            done += n;
            interrupts_set_cycles_since_vblank(done);
        }
        EXPECT_EQ(view().counter[1], uint16_t(s.lines)) << "the frame's first line included";
    }
}

// Advances the counters as the catch-up does: the vertical blank counter, which places the beam,
// moves after them.
void advance_with_beam(uint32_t cycles) {
    timers_advance(cycles);
    interrupts_set_cycles_since_vblank((interrupts_get_cycles_since_vblank() + cycles) %
                                       PSX_VBLANK_PERIOD_CYCLES);
}

// Sync mode 3 holds the counter until the next horizontal blank starts (the line after 2,146.3
// cycles, NTSC) and then counts freely for good; the mode reads back as written.
TEST_F(TimersTest, SyncModeThreeWaitsForTheBlankOnce) {
    interrupts_set_cycles_since_vblank(1000);
    program(0, 0x0007, 0);
    advance_with_beam(1000);
    EXPECT_EQ(view().counter[0], 0);
    advance_with_beam(1000); // the line starts at 2,146.3: cycles 2,147 .. 2,999 count
    EXPECT_EQ(view().counter[0], 853);
    advance_with_beam(2000); // through the next line's blank
    EXPECT_EQ(view().counter[0], 2853);
    EXPECT_EQ(timers_read(reg(0, kMode)), 0x0407u);
}

// A counter reset at every horizontal blank never reaches a target beyond a line; the distance
// to its interrupt stops at each blank edge, so the catch-up looks again there.
TEST_F(TimersTest, ResetAtEachBlankKeepsAFarTargetUnreached) {
    program(0, 0x0013, 3000); // system clock, reset at the blank, interrupt on target 3,000
    uint32_t walked = 0;
    while (walked < PSX_VBLANK_PERIOD_CYCLES) {
        const uint32_t d = timers_cycles_to_irq(kAllIrqs);
        ASSERT_GT(d, 0u);
        ASSERT_LE(d, 2147u) << "never past the next blank edge";
        advance_with_beam(d);
        walked += d;
    }
    EXPECT_EQ(timers_irq_fired(0), 0u);
    EXPECT_LT(view().counter[0], 2147);
}

TEST_F(TimersTest, CyclesToIrqAnswers) {
    // Dot clock at 256 pixels (NTSC), interrupt on target 10: 62.886 CPU cycles for ten dots.
    program(0, 0x0110, 10);
    EXPECT_EQ(timers_cycles_to_irq(1u << 4), 63u);
    timers_advance(3);
    EXPECT_EQ(timers_cycles_to_irq(1u << 4), 60u);
    EXPECT_EQ(timers_cycles_to_irq(kAllIrqs & ~0x70u), 0xFFFFFFFFu) << "masked";
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0xFFFFFFFFu) << "another timer's bit";

    program(2, 0x0220, 0); // /8 source, wrap interrupt only
    timers_write(reg(2, kCounter), 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(1u << 6), 16u * 8);
    EXPECT_EQ(timers_cycles_to_irq(kAllIrqs), 60u) << "the nearest of all timers";

    program(1, 0x0050, 0x20); // a target behind the counter is reached after the wrap
    timers_write(reg(1, kCounter), 0x30);
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0x10000u - 0x30 + 0x20);
    program(1, 0x0008, 0x20); // reset on target without any interrupt
    EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0xFFFFFFFFu);
}

TEST_F(TimersTest, NextEventIsTheNearestEnabledInterrupt) {
    // Root counter 0 on the system clock with an interrupt at target 0x300, and the vertical
    // blank 0x200 cycles away: only what I_MASK enables counts.
    program(0, 0x0010, 0x300);
    interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES - 0x200);
    struct Case {
        uint32_t mask;
        uint32_t cycles;
    } cases[] = {
        {0, 0xFFFFFFFFu},
        {1u << PSX_IRQ_TIMER0, 0x300},
        {1u << PSX_IRQ_VBLANK, 0x200},
        {(1u << PSX_IRQ_VBLANK) | (1u << PSX_IRQ_TIMER0), 0x200},
        {1u << (PSX_IRQ_TIMER0 + 1), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        i_mask = c.mask;
        EXPECT_EQ(cycles_to_next_event(), c.cycles) << std::hex << c.mask;
    }
    i_mask = 1u << PSX_IRQ_VBLANK;
    interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES);
    EXPECT_EQ(cycles_to_next_event(), 0u) << "a vertical blank already due";
}

TEST_F(TimersTest, CyclesToIrqLandsExactlyOnTheEvent) {
    program(0, 0x0158, 7); // dot clock, repeat, reset on target 7
    timers_advance(2);
    for (int i = 0; i < 5; i++) {
        const uint32_t d = timers_cycles_to_irq(kAllIrqs);
        timers_advance(d - 1);
        EXPECT_EQ(timers_irq_fired(0), uint64_t(i));
        timers_advance(1);
        EXPECT_EQ(timers_irq_fired(0), uint64_t(i + 1));
    }
}

TEST_F(TimersTest, RegisterReadsAndWrites) {
    program(1, 0x1FFF, 0x1234);
    EXPECT_EQ(timers_read(reg(1, kMode)), 0x3FFu | 0x400u) << "mode write keeps bits 0-9, sets 10";
    EXPECT_EQ(timers_read(reg(1, kTarget)), 0x1234u);
    timers_write(reg(1, kCounter), 0x12345);
    EXPECT_EQ(timers_read(reg(1, kCounter)), 0x2345u);
    EXPECT_EQ(timers_read(reg(1, 0xC)), 0u);
    EXPECT_EQ(timers_read(PSX_TIMERS_BASE + 0x30), 0u);
    timers_write(PSX_TIMERS_BASE + 0x30, 5); // ignored
    EXPECT_EQ(timers_read(reg(2, kCounter)), 0u);

    program(0, 0x0000, 4);
    View v = view();
    v.frac[0] = 3;
    timers_set_snapshot(v.counter, v.mode, v.target, v.irq_line, v.frac);
    timers_advance(0x10000);
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x1800u, 0x1800u);
    EXPECT_EQ(timers_read(reg(0, kMode)) & 0x1800u, 0u) << "reached/wrapped clear on read";

    timers_write(reg(0, kCounter), 99);
    timers_write(reg(0, kMode), 0x100);
    EXPECT_EQ(view().counter[0], 0) << "a mode write restarts the counter";
    EXPECT_EQ(view().frac[0], 0u);
}

// Timer 2 synchronised in mode 0 or 3 stops where it is; modes 1 and 2 and no sync count freely,
// read through the bus as a guest reads it.
TEST_F(TimersTest, Timer2SyncModesStopOrFreeRun) {
    struct Case {
        uint32_t mode;
        uint32_t after; // counter after 1,000 cycles
    };
    const Case cases[] = {{0x0000, 1000}, {0x0001, 0}, {0x0003, 1000}, {0x0005, 1000},
                          {0x0007, 0},    {0x0207, 0}, {0x0203, 125}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode 0x" << std::hex << c.mode);
        psx_machine_reset();
        mmio_write32(reg(2, kCounter), 77);
        mmio_write32(reg(2, kMode), c.mode);
        EXPECT_EQ(mmio_read32(reg(2, kCounter)), 0u) << "the mode write resets the counter";
        psx_advance_cycles(1000);
        psx_devices_service_to_now();
        EXPECT_EQ(mmio_read32(reg(2, kCounter)), c.after);
    }
}

TEST_F(TimersTest, SingleTickFormMatchesItsRules) {
    program(1, 0x0150, 100); // horizontal blank source, target interrupt, repeat
    program(2, 0x0200, 0);   // /8
    program(0, 0x0000, 0);   // system clock
    timers_tick(20);
    EXPECT_EQ(view().counter[1], 263);
    EXPECT_EQ(timers_irq_fired(1), 1u);
    EXPECT_EQ(view().counter[2], 2);
    EXPECT_EQ(view().counter[0], 20);
}

TEST_F(TimersTest, SnapshotRoundTripsAndRefusesWrongSizes) {
    program(0, 0x0158, 7);
    program(1, 0x00D8, 0x10);
    program(2, 0x0220, 0);
    timers_advance(12345);
    ASSERT_EQ(timers_snapshot_bytes(), 48u);
    uint8_t saved[48];
    timers_snapshot_write(saved);
    EXPECT_EQ(saved[18], 7) << "targets start at offset 18";

    timers_advance(777);
    uint8_t moved[48];
    timers_snapshot_write(moved);
    ASSERT_NE(memcmp(saved, moved, 48), 0);

    uint8_t big[49] = {};
    memcpy(big, saved, 48);
    EXPECT_EQ(timers_snapshot_read(saved, 47), 0);
    EXPECT_EQ(timers_snapshot_read(big, 49), 0);
    EXPECT_EQ(timers_snapshot_read(nullptr, 48), 0);
    uint8_t now[48];
    timers_snapshot_write(now);
    EXPECT_EQ(memcmp(now, moved, 48), 0) << "a refused read changes nothing";

    EXPECT_EQ(timers_snapshot_read(saved, 48), 1);
    timers_snapshot_write(now);
    EXPECT_EQ(memcmp(now, saved, 48), 0);
}

TEST_F(TimersTest, SnapshotLayoutIsLittleEndianWithoutGaps) {
    // Counters, modes, targets, lines and fractions, each array packed after the last.
    const uint16_t counters[3] = {0x0201, 0x0403, 0x0605};
    const uint32_t modes[3] = {0x0907, 0x1909, 0x0B0A};
    const uint16_t targets[3] = {0x1413, 0x1615, 0x1817};
    const uint32_t lines[3] = {1, 0, 1};
    const uint32_t fracs[3] = {0x030201, 0, 7}; // dot phase, hblank (none), sysclk / 8
    uint8_t expected[48] = {};
    auto put = [&](int at, uint32_t v, int width) {
        for (int i = 0; i < width; i++)
            expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (int t = 0; t < 3; t++) {
        put(0 + 2 * t, counters[t], 2);
        put(6 + 4 * t, modes[t], 4);
        put(18 + 2 * t, targets[t], 2);
        put(24 + 4 * t, lines[t], 4);
        put(36 + 4 * t, fracs[t], 4);
    }
    timers_set_snapshot(counters, modes, targets, lines, fracs);
    uint8_t written[48];
    timers_snapshot_write(written);
    EXPECT_EQ(memcmp(written, expected, 48), 0);

    timers_init();
    ASSERT_EQ(timers_snapshot_read(expected, 48), 1);
    uint16_t c[3], g[3];
    uint32_t m[3], l[3], f[3];
    timers_get_snapshot(c, m, g, l, f);
    EXPECT_EQ(c[1], 0x0403);
    EXPECT_EQ(m[0], 0x0907u);
    EXPECT_EQ(g[2], 0x1817);
    EXPECT_EQ(l[0], 1u);
    EXPECT_EQ(f[0], 0x030201u);
    EXPECT_EQ(f[2], 7u);
}

// Images the counters could not have written are refused with nothing changed: offsets are
// the layout's (modes at 6, lines at 24, fractions at 36).
TEST_F(TimersTest, SnapshotRefusesFieldsTheCountersCannotHold) {
    program(1, 0x0100, 0x10); // counter 1 on the horizontal blank, which keeps no fraction
    program(2, 0x0200, 0);    // counter 2 on the system clock / 8
    timers_advance(3000);
    uint8_t good[48];
    timers_snapshot_write(good);
    struct Corruption {
        int offset;
        uint32_t value;
        const char* what;
    };
    const Corruption cases[] = {
        {6, 0x4000, "mode bit 14"},
        {6, 0x80000000u, "mode bit 31"},
        {24, 2, "line 2"},
        {36, 1, "fraction on a one-cycle tick"},
        {40, 1, "a fraction on the horizontal blank"},
        {44, 8, "fraction of a whole eighth"},
    };
    for (const Corruption& c : cases) {
        uint8_t bad[48];
        memcpy(bad, good, 48);
        for (int i = 0; i < 4; i++)
            bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        timers_init();
        uint8_t before[48], after[48];
        timers_snapshot_write(before);
        EXPECT_EQ(timers_snapshot_read(bad, 48), 0) << c.what;
        timers_snapshot_write(after);
        EXPECT_EQ(memcmp(before, after, 48), 0) << c.what;
    }
    EXPECT_EQ(timers_snapshot_read(good, 48), 1);
}

TEST_F(TimersTest, DebugGetterFillsOnlyWhatIsAsked) {
    program(2, 0x0058, 3);
    timers_advance(5);
    uint16_t counter = 0, target = 0;
    uint32_t m = 0;
    uint64_t events = 0;
    timers_get_debug(2, &counter, &target, &m, &events);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(target, 3);
    EXPECT_EQ(m, mode(2));
    EXPECT_EQ(events, 1u);
    timers_get_debug(2, nullptr, nullptr, nullptr, nullptr);
    counter = 77;
    timers_get_debug(3, &counter, nullptr, nullptr, nullptr);
    EXPECT_EQ(counter, 77);
}

} // namespace

namespace {

// The bulk advance must end in exactly the state that counting tick by tick reaches.
TEST_F(TimersTest, BulkAdvanceMatchesTickByTickCounting) {
    struct State {
        uint16_t counters[3], targets[3];
        uint32_t modes[3], lines[3], fracs[3];
        uint64_t fired[3];
        uint32_t istat;
    };
    auto capture = [] {
        State s;
        timers_get_snapshot(s.counters, s.modes, s.targets, s.lines, s.fracs);
        for (int t = 0; t < 3; t++)
            s.fired[t] = timers_irq_fired(uint32_t(t));
        s.istat = i_stat;
        return s;
    };
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const uint16_t interesting[] = {0, 1, 2, 0x7F, 0x100, 0xFFFE, 0xFFFF};
    for (int round = 0; round < 300; round++) {
        uint16_t counters[3], targets[3];
        uint32_t modes[3], lines[3] = {0, 0, 0}, fracs[3] = {0, 0, 0};
        for (int t = 0; t < 3; t++) {
            // System clock only (the single-tick form carries no fraction), bits 3-7 at random.
            modes[t] = (next() & 0xF8) | 0x400;
            targets[t] = (next() & 1) ? interesting[next() % 7] : uint16_t(next());
            counters[t] = (next() & 1) ? interesting[next() % 7] : uint16_t(next());
            lines[t] = next() & 1;
        }
        const uint32_t cycles = (next() & 1) ? next() % 0x30000 : next() % 300;
        auto run = [&](void (*count)(uint32_t)) {
            psx_machine_reset(); // the interrupt events start from zero
            timers_set_snapshot(counters, modes, targets, lines, fracs);
            count(cycles);
            return capture();
        };
        const State bulk = run(timers_advance);
        const State single = run(timers_tick);

        for (int t = 0; t < 3; t++) {
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " timer " << t << " mode 0x" << std::hex
                         << modes[t] << " counter 0x" << counters[t] << " target 0x" << targets[t]
                         << " cycles 0x" << cycles);
            EXPECT_EQ(bulk.counters[t], single.counters[t]);
            EXPECT_EQ(bulk.modes[t], single.modes[t]);
            EXPECT_EQ(bulk.lines[t], single.lines[t]);
            EXPECT_EQ(bulk.fired[t], single.fired[t]);
        }
        EXPECT_EQ(bulk.istat, single.istat) << "round " << round;
        if (HasFailure()) break;
    }
}

} // namespace
