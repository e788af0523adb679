// Frame presentation's rules: where the SDL path draws a frame (plain 4:3, short frames, wide
// logical areas), which frames fit the staging frame, and the slow-present guard.
#include "frontend/frame_present.h"
#include "debug/present_stats.h"

#include <gtest/gtest.h>

namespace {

TEST(FramePresent, SdlDestinationFitsFourThirdsAndKeepsShortFramesLinesSized) {
    const struct {
        bool fit43;
        int m, logical_w, display_h;
        PresentRect r;
    } cases[] = {
        {true, 2, 1280, 224, {0, 32, 1280, 896}}, // 224 x 960 / 240, centred in 960 lines
        {true, 1, 640, 176, {0, 64, 640, 352}},
        {true, 1, 640, 240, {0, 0, 640, 480}},
        {true, 1, 640, 480, {0, 0, 640, 480}},   // interlaced: whole area
        {true, 1, 853, 240, {106, 0, 640, 480}}, // 4:3 in a 16:9 logical area
        {false, 1, 853, 240, {0, 0, 853, 480}},  // a stretched frame fills it
        {false, 1, 853, 176, {0, 0, 853, 480}},  // short frames keep their size only when 4:3
        {true, 3, 1920, 1, {0, 717, 1920, 6}},
        {true, 1, 640, 0, {0, 239, 640, 1}}, // never less than one line
    };
    for (const auto& c : cases) {
        const PresentRect r = sdl_present_dest(c.fit43, c.m, c.logical_w, c.display_h);
        EXPECT_EQ(r.x, c.r.x) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
        EXPECT_EQ(r.y, c.r.y) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
        EXPECT_EQ(r.w, c.r.w) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
        EXPECT_EQ(r.h, c.r.h) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
    }
}

TEST(FramePresent, AFrameMustFitTheStagingFrameAndTheTexture) {
    const uint64_t one = 640 * 512, two = 4 * one;
    const struct {
        int w, h;
        uint64_t staging;
        int texture_w;
        bool fits;
    } cases[] = {
        {640, 512, one, 640, true},      {640, 480, one, 640, true},
        {853, 480, one, 640, false},     // a native-wide 640-dot display plus its margins
        {853, 480, one, 1 << 30, false}, // too many pixels even where width is free
        {427, 240, one, 640, true},      {1706, 960, two, 1280, false},
        {1280, 1024, two, 1280, true},   {0, 240, one, 640, false},
        {320, -1, one, 640, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(present_frame_fits(c.w, c.h, c.staging, c.texture_w), c.fits)
            << c.w << "x" << c.h << " in " << c.staging << ", texture " << c.texture_w;
}

TEST(FramePresent, ThreeSlowPresentsSwitchVsyncOffTwoDoNot) {
    present_state_reset();
    EXPECT_FALSE(present_slow_guard_note(300));
    EXPECT_FALSE(present_slow_guard_note(250.9)); // not slow
    EXPECT_FALSE(present_slow_guard_note(300));
    EXPECT_EQ(g_present_slow_count, 2u);
    EXPECT_TRUE(present_slow_guard_note(251));
    g_present_vsync_disabled = 1; // the caller switched it off
    EXPECT_FALSE(present_slow_guard_note(400));
    EXPECT_EQ(g_present_slow_count, 3u);
    present_state_reset();
    EXPECT_EQ(g_present_slow_count, 0u);
    EXPECT_EQ(g_present_vsync_disabled, 0);
}

} // namespace
