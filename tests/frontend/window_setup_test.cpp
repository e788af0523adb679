// The window's size from the requested width, the display aspect and the usable display area,
// and the choice of pacing from the panel's refresh rate as SDL reports it (single precision).
#include "frontend/window_setup.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowSetup, WindowAspectIsClampedToTheUsableArea) {
    const struct {
        int w0, have, usable_w, usable_h, num, den;
        int w, h;
    } cases[] = {
        {0, 1, 1920, 1040, 4, 3, 1386, 1039}, // 1920 would need 1440 rows
        {0, 1, 1920, 1040, 16, 9, 1848, 1039},
        {500, 1, 1920, 1040, 4, 3, 640, 480}, // raised to 640
        {1000, 1, 1920, 1080, 4, 3, 1000, 750},
        {2500, 1, 1920, 1080, 4, 3, 1440, 1080}, // cut to the display, then to its height
        {0, 1, 600, 800, 4, 3, 600, 450},        // a display narrower than 640 wins
        {0, 0, 0, 0, 4, 3, 1280, 960},           // no bounds: 1280 wide
        {500, 0, 0, 0, 4, 3, 640, 480},
        {900, 0, 0, 0, 16, 9, 900, 506},
        {0, 1, 0, 1080, 4, 3, 1280, 960}, // an empty usable area counts as none
        {0, 1, 1920, 0, 4, 3, 1280, 960},
    };
    for (const auto& c : cases) {
        int w = c.w0, h = -1;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.have, c.usable_w, c.usable_h);
        EXPECT_EQ(w, c.w) << c.w0 << " in " << c.usable_w << "x" << c.usable_h << " at " << c.num
                          << ":" << c.den;
        EXPECT_EQ(h, c.h) << c.w0 << " in " << c.usable_w << "x" << c.usable_h;
    }
}

TEST(WindowSetup, PanelsNearSixtyHertzPaceTheFramesOthersKeepTheConsolePeriod) {
    const double console = 1000.0 / 59.94;
    const struct {
        float hz;
        int paced;
        double period;
    } cases[] = {
        {60.0f, 1, 1000.0 / 60.0},
        {59.94f, 1, 1000.0 / 59.939998626708984},
        {61.0f, 1, 1000.0 / 61.0},
        {144.0f, 0, console},
        {50.0f, 0, console},
        {58.8f, 0, console}, // widens to 58.79999923706055, under the bound
        {61.2f, 0, console}, // widens to 61.20000076293945, over it
        {0.0f, -1, console},
        {-5.0f, -1, console},
    };
    for (const auto& c : cases) {
        double period = console;
        EXPECT_EQ(host_refresh_pacing(c.hz, &period), c.paced) << c.hz;
        EXPECT_DOUBLE_EQ(period, c.period) << c.hz;
    }
}

} // namespace
