// Rewind: its settings, captures at the interval into a bounded ring with the oldest evicted,
// and the browser's stepping with its key-repeat timing.
#include "state_fixture.h"

#include "gpu/vram_dirty.h"
#include "state/menu_panels.h"
#include "state/rewind.h"
#include "state/state_polls.h"

#include <sys/resource.h>

namespace {

class Rewind : public StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        for (const char* name :
             {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"})
            unsetenv(name);
        psx_rewind_reset();
    }
    void TearDown() override {
        psx_rewind_reset();
        StateTest::TearDown();
    }
    // Counts `frames` frames, serving the poll after each as the interrupt check would.
    void run_frames(int frames) {
        for (int i = 0; i < frames; i++) {
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, kCode);
        }
    }
    std::vector<uint32_t> ticks() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < psx_rewind_count(); i++)
            out.push_back(psx_rewind_tick_at(i));
        return out;
    }
};

TEST_F(Rewind, IntervalsAndDepthsSnapToTheNearestAllowedValueTiesToTheSmaller) {
    const struct {
        int n;
        uint32_t interval, depth;
    } cases[] = {{0, 1, 50},   {1, 1, 50},     {10, 8, 50},    {30, 15, 50},   {-5, 15, 200},
                 {75, 15, 50}, {125, 15, 100}, {175, 15, 150}, {201, 15, 200}, {6, 4, 50}};
    for (const auto& c : cases) {
        EXPECT_EQ(rewind_snap_interval(c.n), c.interval) << c.n;
        EXPECT_EQ(rewind_snap_depth(c.n), c.depth) << c.n;
    }
    setenv("PSX_REWIND_INTERVAL", "10", 1);
    setenv("PSX_REWIND_DEPTH", "125", 1);
    EXPECT_EQ(rewind_wanted(), 1);
    EXPECT_EQ(psx_rewind_interval(), 8u);
    EXPECT_EQ(psx_rewind_depth(), 100u);

    psx_rewind_reset();
    setenv("PSX_REWIND", "0", 1);
    EXPECT_EQ(psx_rewind_configure(kBios, kEntry), 0);
    EXPECT_EQ(psx_rewind_enabled(), 0);
}

// One capture at the start, then one every interval; at depth 50 the 51st evicts the oldest.
TEST_F(Rewind, CapturesEveryIntervalAndTheFullRingEvictsTheOldest) {
    psx_rewind_set_interval(4);
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: rewind on (interval=4 fmv=4 depth=50 ~3.3s) — F8 / View / L3\n");
    const Digests before = digests();
    run_frames(9);
    EXPECT_EQ(ticks(), (std::vector<uint32_t>{1, 5, 9}));
    EXPECT_EQ(digests(), before); // a capture only reads the machine
    run_frames(4 * 48);
    ASSERT_EQ(psx_rewind_count(), 50u);
    EXPECT_EQ(psx_rewind_tick_at(0), 5u);
    EXPECT_EQ(psx_rewind_tick_at(49), 201u);
    EXPECT_EQ(psx_rewind_selection(), 49);
}

// Once the ring is full each capture writes into the buffer of the snapshot it evicted: the
// image's pages are mapped already, where a fresh buffer faulted in every one of them (a raw
// image is over 2 MiB: more than 500 pages a capture).
TEST_F(Rewind, AFullRingCapturesIntoTheBufferItEvicts) {
    psx_rewind_set_interval(1);
    // VRAM from its mirror, as a tracked session saves it: the image is all a capture writes.
    gpu_vram_dirty_set_tracking(1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
    testing::internal::GetCapturedStderr();
    run_frames(51); // full, with one evicted buffer in hand
    ASSERT_EQ(psx_rewind_count(), 50u);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    constexpr int kCaptures = 20;
    run_frames(kCaptures);
    getrusage(RUSAGE_SELF, &after);
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(psx_rewind_tick_at(49), 71u);
    const long faults = after.ru_minflt - before.ru_minflt;
    EXPECT_LT(faults, kCaptures * 300L)
        << faults << " page faults for " << kCaptures << " captures";
}

// Opening selects the newest; a held direction steps at the press, 280 ms later, then every
// 70 ms; cancel closes. Keys already held when it opens do nothing.
TEST_F(Rewind, TheBrowserStepsWithItsKeyRepeatTiming) {
    ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_accept(), 0); // nothing to load yet
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1200);
    void* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    EXPECT_EQ(psx_rewind_cancel(), 1);

    run_frames(15 * 6);
    ASSERT_EQ(psx_rewind_count(), 6u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(psx_rewind_selection(), 5);
    psx_rewind_nav_held(1, 0, 0, 0, 0); // held before opening: ignored
    EXPECT_EQ(psx_rewind_selection(), 5);
    psx_rewind_nav_held(0, 0, 0, 0, 10);
    const struct {
        uint32_t now;
        int sel;
    } steps[] = {{100, 4}, {379, 4}, {380, 3}, {449, 3}, {450, 2}, {520, 1}, {590, 0}, {660, 0}};
    for (const auto& s : steps) {
        psx_rewind_nav_held(1, 0, 0, 0, s.now);
        EXPECT_EQ(psx_rewind_selection(), s.sel) << s.now;
    }
    psx_rewind_nav_held(0, 0, 0, 0, 700);
    psx_rewind_nav_held(0, 1, 0, 0, 710);
    EXPECT_EQ(psx_rewind_selection(), 1);
    psx_rewind_nav_held(0, 0, 0, 1, 720);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // Closed, the frame count goes on while the strip slides out.
    psx_rewind_present_tick(800);
    psx_rewind_present_tick(1000);
    EXPECT_EQ(psx_rewind_slide(), 0.0);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
}

} // namespace
