// Step-by-step behaviour of the device catch-up, seen through the SIO port's two entry points.
#include <gtest/gtest.h>

#include <vector>

#include "input/sio.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "core/timers.h"

namespace {

// One call of the port's advance. The clock already includes the step's own cycles, so a first
// step of 9 from zero is {9, 9}.
struct Step {
    uint64_t clock; // the clock as the device sees it during the step
    uint32_t cycles;
    bool operator==(const Step& o) const { return clock == o.clock && cycles == o.cycles; }
};

std::vector<Step> s_steps;
uint64_t s_event_at;        // absolute clock of a scripted port event; 0 = none
uint32_t s_charge_per_step; // cycles the port charges while it is advanced
// Counts charging steps that ran while psx_in_device_service was clear. The tests expect it to
// stay 0.
int s_nested_service_seen;

// Scripts the port's next event, marking its queue entry as the port does when its event moves.
void script_port_event(uint64_t at) {
    s_event_at = at;
    psx_event_touch(PSX_EVENT_SIO);
}

} // namespace

// These names come from the linker's --wrap option: calls to sio_advance and sio_cycles_to_irq
// arrive at the __wrap_ functions, and the __real_ names reach the port's own code. The test links
// only with that option given for both symbols.
extern "C" void __real_sio_advance(uint32_t cycles);
extern "C" uint32_t __real_sio_cycles_to_irq(uint32_t irq_mask);

extern "C" void __wrap_sio_advance(uint32_t cycles) {
    s_steps.push_back({psx_cycle_count, cycles});
    if (s_charge_per_step) {
        if (!psx_in_device_service) s_nested_service_seen++;
        psx_cyc_charge(s_charge_per_step);
    }
    // Cleared once the clock has reached it; otherwise the distance reported below would be 0 from
    // then on.
    if (s_event_at && psx_cycle_count >= s_event_at) s_event_at = 0; // the event ran
    __real_sio_advance(cycles);
}

// Answers with the nearer of the scripted event and the port's own, so a script can bring an event
// forward but cannot hide a real one. An event already due gives 0. The distance is narrowed to 32
// bits, so scripts must stay within that range.
extern "C" uint32_t __wrap_sio_cycles_to_irq(uint32_t irq_mask) {
    const uint32_t real = __real_sio_cycles_to_irq(irq_mask);
    if (!s_event_at) return real;
    const uint64_t now = psx_cycle_count;
    const uint32_t d = s_event_at > now ? static_cast<uint32_t>(s_event_at - now) : 0;
    return d < real ? d : real;
}

namespace {

std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "{" << s.clock << "," << s.cycles << "}";
}

class CatchupTest : public ::testing::Test {
  protected:
    // The catch-up after the reset runs before the records are cleared, so steps owed from the
    // reset do not appear in a test's list.
    void SetUp() override {
        psx_machine_reset();
        psx_devices_service_to_now();
        s_steps.clear();
        script_port_event(0);
        s_charge_per_step = 0;
        s_nested_service_seen = 0;
    }
    void TearDown() override {
        script_port_event(0);
        s_charge_per_step = 0;
        psx_machine_reset();
    }
    // Moves the clock by n and catches the devices up in one go.
    static void cover(uint32_t n) {
        // The clock is moved directly, not through psx_advance_cycles, so the full distance is
        // caught up at once without regard to the deadline.
        psx_cycle_count += n;
        psx_devices_service_to_now();
    }
};

// An event is reached by a step of a single cycle, with the distance before it covered first. With
// an event 10 away and 100 to cover, the steps are 9, 1 and 90. An event one cycle away needs no
// step before it, and one beyond the distance causes no split.
TEST_F(CatchupTest, StepThatReachesAnEventIsSplitBeforeIt) {
    struct Case {
        const char* what;
        uint32_t vblank_in; // 0 = far away
        uint64_t port_event_in;
        uint32_t cover;
        std::vector<Step> steps;
    } cases[] = {
        {"vertical blank 10 away", 10, 0, 100, {{9, 9}, {10, 1}, {100, 90}}},
        {"nearest event beyond the distance", 0, 500, 100, {{100, 100}}},
        {"event exactly at the end", 0, 100, 100, {{99, 99}, {100, 1}}},
        {"event one cycle away", 0, 1, 100, {{1, 1}, {100, 99}}},
        {"two events", 30, 60, 100, {{29, 29}, {30, 1}, {59, 29}, {60, 1}, {100, 40}}},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh machine with its clock at 0, which lets distances to an
        // event be used as absolute clock values.
        SetUp();
        if (c.vblank_in) interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES - c.vblank_in);
        script_port_event(c.port_event_in);
        cover(c.cover);
        EXPECT_EQ(s_steps, c.steps) << c.what;
        EXPECT_EQ(psx_cycle_count, c.cover) << c.what;
    }
}

TEST_F(CatchupTest, VerticalBlankFallsDueOnTheSplitStep) {
    interrupts_set_cycles_since_vblank(PSX_VBLANK_PERIOD_CYCLES - 10);
    cover(100);
    EXPECT_EQ(interrupts_vblank_raise_count(), 1u);
    // The blank falls at cycle 10 of 100, so 90 cycles have passed since it.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 90u);
    EXPECT_EQ(psx_next_service_cycle, 100u + PSX_SERVICE_HORIZON);
}

// The counter raises its interrupt at 0x100, 0x200 and 0x300. Each is split as above, 0xFF cycles
// and then 1, so the next event has to be worked out afresh after every step.
TEST_F(CatchupTest, RootCounterEventsEachGetTheirOwnStep) {
    timers_write(PSX_TIMERS_BASE + 8, 0x100);
    timers_write(PSX_TIMERS_BASE + 4, 0x0058);
    cover(0x300);
    const std::vector<Step> expected = {{0xFF, 0xFF}, {0x100, 1},    {0x1FF, 0xFF},
                                        {0x200, 1},   {0x2FF, 0xFF}, {0x300, 1}};
    EXPECT_EQ(s_steps, expected);
    EXPECT_EQ(timers_irq_fired(0), 3u);
}

TEST_F(CatchupTest, DeadlineIsTheNearestEventWithinTheHorizon) {
    // An event in 0 means none is scripted, which leaves the deadline at the horizon. The last two
    // rows meet the limit from both sides: 0x4000 is still the event itself, while 0x4001 is cut
    // back to 0x4000.
    struct Case {
        uint64_t event_in;
        uint64_t deadline;
    } cases[] = {{0, PSX_SERVICE_HORIZON}, {50, 50}, {0x4000, 0x4000}, {0x4001, 0x4000}};
    for (const Case& c : cases) {
        SetUp();
        script_port_event(c.event_in);
        psx_devices_mmio_sync();
        EXPECT_EQ(psx_next_service_cycle, c.deadline) << c.event_in;
    }
    SetUp();
    cover(10);
    script_port_event(10); // due now: the deadline is one cycle ahead, never the present
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_next_service_cycle, 11u);
}

// The deadline of 0 makes the fold of 10 cycles catch up at once in one step. The 3 cycles the
// port charges during that step go to the clock, giving 13, and neither remain in the batch nor
// start a second catch-up.
TEST_F(CatchupTest, ChargesDuringAStepGoStraightToTheClock) {
    s_charge_per_step = 3;
    psx_catchup_probe()->armed = 1;
    psx_catchup_probe()->svc_calls = 0;
    psx_next_service_cycle = 0; // the next fold catches up
    psx_advance_cycles(10);
    EXPECT_EQ(s_nested_service_seen, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_catchup_probe()->svc_calls, 1u) << "no nested catch-up";
    ASSERT_EQ(s_steps.size(), 1u);
    EXPECT_EQ(psx_cycle_count, 13u);
}

TEST_F(CatchupTest, ConservativeSteppingTakesSingleCycles) {
    g_event_step_conservative = 1;
    psx_advance_cycles(5);
    const std::vector<Step> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    EXPECT_EQ(s_steps, expected);
    // A deadline of 0 has already passed at any clock value, so the next fold catches up again.
    EXPECT_EQ(psx_next_service_cycle, 0u);
}

// The first 100 cycles only move the clock. The second call brings it exactly to the horizon, and
// one step then covers the whole distance, the earlier 100 included.
TEST_F(CatchupTest, FoldBeforeTheDeadlineStepsNothing) {
    psx_advance_cycles(100);
    EXPECT_TRUE(s_steps.empty());
    psx_advance_cycles(PSX_SERVICE_HORIZON - 100);
    ASSERT_EQ(s_steps.size(), 1u);
    EXPECT_EQ(s_steps[0].cycles, uint32_t(PSX_SERVICE_HORIZON));
}

} // namespace
