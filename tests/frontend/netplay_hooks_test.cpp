// The frontend's netplay hooks in this build, where no session is ever active: each returns at
// its first netplay test and touches nothing; and the hold pacing from the frame period.
#include "frontend/frontend_state.h"
#include "frontend/mods_commit.h"
#include "frontend/netplay_hooks.h"
#include "gpu/widescreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class NetplayHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        netplay_hooks_reset();
        gpu_ws_set_netplay_local_viewport(0, 0);
    }
    void TearDown() override {
        frontend_state_reset();
        netplay_hooks_reset();
        gpu_ws_set_netplay_local_viewport(0, 0);
    }
};

TEST_F(NetplayHooks, WithoutASessionEveryHookDoesNothing) {
    // Asked for the local half of a split screen, still nothing without a session.
    g_netplay_local_viewport = 1;
    netplay_barrier_admit(-1); // would end the process if it thought a session ran
    EXPECT_EQ(netplay_local_viewport_slot(), -1);
    std::vector<uint32_t> pixels(8 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i);
    const std::vector<uint32_t> before = pixels;
    int width = 8;
    EXPECT_FALSE(crop_present_to_netplay_local_viewport(pixels.data(), &width, 2));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(pixels, before);
    for (unsigned remaining : {0u, 24u, 25u, 1000u})
        EXPECT_FALSE(netplay_replay_catchup_should_live_present(remaining)) << remaining;
    EXPECT_TRUE(netplay_replay_present_allowed()); // never re-simulating: every frame shows
    netplay_hold_last_present_tick();
    netplay_note_present();
    EXPECT_FALSE(netplay_gl_dual_quality());
    EXPECT_FALSE(netplay_presentation_locked());
}

TEST_F(NetplayHooks, HoldIntervalFollowsTheFramePeriodWithinBounds) {
    const struct {
        double period;
        int interval;
    } cases[] = {{16.68, 17}, {0, 8}, {50, 33}, {7.4, 8}, {16.4, 16}, {33.4, 33}, {-5, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(netplay_hold_interval_ms(c.period), c.interval) << c.period;
}

TEST_F(NetplayHooks, LocalViewportAspectOnlyWithNetplayAndASplitScreenChoice) {
    g_netplay_local_viewport = 1;
    g_netplay_local_viewport_aspect = 2;
    apply_netplay_local_viewport_aspect(false);
    EXPECT_EQ(ws_layer()->local_viewport_cfg, 0);
    apply_netplay_local_viewport_aspect(true);
    EXPECT_EQ(ws_layer()->local_viewport_cfg, 1);
    EXPECT_EQ(g_video_aspect_num, 21);
    EXPECT_EQ(g_video_aspect_den, 9);
    g_netplay_local_viewport_aspect = 0;
    apply_netplay_local_viewport_aspect(true);
    EXPECT_EQ(ws_layer()->local_viewport_cfg, 0);
}

} // namespace
