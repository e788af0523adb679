// The vertical-blank query's event-horizon jump while the disc loads. The linker routes the
// core's questions to the CD-ROM (is a load in progress, when is its next interrupt) to this
// test, which answers them; the root counters give the other next event.
#include "core/cpu/cycle_clock.h"
#include "core/event_queue.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "core/vsync_query_hle.h"
#include "interp_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int s_loading = 0;
bool s_cd_faked = false;
uint32_t s_cd_cycles = 0xFFFFFFFFu;
} // namespace

extern "C" {
uint32_t __real_cdrom_cycles_to_irq(uint32_t mask);
int __wrap_cdrom_load_in_progress(void) {
    return s_loading;
}
uint32_t __wrap_cdrom_cycles_to_irq(uint32_t mask) {
    if (!s_cd_faked) return __real_cdrom_cycles_to_irq(mask);
    // An event that stays the same distance ahead moves with every cycle: the queue is to ask
    // again each time.
    psx_event_touch(PSX_EVENT_CDROM);
    return s_cd_cycles;
}
}

namespace {

constexpr uint32_t kCounter = 0x80090100u, kGpustatPtr = 0x80090104u;
constexpr uint32_t kTimer1Ptr = 0x80090108u, kTimer1Cache = 0x8009010Cu;
constexpr uint32_t kSite = 0x80012340u, kExtraSite = 0x80012380u, kOtherSite = 0x800123C0u;

class VsyncHorizonTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        psx_vsync_query_hle_reset();
        put(kCounter, {7, 0x1F801814u, 0x1F801110u, 0});
        psx_vsync_query_hle_add_event_horizon_site(kSite);
        psx_vsync_query_hle_add_extra_event_horizon_site(kExtraSite);
        s_loading = 0;
        s_cd_faked = false;
        psx_event_touch(PSX_EVENT_CDROM);
        // The routine's own cost, with no jump.
        cost = call(kSite);
    }
    void TearDown() override {
        s_loading = 0;
        s_cd_faked = false;
        psx_event_touch(PSX_EVENT_CDROM);
        psx_vsync_query_hle_reset();
        InterpTest::TearDown();
    }

    // One query from `site`; the cycles it took.
    uint64_t call(uint32_t site) {
        psx_cpu_state_init(&cpu); // the same load-delay state for every call
        cpu.gpr[mips::a0] = 0xFFFFFFFFu;
        cpu.gpr[mips::ra] = site;
        cpu.gpr[mips::sp] = kStack;
        const uint64_t start = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_enter(&cpu, 0x80100000u, kCounter, kGpustatPtr, kTimer1Ptr,
                                            kTimer1Cache),
                  1);
        EXPECT_EQ(cpu.pc, site);
        return psx_get_cycle_count() - start;
    }
    // Root counter 0 interrupts `cycles` from now (0: no timer event).
    static void timer_event_in(uint32_t cycles) {
        psx_write_word(PSX_TIMERS_BASE + 0x04, cycles ? PSX_TIMER_MODE_IRQ_ON_TARGET : 0);
        psx_write_word(PSX_TIMERS_BASE + 0x08, cycles);
        psx_write_word(PSX_TIMERS_BASE + 0x00, 0);
        i_mask = cycles ? 1u << PSX_TIMER_IRQ_LINE_0 : 0;
    }
    uint64_t cost = 0;
};

// The number after "key" in the statistics.
uint64_t counter(const char* stats, const char* key) {
    const char* at = std::strstr(stats, key);
    return at ? std::strtoull(at + std::strlen(key), nullptr, 10) : ~uint64_t(0);
}

struct HorizonCase {
    const char* name;
    int loading;
    uint32_t timer; // next event of the root counters (0: none)
    uint32_t cd;    // the CD-ROM's next interrupt (0xFFFFFFFF: none)
    uint32_t site;  // the caller's return address
    int any;        // jumps from any site
    int extra_on;   // jumps at the extra sites
    uint64_t jump;  // expected
    bool extra_hit; // counted as an extra-site jump
};

class VsyncHorizonCaseTest : public VsyncHorizonTest,
                             public testing::WithParamInterface<HorizonCase> {};

TEST_P(VsyncHorizonCaseTest, JumpsToTheNextEventFromListedSitesWhileLoading) {
    const HorizonCase& c = GetParam();
    s_loading = c.loading;
    s_cd_faked = true;
    s_cd_cycles = c.cd;
    psx_event_touch(PSX_EVENT_CDROM);
    psx_vsync_query_hle_set_horizon_any(c.any);
    psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_on);
    timer_event_in(c.timer);
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    char before[1024];
    psx_vsync_query_hle_stats_json(before, sizeof before);
    EXPECT_EQ(call(c.site), cost + c.jump);
    uint64_t hits_after = 0, cycles_after = 0;
    psx_vsync_query_hle_horizon_totals(&hits_after, &cycles_after);
    EXPECT_EQ(hits_after - hits, c.jump ? 1u : 0u);
    EXPECT_EQ(cycles_after - cycles, c.jump);
    char after[1024];
    psx_vsync_query_hle_stats_json(after, sizeof after);
    const char* key = c.extra_hit ? "\"extra_horizon_hits\":" : "\"horizon_hits\":";
    EXPECT_EQ(counter(after, key) - counter(before, key), c.jump ? 1u : 0u) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VsyncHorizonCaseTest,
    testing::Values(
        HorizonCase{"NearEventGivesWayToTheCdRom", 1, 40, 5000, kSite, 0, 1, 5000, false},
        HorizonCase{"BothWithin64", 1, 40, 50, kSite, 0, 1, 0, false},
        HorizonCase{"NoCdRomEvent", 1, 40, 0xFFFFFFFFu, kSite, 0, 1, 0, false},
        HorizonCase{"TimerEventAt65", 1, 65, 0xFFFFFFFFu, kSite, 0, 1, 65, false},
        HorizonCase{"TimerEventAt64", 1, 64, 0xFFFFFFFFu, kSite, 0, 1, 0, false},
        HorizonCase{"CdRomAtTheLimit", 1, 40, 1200000, kSite, 0, 1, 1200000, false},
        HorizonCase{"CdRomPastTheLimit", 1, 40, 1200001, kSite, 0, 1, 0, false},
        HorizonCase{"NotLoading", 0, 5000, 0xFFFFFFFFu, kSite, 0, 1, 0, false},
        HorizonCase{"UnlistedSite", 1, 5000, 0xFFFFFFFFu, kOtherSite, 0, 1, 0, false},
        HorizonCase{"AnySite", 1, 5000, 0xFFFFFFFFu, kOtherSite, 1, 1, 5000, false},
        HorizonCase{"ExtraSite", 1, 5000, 0xFFFFFFFFu, kExtraSite, 0, 1, 5000, true},
        HorizonCase{"ExtraSiteSwitchedOff", 1, 5000, 0xFFFFFFFFu, kExtraSite, 0, 0, 0, true}),
    [](const testing::TestParamInfo<HorizonCase>& info) { return std::string(info.param.name); });

TEST_F(VsyncHorizonTest, HorizonSwitchOffStopsEveryJump) {
    s_loading = 1;
    timer_event_in(5000);
    psx_vsync_query_hle_set_horizon_enabled(0);
    EXPECT_EQ(call(kSite), cost);
    psx_vsync_query_hle_set_horizon_enabled(1);
    // The event armed before the first call is one routine nearer: the jump and the routine
    // now end exactly on it.
    EXPECT_EQ(call(kSite), 5000u);
}

} // namespace
