// The presenter's pure rules, worked by hand: the aspect box in the window, the rate the
// interpolation thread presents at, and the blend length between captures.
#include "render/gl_interp.h"
#include "render/gl_present.h"

#include <gtest/gtest.h>

namespace {

TEST(PresentBox, LargestCentredRectangleOfTheAspect) {
    struct Case {
        int W, H, num, den, force;
        GlPresentBox box;
    } cases[] = {
        {1920, 1080, 4, 3, 0, {240, 0, 1440, 1080}},
        {1920, 1080, 16, 9, 0, {0, 0, 1920, 1080}},
        {1920, 1080, 16, 9, 1, {240, 0, 1440, 1080}},
        {320, 240, 4, 3, 0, {0, 0, 320, 240}},
        {400, 240, 4, 3, 0, {40, 0, 320, 240}},
        {640, 480, 16, 9, 0, {0, 60, 640, 360}},
        // Rounded down: 600 * 4 / 3 = 800; (1001 - 800) / 2 = 100.
        {1001, 600, 4, 3, 0, {100, 0, 800, 600}},
        // 333 * 3 / 4 = 249 rows, centred from the bottom: (500 - 249) / 2 = 125.
        {333, 500, 4, 3, 0, {0, 125, 333, 249}},
        // A bad aspect is 4:3.
        {1920, 1080, 0, 9, 0, {240, 0, 1440, 1080}},
        {1920, 1080, 16, -1, 0, {240, 0, 1440, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " " << c.num << ":" << c.den
                                        << (c.force ? " forced" : ""));
        GlPresentBox b = gl_present_box(c.W, c.H, c.num, c.den, c.force);
        EXPECT_EQ(b.x, c.box.x);
        EXPECT_EQ(b.y, c.box.y);
        EXPECT_EQ(b.w, c.box.w);
        EXPECT_EQ(b.h, c.box.h);
    }
}

TEST(InterpolationRate, WantedFromFiftyPresentsASecondOrUncapped) {
    struct Case {
        int on;
        double host_hz, target_fps, rate;
    } cases[] = {
        {1, 60, 59.94, 60}, // below 60: the display's rate
        {1, 50, 0, 50},     // 50 Hz display: on
        {1, 48, 0, 0},      // 48 Hz display: off
        {1, 60, -1, -1},    // uncapped
        {1, 60, 120, 120},  // a target from 60 up is taken as it is
        {1, 144, 30, 144},  // a low target follows the display
        {1, 30, 55, 0},     // a 30 Hz display is too slow
        {0, 144, -1, 0},    // off
        {0, 144, 144, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " " << c.host_hz << " " << c.target_fps);
        EXPECT_DOUBLE_EQ(gl_interp_target_rate(c.on, c.host_hz, c.target_fps), c.rate);
    }
}

TEST(InterpolationRate, BlendLengthIsClampedBetweenA240thAndATenthOfASecond) {
    const unsigned long long f = 1000000; // microsecond ticks
    struct Case {
        unsigned long long elapsed, duration;
    } cases[] = {{40000, 40000}, {200000, 100000}, {100000, 100000}, {1000, 4166},
                 {4166, 4166},   {0, 4166},        {16683, 16683}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(gl_interp_clamp_duration(c.elapsed, f), c.duration);
    }
}

} // namespace
