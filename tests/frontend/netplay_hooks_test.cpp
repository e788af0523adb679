// The frontend's netplay hooks in this build, where no session is ever active: each returns at
// its first netplay test and touches nothing; and the hold pacing from the frame period.
#include "frontend/frontend_state.h"
#include "frontend/mods_commit.h"
#include "frontend/netplay_hooks.h"
#include "frontend/presenter_state.h"
#include "frontend/window_setup.h"
#include "render/gr_select.h"
#include "tests/support/scoped_env.h"
#include "gpu/widescreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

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

// The software GPU forced for a session: without a window to present in, nothing locks (the
// next call tries again); with one on SDL's dummy driver, the software rasterizer at 1x is
// locked in, and a later call only puts the scale back to 1.
TEST_F(NetplayHooks, ForcingTheSoftwareGpuLocksOnlyWithAPresentPath) {
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const struct {
        bool window;
        const char* says;
        bool locked;
    } cases[] = {
        {false, "corvane: netplay SW GPU forced but present path failed", false},
        {true, "corvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window ? "window" : "no window");
        netplay_hooks_reset();
        gr_set_scale(3);
        if (c.window) {
            sdl_window = SDL_CreateWindow("netplay", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
            ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
        }
        testing::internal::CaptureStdout();
        psx_frontend_netplay_force_sw_gpu();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(netplay_presentation_locked(), c.locked);
        EXPECT_FALSE(netplay_gl_dual_quality());
        EXPECT_EQ(gr_backend(), 0);
        EXPECT_EQ(gr_scale(), 1);
        if (c.locked) {
            gr_set_scale(3);
            testing::internal::CaptureStdout();
            psx_frontend_netplay_force_sw_gpu();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(gr_scale(), 1);
        }
        host_window_teardown();
    }
    gr_set_scale(1);
    netplay_hooks_reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
