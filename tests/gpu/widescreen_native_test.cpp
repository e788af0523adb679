// Native-wide targets and split-screen layout: widths and offsets worked by hand from the aspect,
// the local viewport of a split screen, split evidence aged by vertical blanks, the back end's wide
// target through a recording table, and the native-wide HUD shift, full-screen and backdrop
// widening and clip bounds.
#include "gpu/widescreen.h"

#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_setup.h"
#include "gpu_fixture.h"

namespace {

// The shared recording table plus the wide-surface calls.
const GrBackend* wide_backend() {
    static GrBackend table = [] {
        GrBackend t = *gpu_test_backend();
        t.wide_configure = [](int w, int o) { gpu_test_note("wide_configure", w, o); };
        t.wide_set_target = [](int x) { gpu_test_note("wide_target", x); };
        t.wide_disable_target = [] { gpu_test_note("wide_off", 0); };
        return t;
    }();
    return &table;
}

class WidescreenNativeTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        gr_set_backend_table(wide_backend());
        saved_frame_ = psx_frame_count();
        reset_layer();
        gpu_write_gp1(0x03000000);                     // display on
        gpu_write_gp1(0x08000001);                     // 320 wide, 15-bit
        gpu_write_gp1(0x07000000u | 16u | 256u << 10); // 240 lines
        gpu_ws_set_full_2d(1);                         // every frame is gameplay
        gpu_test_calls().clear();
    }
    void TearDown() override {
        reset_layer();
        psx_set_frame_count(saved_frame_);
        GpuTest::TearDown();
    }
    static void reset_layer() {
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_set_nw_hud_tag_rects(0);
        gpu_ws_set_margin_override(-1);
        ws_split_screen()->now = SplitTrace{0, 0, 0, 0};
        ws_split_screen()->left_age = ws_split_screen()->right_age = 255;
        ws_split_screen()->display_w = ws_split_screen()->display_h = 0;
        gpu_ws_forget_fmv_cache();
    }
    static void draw_area(int x0, int y0, int x1, int y1) {
        gp0({0xE3000000u | uint32_t(y0) << 10 | uint32_t(x0),
             0xE4000000u | uint32_t(y1) << 10 | uint32_t(x1)});
    }
    static void split_seen_recently() {
        ws_split_screen()->left_age = ws_split_screen()->right_age = 0;
    }
    uint64_t saved_frame_ = 0;
};

TEST_F(WidescreenNativeTest, ExtraAndPresentWidthFollowModeAndAspect) {
    struct Case {
        int num, den, mode;
        int32_t offset, extra, present;
    } cases[] = {
        // offset = (4den + (3num - 4den) * 320) / 8den, rounded as the configuration computes it
        {16, 9, 2, 53, 106, 426},  // (36 + 12 * 320) / 72 = 53
        {21, 9, 2, 120, 240, 560}, // (36 + 27 * 320) / 72 = 120.5
        {4, 3, 2, 0, 0, 320},      {16, 9, 1, 0, 0, 320}, {16, 9, 0, 0, 0, 320},
    };
    for (const Case& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.num << ":" << c.den << " " << c.mode;
        EXPECT_EQ(ws_nw_extra(), c.extra) << c.num << ":" << c.den << " " << c.mode;
        EXPECT_EQ(ws_nw_present_width(), c.present) << c.num << ":" << c.den << " " << c.mode;
    }
    // A frame presented 4:3 has no extra columns.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(0);
    psx_set_frame_count(0x52000000); // long after any tag or overhang
    gpu_frame_stats()->ws_sust_ovh_stamp = 0;
    gpu_ws_forget_fmv_cache();
    ASSERT_TRUE(gpu_ws_present_native_43());
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(WidescreenNativeTest, LocalViewportLayoutOfASplitScreen) {
    struct Case {
        int num, den, slot, on;
        uint8_t age;
        int applies;
        int32_t base, width, present, offset;
    } cases[] = {
        // target = (16 * 240 + 4) / 9 = 427, extra = 427 - 160 = 267
        {16, 9, 0, 1, 0, 1, 0, 160, 426, 133},
        {16, 9, 1, 1, 8, 1, 160, 160, 426, 133},
        // target = (21 * 240 + 4) / 9 = 560, extra = 400
        {21, 9, 0, 1, 3, 1, 0, 160, 560, 200},
        {16, 9, 0, 1, 9, 0, 0, 0, 0, 0}, // split last seen nine frames ago
        {16, 9, 0, 0, 0, 0, 0, 0, 0, 0}, // option off
        {4, 3, 0, 1, 0, 0, 0, 0, 0, 0},  // not wider than 4:3
    };
    for (const Case& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, 2);
        gpu_ws_set_netplay_local_viewport(c.on, c.slot);
        ws_split_screen()->left_age = ws_split_screen()->right_age = c.age;
        int32_t base = 0, width = 0, present = 0, offset = 0;
        const int applies = ws_local_viewport_layout(&base, &width, &present, &offset);
        SCOPED_TRACE(::testing::Message() << c.num << ":" << c.den << " slot " << c.slot << " age "
                                          << int(c.age) << " on " << c.on);
        ASSERT_EQ(applies, c.applies);
        EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), c.applies);
        if (!applies) {
            EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
            continue;
        }
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), c.base);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), c.present);
        EXPECT_EQ(ws_disp_w(), c.width);
        EXPECT_EQ(ws_nw_present_width(), c.present);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset);
    }
    // A 24-bit or disabled display has no local viewport.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_seen_recently();
    gpu_write_gp1(0x08000011);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x03000001);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(WidescreenNativeTest, SplitEvidenceAgesWithVerticalBlanks) {
    // Tolerance 320 / 32 = 10 around the middle at 160.
    struct Case {
        int x0, x1;
        uint8_t left, right;
    } halves[] = {
        {0, 159, 1, 0},   {10, 149, 1, 0},  {0, 170, 0, 0},   {11, 159, 0, 0},
        {160, 319, 0, 1}, {150, 309, 0, 1}, {149, 319, 0, 0}, {0, 319, 0, 0},
    };
    for (const Case& c : halves) {
        draw_area(c.x0, 0, c.x1, 239);
        ws_split_screen()->now =
            SplitTrace{0, 0, 0, 0}; // forget the half-set area between E3 and E4
        split_trace_note_draw_area();
        EXPECT_EQ(ws_split_screen()->now.left, c.left) << c.x0 << ".." << c.x1;
        EXPECT_EQ(ws_split_screen()->now.right, c.right) << c.x0 << ".." << c.x1;
        EXPECT_EQ(ws_split_screen()->now.display_w, 320);
        EXPECT_EQ(ws_split_screen()->now.display_h, 240);
    }
    ws_split_screen()->now = SplitTrace{0, 0, 0, 0};
    draw_area(0, 0, 159, 239);
    draw_area(160, 0, 319, 239);
    gpu_vblank_tick();
    EXPECT_TRUE(gpu_last_frame_vertical_split_screen());
    for (int frame = 1; frame <= 8; ++frame)
        gpu_vblank_tick();
    int active = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&active, &left, &right);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(left, 8);
    EXPECT_EQ(right, 8);
    gpu_vblank_tick(); // nine frames since the halves were seen
    EXPECT_FALSE(gpu_last_frame_vertical_split_screen());

    // A change of resolution forgets the ages.
    draw_area(0, 0, 159, 239);
    draw_area(160, 0, 319, 239);
    gpu_vblank_tick();
    ASSERT_TRUE(gpu_last_frame_vertical_split_screen());
    gpu_write_gp1(0x08000000); // 256 wide
    draw_area(0, 0, 40, 239);  // no half of 256, but the size is noted
    gpu_vblank_tick();
    gpu_vertical_split_debug(nullptr, &left, &right);
    EXPECT_EQ(left, 255);
    EXPECT_EQ(right, 255);
    // A display narrower than 256 or an empty area records nothing.
    draw_area(10, 0, 10, 239);
    ws_split_screen()->now = SplitTrace{0, 0, 0, 0};
    split_trace_note_draw_area();
    EXPECT_EQ(ws_split_screen()->now.display_w, 0);
}

TEST_F(WidescreenNativeTest, SyncTargetTellsTheBackEndTheWideSurface) {
    gpu_write_gp1(0x05000000u | 512u); // a second frame buffer at x 512
    gpu_write_gp1(0x05000000u);        // displayed at 0
    gpu_ws_configure(16, 9, 0, 0, 2);
    struct Case {
        int x0, x1;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 319, {"wide_configure(426,53)", "wide_target(0)"}},
        {512, 831, {"wide_configure(426,53)", "wide_target(512)"}},
        {700, 900, {"wide_configure(426,53)"}}, // neither displayed nor remembered
    };
    for (const Case& c : cases) {
        draw_area(c.x0, 0, c.x1, 239);
        gpu_test_calls().clear();
        ws_nw_sync_target();
        EXPECT_EQ(gpu_test_calls(), c.calls) << c.x0;
    }
    // A new drawing area resynchronises by itself.
    gpu_test_calls().clear();
    draw_area(512, 0, 831, 239);
    EXPECT_EQ(gpu_test_calls().back(), "wide_target(512)");
    gpu_test_calls().clear();
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_test_calls(), std::vector<std::string>{"wide_off(0)"});

    // With the local viewport on, the local half is the target and anything else is not widened,
    // not even a remembered frame buffer.
    gpu_ws_configure(16, 9, 0, 0, 2);
    split_seen_recently();
    gpu_ws_set_netplay_local_viewport(1, 1);
    struct LocalCase {
        int x0, x1;
        std::vector<std::string> calls;
    } local[] = {
        {160, 319, {"wide_configure(426,133)", "wide_target(160)"}},
        {0, 159, {"wide_configure(426,133)", "wide_off(0)"}},
        {512, 831, {"wide_configure(426,133)", "wide_off(0)"}},
    };
    for (const LocalCase& c : local) {
        draw_area(c.x0, 0, c.x1, 239);
        gpu_test_calls().clear();
        ws_nw_sync_target();
        EXPECT_EQ(gpu_test_calls(), c.calls) << c.x0;
    }
}

TEST_F(WidescreenNativeTest, HudShiftByThirds) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_core()->gp0_cmd_source_addr = 0x80012340;
    struct Case {
        int corners;
        uint32_t lo, hi;
        int32_t x, w, shift;
    } cases[] = {
        {1, 0, 0, 32, 16, -53}, // centred at 40
        {1, 0, 0, 152, 16, 0},  // centred at 160
        {1, 0, 0, 272, 16, 53}, // centred at 280
        {1, 0, 0, 102, 8, -53}, // 6 * 102 + 3 * 8 = 636 < 2 * 320
        {1, 0, 0, 103, 8, 0},   // 642: the centre third
        {1, 0, 0, 209, 8, 0},   // 1278 <= 4 * 320
        {1, 0, 0, 210, 8, 53},  // 1284
        {0, 0, 0, 32, 16, 0},   // not qualified
        {0, 0x12000, 0x12400, 32, 16, -53},
        {0, 0x12344, 0x12400, 32, 16, 0}, // below the range
        {0, 0x12400, 0x12000, 32, 16, 0}, // an empty range never matches
    };
    for (const Case& c : cases) {
        gpu_ws_set_nw_hud_corners(c.corners);
        gpu_ws_set_nw_left_hud_packet_range(c.lo, c.hi);
        EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift) << c.corners << " " << c.x << " " << c.lo;
    }
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_hud_shift(32, 16), 0);
}

TEST_F(WidescreenNativeTest, FullScreenRectAndBackdropQuadWiden) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    struct RectCase {
        int32_t x, y, w, h, x_out, w_out;
    } rects[] = {
        {0, 0, 320, 240, -53, 426},
        {-4, -2, 330, 250, -57, 436},
        {1, 0, 319, 240, 1, 319}, // starts inside
        {0, 0, 320, 239, 0, 320}, // one line short
    };
    for (const RectCase& c : rects) {
        int32_t x = c.x, w = c.w;
        ws_expand_fullscreen_rect(&x, c.y, &w, c.h);
        EXPECT_EQ(x, c.x_out) << c.x << "," << c.w;
        EXPECT_EQ(w, c.w_out) << c.x << "," << c.w;
    }

    gpu_ws_set_nw_backdrop(1);
    // C = 160; x' = 160 + ((x - 160) * 426 +- 160) / 320, truncated.
    struct QuadCase {
        int32_t x[4], y[4], out[4];
    } quads[] = {
        {{0, 320, 0, 320}, {0, 0, 240, 240}, {-53, 373, -53, 373}},
        {{20, 300, 20, 300}, {10, 10, 100, 100}, {-26, 346, -26, 346}},
        {{0, 320, 0, 320}, {0, 0, 63, 63}, {0, 320, 0, 320}},       // too short
        {{30, 320, 30, 320}, {0, 0, 240, 240}, {30, 320, 30, 320}}, // left edge too far in
        {{0, 320, 160, 320}, {0, 0, 240, 240}, {0, 320, 160, 320}}, // a vertex mid-way
    };
    for (const QuadCase& c : quads) {
        int32_t x[4] = {c.x[0], c.x[1], c.x[2], c.x[3]};
        ws_nw_backdrop_stretch_quad(x, c.y);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(x[i], c.out[i]) << c.x[0] << "," << c.x[1] << " vertex " << i;
    }
    gpu_ws_set_nw_backdrop(0);
    int32_t x[4] = {0, 320, 0, 320};
    const int32_t y[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(x, y);
    EXPECT_EQ(x[0], 0);
}

TEST_F(WidescreenNativeTest, ClipBoundsWidenOnlyOnWideTargets) {
    gpu_write_gp1(0x05000000u | 512u);
    gpu_write_gp1(0x05000000u);
    struct Case {
        int mode, x0, x1;
        int32_t lo, hi;
        int target;
    } cases[] = {
        {2, 0, 319, -53, 372, 1},   // 0 + 53 + 320 - 1
        {2, 512, 831, 459, 884, 0}, // a remembered frame buffer, not displayed
        {2, 700, 900, 700, 900, 0}, // neither
        {1, 0, 319, 0, 319, 0},     // projection widescreen
        {2, 0, 639, -53, 639, 1},   // already wider than the sum
    };
    for (const Case& c : cases) {
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        draw_area(c.x0, 0, c.x1, 239);
        int32_t lo = 0, hi = 0;
        draw_area_host_x_bounds(&lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.mode << " " << c.x0;
        EXPECT_EQ(hi, c.hi) << c.mode << " " << c.x0;
        int32_t x = -1;
        EXPECT_EQ(ws_display_viewport_draw_target(&x), c.target) << c.mode << " " << c.x0;
        if (c.target) {
            EXPECT_EQ(x, 0);
        }
    }
}

TEST_F(WidescreenNativeTest, GpuDrawsWidenedPrimitives) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    draw_area(0, 0, 319, 239);
    gp0({0xE5000000u});
    gpu_test_calls().clear();
    gp0({0x60112233u, 0x00000000u, 240u << 16 | 320u});   // full-screen rectangle
    gp0({0x60445566u, 20u << 16 | 8u, 8u << 16 | 16u});   // HUD box at the left, centred at 16
    gp0({0x60778899u, 20u << 16 | 296u, 8u << 16 | 16u}); // at the right, centred at 304
    const std::vector<std::string> rects = calls_named("rect");
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], "rect(-53,0,426,240," + std::to_string(gpu_color15(0x112233)) + ")");
    EXPECT_EQ(rects[1], "rect(-45,20,16,8," + std::to_string(gpu_color15(0x445566)) + ")");
    EXPECT_EQ(rects[2], "rect(349,20,16,8," + std::to_string(gpu_color15(0x778899)) + ")");
}

} // namespace
