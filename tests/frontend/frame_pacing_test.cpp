// Frame pacing: the sleep step, the deadline pacer on an injected clock (first use, on time,
// catch-up, re-base), the rule choosing the wall clock or driver vsync with the swap interval it
// gives the presenter, and the start-up line naming the cadence.
#include "frontend/frame_pacing.h"
#include "frontend/frontend_state.h"
#include "debug/present_stats.h"
#include "frontend/presenter_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A clock of 1,000,000 ticks a second that moves one tick per read and jumps on sleeps.
struct FakeClock {
    static inline uint64_t now = 0;
    static inline std::vector<uint32_t> sleeps;
    static uint64_t counter() { return now++; }
    static uint64_t frequency() { return 1000000; }
    static void sleep_ms(uint32_t ms) {
        sleeps.push_back(ms);
        now += uint64_t(ms) * 1000;
    }
};
const PacerClock kFake = {FakeClock::counter, FakeClock::frequency, FakeClock::sleep_ms};
constexpr double kPeriodMs = 10.0; // 10,000 ticks
constexpr uint64_t kP = 10000;

class Pacing : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        frontend_state_reset();
        g_host_refresh_hz = 0;
        g_present_vsync_disabled = 0;
        g_netplay_vsync_forced_off = false;
        FakeClock::now = 0;
        FakeClock::sleeps.clear();
    }
    // Calls the pacer at `at`; returns the clock when it returned.
    static uint64_t wait_at(FramePacer& p, uint64_t at) {
        FakeClock::now = at;
        frame_pacer_wait_on(&p, kPeriodMs, &kFake);
        return FakeClock::now;
    }
};

TEST_F(Pacing, SleepStepLeavesTheLastMillisecondToTheSpin) {
    const struct {
        uint64_t now, deadline, f, period;
        uint32_t ms;
    } cases[] = {
        {0, 1500, 1000000, 16000, 0},   // 1.5 ms left: spin only
        {0, 10000, 1000000, 16000, 9},  // 10 ms left in a 16 ms period
        {0, 40000, 1000000, 16000, 15}, // never more than one period
        {0, 2000, 1000000, 16000, 1},
        {0, 1999, 1000000, 16000, 0},
        {5000, 5000, 1000000, 16000, 0},            // due now
        {6000, 5000, 1000000, 16000, 0},            // past due
        {0, 10000, 0, 16000, 0},                    // no frequency: straight to the spin
        {100, 100 + 3 * 2400, 2400, 2400 / 60, 15}, // a coarse counter: 1/60 s is 16 ms
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.f, c.period), c.ms)
            << c.now << " " << c.deadline << " " << c.f << " " << c.period;
}

TEST_F(Pacing, FirstUseSetsTheDeadlineOnePeriodAheadWithoutWaiting) {
    FramePacer p{0};
    EXPECT_LE(wait_at(p, 5000), 5001u);
    EXPECT_EQ(p.deadline, 5000 + kP);
    EXPECT_TRUE(FakeClock::sleeps.empty());
}

TEST_F(Pacing, OnTimeFramesSleepThenSpinToTheDeadline) {
    FramePacer p{100000};
    const uint64_t back = wait_at(p, 100000 - kP); // a whole period early
    EXPECT_EQ(FakeClock::sleeps, (std::vector<uint32_t>{9}));
    EXPECT_GE(back, 100000u);
    EXPECT_LE(back, 100001u);
    EXPECT_EQ(p.deadline, 100000 + kP);
    // A frame 3.5 ms early sleeps 2 ms and spins the rest.
    FakeClock::sleeps.clear();
    const uint64_t again = wait_at(p, 100000 + kP - 3500);
    EXPECT_EQ(FakeClock::sleeps, (std::vector<uint32_t>{2}));
    EXPECT_GE(again, 100000 + kP);
    EXPECT_EQ(p.deadline, 100000 + 2 * kP);
}

TEST_F(Pacing, LateFramesCatchUpAtFullSpeedOrReBaseAfterTwelvePeriods) {
    const struct {
        uint64_t late; // ticks past the deadline at the first call
        int immediate; // calls that return at once before one waits
        bool rebased;  // the first call put the deadline one period after now
    } cases[] = {
        {0, 1, false},        {kP * 9 / 2, 5, false}, // 4.5 periods late: five frames at full speed
        {kP * 11, 12, false}, {kP * 23 / 2, 12, false},
        {kP * 12, 1, true}, // twelve periods and more: no catch-up
        {kP * 13, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.late);
        const uint64_t d = 1000000;
        FramePacer p{d};
        FakeClock::sleeps.clear();
        FakeClock::now = d + c.late;
        int immediate = 0;
        for (int i = 0; i < 20 && FakeClock::sleeps.empty(); i++) {
            const uint64_t before = FakeClock::now;
            frame_pacer_wait_on(&p, kPeriodMs, &kFake);
            if (i == 0) {
                EXPECT_EQ(p.deadline, c.rebased ? before + kP : d + kP);
            }
            if (FakeClock::now - before > 2 || !FakeClock::sleeps.empty()) break;
            immediate++;
        }
        EXPECT_EQ(immediate, c.immediate);
    }
}

TEST_F(Pacing, TheRuleChoosesWallClockOrDriverVsyncAndTheSwapIntervalFollows) {
    const struct {
        double period;
        int vsync;
        double hz;
        int interpolation, slow_disabled;
        bool forced_off;
        int wall, interval;
    } cases[] = {
        {16.68, 1, 59.939998626708984, 0, 0, false, 0, 1}, // 59.94 Hz panel: vsync paces
        {16.68, 1, 60.0, 0, 0, false, 0, 1},
        {16.68, 1, 58.8, 0, 0, false, 0, 1}, // both bounds inclusive
        {16.68, 1, 61.2, 0, 0, false, 0, 1},
        {16.68, 1, 58.79999923706055, 0, 0, false, 1, 0},
        {16.68, 1, 144.0, 0, 0, false, 1, 0},  // 144 Hz: the wall clock
        {16.68, 1, 0.0, 0, 0, false, 1, 0},    // unknown refresh
        {16.68, -1, 60.0, 0, 0, false, 0, -1}, // adaptive is handed on as asked
        {16.68, 0, 60.0, 0, 0, false, 1, 0},
        {16.68, 1, 60.0, 1, 0, false, 1, 0}, // interpolation presents at its own rate
        {16.68, 1, 60.0, 0, 1, false, 1, 0}, // vsync switched off after slow presents
        {16.68, 1, 60.0, 0, 0, true, 1, 0},
        {0.0, 1, 60.0, 0, 0, false, 0, 0}, // uncapped: nothing paces
        {-1.0, 0, 144.0, 1, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        g_frame_period_ms = c.period;
        g_video_vsync = c.vsync;
        g_host_refresh_hz = c.hz;
        g_frame_interpolation = c.interpolation;
        g_present_vsync_disabled = c.slow_disabled;
        g_netplay_vsync_forced_off = c.forced_off;
        EXPECT_EQ(present_should_wall_pace(), c.wall) << c.period << " " << c.vsync << " " << c.hz;
        EXPECT_EQ(present_effective_swap_interval(), c.interval)
            << c.period << " " << c.vsync << " " << c.hz;
    }
}

TEST_F(Pacing, TheStartUpLineNamesTheCadence) {
    const struct {
        double period;
        int vsync;
        double hz;
        int interpolation;
        const char* line;
    } cases[] = {
        {16.6833, 1, 60.0, 0,
         "corvane: present cadence: driver vsync (60.0 Hz panel, wall-clock pacer skipped)\n"},
        {0.0, 1, 60.0, 0, "corvane: present cadence: uncapped (no pacer, no vsync)\n"},
        {16.6833, 0, 60.0, 0, "corvane: present cadence: wall-clock pacer (16.6833 ms/frame)\n"},
        {16.6833, 1, 60.0, 1, "corvane: present cadence: wall-clock pacer (16.6833 ms/frame)\n"},
        {16.6833, 1, 144.0, 0,
         "corvane: present cadence: wall-clock pacer (16.6833 ms/frame); driver vsync off on 144 "
         "Hz panel\n"},
        {16.6833, 1, 0.0, 0,
         "corvane: present cadence: wall-clock pacer (16.6833 ms/frame); driver vsync off (host "
         "refresh unknown)\n"},
    };
    for (const auto& c : cases) {
        g_frame_period_ms = c.period;
        g_video_vsync = c.vsync;
        g_host_refresh_hz = c.hz;
        g_frame_interpolation = c.interpolation;
        char line[192];
        present_cadence_text(line, int(sizeof line));
        EXPECT_STREQ(line, c.line);
    }
}

} // namespace
