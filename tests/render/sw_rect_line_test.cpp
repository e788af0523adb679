/*
 * Draws rectangles, sprites and lines into a zeroed VRAM and checks which pixels changed and to
 * what colour, at native size and in the enlarged shadow. Scale, draw area, mask flags, blending
 * and filter are global to the rasterizer, so a test sets what it needs before the draw call.
 * Textured cases read texels from the same VRAM they draw into, which is why texture page and
 * target lie apart.
 */
#include "sw_fixture.h"

namespace {

class SwRectLineTest : public SwRasterTest {
  protected:
    static constexpr int kPage15 = 0x0105; // 15-bit texels at page x 320
    // Texel u of row v of the page is red u + 1 (u < 31), green v.
    void texture_ramp() {
        // Red starts at 1 because a texel of 0 is transparent and would leave a hole. u stops at
        // 30, since a red of 32 would carry into green.
        for (int v = 0; v < 32; ++v)
            for (int u = 0; u < 31; ++u)
                px(320 + u, v) = rgb15(u + 1, v, 0);
    }
    // Scans row by row, so the result does not depend on the direction in which a line was drawn.
    std::vector<std::pair<int, int>> lit_points(int w, int h) {
        std::vector<std::pair<int, int>> points;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (px(x, y)) points.emplace_back(x, y);
        return points;
    }
};

TEST_F(SwRectLineTest, FlatRectanglesCoverExactlyTheirSize) {
    sw_draw_flat_rect(10, 10, 0, 5, 1);
    sw_draw_flat_rect(10, 10, 5, -1, 1);
    EXPECT_EQ(count_nonzero(), 0);
    sw_draw_flat_rect(10, 10, 2, 1, 1);
    EXPECT_EQ(lit_columns(10), (std::vector<int>{10, 11}));
    EXPECT_EQ(count_nonzero(), 2);
}

TEST_F(SwRectLineTest, RectanglesClipToTheDrawAreaWithoutWrapping) {
    sw_set_draw_area(0, 0, 1023, 511);
    // Columns 1020 to 1023 of rows 510 and 511 remain, 4 * 2 = 8 pixels.
    sw_draw_flat_rect(1020, 510, 8, 8, 1);
    EXPECT_EQ(lit_columns(511), (std::vector<int>{1020, 1021, 1022, 1023}));
    EXPECT_EQ(count_nonzero(), 8);
}

TEST_F(SwRectLineTest, TexturedRectangleCopiesTexelsAndWrapsU) {
    texture_ramp();
    px(320 + 255, 2) = rgb15(9, 9, 9);
    sw_draw_textured_rect(100, 50, 3, 2, 254, 2, 0, 0, kPage15);
    EXPECT_EQ(px(100, 50), 0) << "texel 254 is empty: transparent";
    EXPECT_EQ(px(101, 50), rgb15(9, 9, 9));
    EXPECT_EQ(px(102, 50), rgb15(1, 2, 0)) << "u wraps to 0";
    EXPECT_EQ(px(102, 51), rgb15(1, 3, 0));
}

TEST_F(SwRectLineTest, ScaledRectanglesStretchAndMirror) {
    texture_ramp();
    struct Case {
        int u0, u1, w;
        std::vector<int> reds;
    } cases[] = {
        {10, 0, 10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}}, // mirrored: texels 10 .. 1
        {0, 4, 8, {1, 1, 2, 2, 3, 3, 4, 4}},           // doubled
        {0, 8, 4, {1, 3, 5, 7}},                       // halved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.u0 << ".." << c.u1 << " over " << c.w);
        // u1 is exclusive and u advances by (u1 - u0) / w: 0 to 8 over 4 pixels reads texels 0, 2,
        // 4 and 6, hence reds 1, 3, 5 and 7.
        sw_draw_textured_rect_scaled(0, 100, c.w, 1, c.u0, 0, c.u1, 1, 0, 0, kPage15);
        std::vector<int> reds;
        for (int x = 0; x < c.w; ++x)
            reds.push_back(px(x, 100) & 31);
        EXPECT_EQ(reds, c.reds);
    }
}

TEST_F(SwRectLineTest, SpriteAtMultiplierTwoUsesTwoByTwoTexelBlocks) {
    texture_ramp();
    // The shadow starts black and the ramp exists only in VRAM, so the colours found below must
    // have been fetched from VRAM by the draw.
    sw_renderer_set_scale(2);
    sw_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, kPage15);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(hr(x, y), rgb15(x / 2 + 1, y / 2, 0)) << x << "," << y;
    EXPECT_EQ(hr(32, 0), 0);
    EXPECT_EQ(hr(0, 32), 0);
}

TEST_F(SwRectLineTest, RectangleClampRectangleUnderFiltering) {
    sw_set_texture_filter(1);
    struct Case {
        int u, w;
        int min_u, max_u;
    } cases[] = {{0, 16, 0, 15}, {200, 100, 0, 255}, {16, -16, 1, 16}};
    // The limits span the texels used: u 0 with width 16 gives 0 to 15. From 200, 100 texels would
    // run to 299, past the page, so the whole 0 to 255 is allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        sw_draw_textured_rect(0, 0, c.w, 1, c.u, 0, 0, 0, kPage15);
        EXPECT_EQ(swr::g_uv_lim.min_u, c.min_u);
        EXPECT_EQ(swr::g_uv_lim.max_u, c.max_u);
    }
    sw_draw_textured_rect_scaled(0, 0, 4, 4, 10, 0, 0, 5, 0, 0, kPage15);
    EXPECT_EQ(swr::g_uv_lim.min_u, 1);
    EXPECT_EQ(swr::g_uv_lim.max_u, 10);
    EXPECT_EQ(swr::g_uv_lim.max_v, 4);
}

TEST_F(SwRectLineTest, BresenhamLines) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> points; // sorted by row, then column
    } cases[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {1, 0, 1, 3, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {0, 0, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        // Points of the previous case would otherwise be counted again.
        std::fill(vram_.begin(), vram_.end(), 0);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, 1);
        EXPECT_EQ(lit_points(8, 8), c.points);
    }
}

TEST_F(SwRectLineTest, LinesAreCutAtVramEdgesNotWrapped) {
    sw_draw_line(1020, 3, 1030, 3, 1);
    EXPECT_EQ(lit_columns(3), (std::vector<int>{1020, 1021, 1022, 1023}));
    sw_draw_line(2, -3, 2, 1, 1);
    // Four pixels from the first line plus rows 0 and 1 of the second.
    EXPECT_EQ(count_nonzero(), 6);
    EXPECT_EQ(px(2, 511), 0);
}

TEST_F(SwRectLineTest, LinesBlendAndHonourTheMaskFlags) {
    px(1, 0) = 0x8000;
    px(2, 0) = rgb15(10, 0, 0);
    sw_set_mask_bits(1, 1);
    sw_set_semi_transparency(1, 1);
    // Additive blending: column 2 becomes 10 + 5 = 15, while bit 15 already set at column 1 blocks
    // the write.
    sw_draw_line(0, 0, 2, 0, rgb15(5, 0, 0));
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(5, 0, 0));
    EXPECT_EQ(px(1, 0), 0x8000);
    EXPECT_EQ(px(2, 0), 0x8000 | rgb15(15, 0, 0));
}

TEST_F(SwRectLineTest, ShadedLineReachesTheEndColourExactly) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 0), 4, 0, rgb15(31, 0, 0));
    std::vector<int> reds, greens;
    for (int x = 0; x < 5; ++x) {
        reds.push_back(px(x, 0) & 31);
        greens.push_back((px(x, 0) >> 5) & 31);
    }
    EXPECT_EQ(reds, (std::vector<int>{0, 7, 15, 23, 31}));
    // The offset is truncated towards zero, not floored: k = 1 gives -7.75, so -7 and green 24.
    EXPECT_EQ(greens, (std::vector<int>{31, 24, 16, 8, 0})); // 31 + trunc(k * -31 / 4)
}

TEST_F(SwRectLineTest, LinePointsBecomeBlocksInTheShadow) {
    sw_renderer_set_scale(2);
    // The area is inclusive and in native pixels, so points 0 and 1 pass and fill shadow columns 0
    // to 3.
    sw_set_draw_area(0, 0, 1, 1);
    sw_draw_line(0, 0, 2, 0, 7);
    EXPECT_EQ(px(2, 0), 0) << "outside the draw area";
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(hr(x, y), 7);
        EXPECT_EQ(hr(4, y), 0);
    }
}

} // namespace
