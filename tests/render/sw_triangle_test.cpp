/*
 * Checks triangle coverage, colour interpolation, texel fetching, blending and masking, mostly by
 * drawing a small shape and reading back VRAM or the shadow. Textured tests write their texels and
 * palette into VRAM first, and the draw or a direct fetch then reads them from there. Mode setters
 * keep their effect until changed, whereas the precise positions and perspective weights serve one
 * triangle and must be set again before each draw that needs them. With a scale above 1, a draw
 * runs a native pass and a second, larger pass into the shadow.
 */
#include "sw_fixture.h"

namespace {

// The three page words select the same page x and differ in texel depth, so a test can change the
// depth without moving its texels.
class SwTriangleTest : public SwRasterTest {
  protected:
    // 4-bit page at page x 320 (texpage 5) with its CLUT at (0, 500).
    static constexpr int kPage4 = 0x0005, kPage8 = 0x0085, kPage15 = 0x0105;
    // Stores one palette entry at column index of row 500, so a fetch finds it only when given
    // CLUT position (0, 500).
    void put_clut(int index, uint16_t color) { px(index, 500) = color; }
};

TEST_F(SwTriangleTest, FillRuleExcludesRightAndBottomEdges) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x001F);
    // Row y runs from column 0 to 3 - y, because the slanted edge meets row y at x = 4 - y and
    // that column is excluded. The total is 4 + 3 + 2 + 1 = 10.
    const std::vector<std::vector<int>> rows = {{0, 1, 2, 3}, {0, 1, 2}, {0, 1}, {0}, {}};
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(lit_columns(y, 0, 8), rows[y]) << "row " << y;
    EXPECT_EQ(count_nonzero(), 10);
}

TEST_F(SwTriangleTest, SmallTrianglesCoverThePixelsTheirEdgesRoundUpTo) {
    struct Case {
        int x0, y0, x1, y1, x2, y2, covered;
    } cases[] = {
        {0, 0, 1, 0, 0, 1, 1}, // one pixel
        {0, 0, 0, 1, 1, 0, 1}, // the same in the other winding
        {0, 0, 2, 0, 0, 0, 0}, // zero height
        {0, 0, 0, 3, 0, 6, 0}, // zero width
        {1, 0, 2, 2, 0, 2, 1}, // point up: row 0 is empty, edges meet at x 1
        {0, 0, 2, 0, 1, 2, 3}, // point down
        {0, 0, 3, 1, 1, 2, 2}, // skinny sliver
        {10, 10, 12, 10, 10, 12, 3},
    };
    // Each row covers ceil(left) up to but not including ceil(right). For the sliver, row 0 has
    // both edges at x 0 and is empty; in row 1 the left edge at 0.5 rounds up to 1 and the right
    // is at 3, so columns 1 and 2 are lit.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1
                                          << " " << c.x2 << "," << c.y2);
        std::fill(vram_.begin(), vram_.end(), 0);
        sw_draw_flat_triangle(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_EQ(count_nonzero(), c.covered);
    }
}

TEST_F(SwTriangleTest, AdjacentTrianglesShareEdgesWithoutGapsOrOverlap) {
    sw_set_semi_transparency(1, 1); // additive: an overlap would show as 2
    // Both triangles own the edge from (40, 7) to (9, 33), given in the same order here.
    sw_draw_flat_triangle(3, 1, 40, 7, 9, 33, 1);
    sw_draw_flat_triangle(40, 7, 9, 33, 45, 38, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            EXPECT_LE(px(x, y), 1) << x << "," << y;
    // Rows through the shared edge have one contiguous run.
    for (int y = 8; y < 33; ++y) {
        auto cols = lit_columns(y, 0, 64);
        ASSERT_FALSE(cols.empty());
        // A gap makes the span longer than the number of lit pixels: columns 10, 11 and 13 span 4
        // but count 3.
        EXPECT_EQ(cols.back() - cols.front() + 1, static_cast<int>(cols.size())) << "row " << y;
    }
}

TEST_F(SwTriangleTest, DrawAreaClipsTriangles) {
    // Both corners are inclusive, so columns 2 to 3 and rows 1 to 2 leave four pixels of a
    // triangle that covers more on either side.
    sw_set_draw_area(2, 1, 3, 2);
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, 1);
    EXPECT_EQ(lit_columns(1), (std::vector<int>{2, 3}));
    EXPECT_EQ(lit_columns(2), (std::vector<int>{2, 3}));
    EXPECT_EQ(count_nonzero(), 4);
}

TEST_F(SwTriangleTest, GouraudWithEqualColoursIsFlat) {
    const uint16_t c = rgb15(3, 17, 29);
    // Equal corners make every gradient zero, so a pixel that differs points to an error in the
    // interpolation setup or rounding.
    sw_draw_gouraud_triangle(5, 5, c, 60, 9, c, 20, 50, c);
    int drawn = 0;
    for (uint16_t p : vram_) {
        if (!p) continue;
        ++drawn;
        EXPECT_EQ(p, c);
    }
    // The triangle's area is about 1207 pixels; this loose bound keeps the loop above from passing
    // on an empty picture.
    EXPECT_GT(drawn, 900);
}

TEST_F(SwTriangleTest, GouraudInterpolatesAlongTheRow) {
    // Left edge red 0, right edge red 31 on every row.
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 32, 0, rgb15(31, 0, 0), 0, 32, rgb15(0, 0, 0));
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(16, 0) & 31, 15); // 0 + trunc(0.5 * 31)
    EXPECT_EQ(px(31, 0) & 31, 30); // 31/32 of the way
    // A quarter of the way down, the short edge has red 31 + trunc(-7.75) = 24. Column 8 of 24
    // then gets 8 * 24 / 24 = 8.
    EXPECT_EQ(px(8, 8) & 31, 8);   // row 8: long edge at x 0 (red 0), short at 24 (red 24)
}

TEST_F(SwTriangleTest, TexelFetchThroughEachDepthAndClut) {
    // 4-bit: u = 6 is nibble 2 of the word at column 321.
    px(321, 0) = 0x0A00;
    // A word holds four 4-bit texels with the lowest nibble first: 6 / 4 = 1 picks the column, 6 %
    // 4 = 2 the nibble, and 0x0A00 >> 8 gives index 0xA.
    put_clut(0xA, rgb15(1, 2, 3));
    EXPECT_EQ(swr::texel_fetch(6, 0, kPage4, 0, 500), rgb15(1, 2, 3));
    // 8-bit: u = 6 is the low byte of the word at column 323.
    px(323, 0) = 0x77C5;
    // Two texels share a word here, so 6 / 2 = 3 picks the column and the remainder 0 the low
    // byte, 0xC5.
    put_clut(0xC5, rgb15(4, 5, 6));
    EXPECT_EQ(swr::texel_fetch(6, 0, kPage8, 0, 500), rgb15(4, 5, 6));
    // 15-bit reads the page directly; page y 256 comes from bit 4.
    px(326, 256 + 3) = 0x8421;
    // The texel comes back unchanged, bit 15 included, because no palette is involved at this
    // depth.
    EXPECT_EQ(swr::texel_fetch(6, 3, kPage15 | 0x10, 0, 500), 0x8421);
    // The CLUT x is added to the index and wraps at 1024.
    px(1023, 7) = 0x1234;
    px(320, 9) = 0x0003;
    // Index 3 added to CLUT x 1020 lands on column 1023.
    EXPECT_EQ(swr::texel_fetch(0, 9, kPage4, 1020, 7), 0x1234);
}

TEST_F(SwTriangleTest, TextureWindowRepeatsAWindowOfThePage) {
    struct Case {
        uint32_t window;
        unsigned u, v, expect_u, expect_v;
    } cases[] = {
        {0x1F | 0x1F << 10, 0x03, 9, 0xFB, 9},
        {0x1F | 0x1F << 10, 0xA6, 9, 0xFE, 9},
        {0x01 << 5 | 0x00 << 15, 40, 0x0F, 40, 0x07},
        {0x03 | 0x02 << 10, 0x1F, 0, 0x17, 0},
    };
    // Mask and offset are five-bit fields in units of 8 texels, x mask lowest, then y mask, x
    // offset and y offset. Masked bits of the coordinate are replaced by the offset's: with mask 3
    // and offset 2, 0x1F & ~0x18 = 0x07, and 0x07 | 0x10 = 0x17.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::fill(vram_.begin(), vram_.end(), 0);
        // This is the one non-zero pixel in VRAM, so a fetch from another address returns 0 and
        // fails.
        px(320 + c.expect_u, c.expect_v) = 0x0123;
        sw_set_texture_window(c.window);
        EXPECT_EQ(swr::texel_fetch(c.u, c.v, kPage15, 0, 0), 0x0123);
    }
}

TEST_F(SwTriangleTest, TransparentTexelsAndModulation) {
    struct Case {
        uint16_t texel;
        int mod, raw;
        uint16_t dst, expected;
    } cases[] = {
        {0x0000, 128, 0, 0x1111, 0x1111},                  // 0x0000 never drawn
        {0x0000, 128, 1, 0x1111, 0x1111},                  // not even raw
        {0x8000, 128, 0, 0x1111, 0x8000},                  // black with bit 15 is opaque
        {rgb15(16, 16, 16), 255, 0, 0, rgb15(31, 31, 31)}, // (16 * 31) >> 4 saturates
        {rgb15(10, 20, 30), 128, 0, 0, rgb15(10, 20, 30)}, // 128 is neutral
        {rgb15(10, 20, 30), 64, 0, 0, rgb15(5, 10, 15)},   // half
        {rgb15(10, 20, 30) | 0x8000, 64, 1, 0, rgb15(10, 20, 30) | 0x8000}, // raw: bit 15 kept
    };
    // A channel is scaled by (mod >> 3) / 16, so 64 becomes 8 and halves 10 to 5. The 0x1111
    // background tells a skipped pixel from one drawn black.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.texel << " mod " << c.mod);
        std::fill(vram_.begin(), vram_.end(), 0);
        px(320, 0) = c.texel;
        px(600, 100) = c.dst;
        sw_set_color_modulation(c.mod, c.mod, c.mod, c.raw);
        sw_draw_textured_rect(600, 100, 1, 1, 0, 0, 0, 0, kPage15);
        EXPECT_EQ(px(600, 100), c.expected);
    }
}

TEST_F(SwTriangleTest, SemiTransparencyModes) {
    const uint16_t back = rgb15(20, 10, 4), front = rgb15(16, 30, 31);
    struct Case {
        int mode;
        uint16_t expected;
    } cases[] = {
        {0, rgb15(18, 20, 17)},
        {1, rgb15(31, 31, 31)},
        {2, rgb15(4, 0, 0)},
        {3, rgb15(24, 17, 11)},
    };
    // With back red 20 and front red 16, the modes give the average 18, the sum 36 capped at 31,
    // the difference 4, and back plus a quarter of front, 24. Differences below zero stop at 0, as
    // in green 10 - 30.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        sw_set_semi_transparency(1, c.mode);
        // Blending reads the target, so the background has to be restored for each mode.
        px(0, 0) = back;
        sw_draw_flat_triangle(0, 0, 1, 0, 0, 1, front);
        EXPECT_EQ(px(0, 0), c.expected);
        // Textured pixels blend only when the texel's bit 15 is set, which they also write.
        px(320, 0) = front | 0x8000;
        px(321, 0) = front;
        px(50, 0) = back;
        px(51, 0) = back;
        sw_draw_textured_rect(50, 0, 2, 1, 0, 0, 0, 0, kPage15);
        EXPECT_EQ(px(50, 0), c.expected | 0x8000);
        EXPECT_EQ(px(51, 0), front);
    }
}

TEST_F(SwTriangleTest, MaskCheckProtectsAndMaskSetMarks) {
    px(1, 1) = 0x8000 | 5;
    sw_set_mask_bits(1, 1);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, rgb15(1, 1, 1));
    EXPECT_EQ(px(1, 1), 0x8000 | 5);
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(1, 1, 1));
    // The check must be off again here, since the first triangle left bit 15 set on its pixels and
    // they would refuse the next draw.
    sw_set_mask_bits(0, 0);
    sw_set_semi_transparency(1, 0);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, rgb15(1, 1, 1));
    EXPECT_EQ(px(0, 0), rgb15(1, 1, 1)) << "a blended result takes bit 15 only from the set flag";
}

TEST_F(SwTriangleTest, TexturedTriangleMapsTexelsOneToOne) {
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u)
            px(320 + u, v) = rgb15(u + 1, v + 1, 0);
    // Sixteen pixels map to sixteen texels, so u and v equal the distance from (100, 100). The
    // vertices name texel 16, but the fill rule excludes the pixels that would reach it.
    sw_draw_textured_triangle(100, 100, 0, 0, 116, 100, 16, 0, 100, 116, 0, 16, 0, 0, kPage15);
    EXPECT_EQ(px(100, 100), rgb15(1, 1, 0));
    EXPECT_EQ(px(107, 100), rgb15(8, 1, 0));
    EXPECT_EQ(px(101, 103), rgb15(2, 4, 0));
    EXPECT_EQ(px(100, 115), rgb15(1, 16, 0));
}

TEST_F(SwTriangleTest, ShadedTexturedModulatesPerVertex) {
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u)
            px(320 + u, v) = rgb15(16, 16, 16);
    // Vertex colours carry eight bits per channel, with 0x80 as neutral and 0x40 as half, which
    // turns texel 16 into 8.
    const uint32_t half = 0x404040, full = 0x808080;
    sw_draw_shaded_textured_triangle(100, 100, 0, 0, half, 116, 100, 15, 0, half, 100, 116, 0, 15,
                                     half, 0, 0, kPage15, 0);
    EXPECT_EQ(px(104, 104), rgb15(8, 8, 8));
    sw_draw_shaded_textured_triangle(200, 100, 0, 0, full, 216, 100, 15, 0, 0, 200, 116, 0, 15, 0,
                                     0, 0, kPage15, 0);
    EXPECT_EQ(px(200, 100), rgb15(16, 16, 16));
    // Only the first vertex is at full brightness, and column 210 is 10/16 of the way towards a
    // black one.
    EXPECT_LT(px(210, 100) & 31, 16);
    sw_draw_shaded_textured_triangle(300, 100, 0, 0, 0, 316, 100, 15, 0, 0, 300, 116, 0, 15, 0, 0,
                                     0, kPage15, 1);
    EXPECT_EQ(px(301, 101), rgb15(16, 16, 16)) << "raw ignores the vertex colours";
}

TEST_F(SwTriangleTest, CollinearTexturedTriangleDrawsNothingButConsumesInputs) {
    px(320, 0) = 0x7FFF;
    sw_renderer_set_scale(2);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    sw_draw_textured_triangle(0, 0, 0, 0, 4, 4, 0, 0, 8, 8, 0, 0, 0, 0, kPage15);
    // The single non-zero pixel is the texel stored at (320, 0), so the triangle itself drew
    // nothing.
    EXPECT_EQ(count_nonzero(), 1);
    EXPECT_EQ(swr::g_sw.precise_valid, 0);
    EXPECT_EQ(swr::g_sw.persp_valid, 0);
}

TEST_F(SwTriangleTest, FlatTrianglesAlsoConsumeTheOneTriangleInputs) {
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    // A triangle without area must still use up both inputs; left valid, they would be applied to
    // the next, unrelated triangle.
    sw_draw_flat_triangle(0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(swr::g_sw.precise_valid, 0);
    EXPECT_EQ(swr::g_sw.persp_valid, 0);
}

TEST_F(SwTriangleTest, TinyPerspectiveWeightsFallBackToAffine) {
    for (int u = 0; u < 16; ++u)
        px(320 + u, 0) = rgb15(u + 1, 0, 0);
    // The weights are set on each call because the draw consumes them. VRAM needs no clearing in
    // between: the triangle covers the same pixels again and no ramp texel it reads is
    // transparent.
    auto draw = [&](float q0, float q1, float q2) {
        sw_set_perspective_triangle(1, q0, q1, q2);
        sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 2, 0, 0, 0, 0, kPage15);
        std::vector<uint16_t> row(vram_.begin(), vram_.begin() + 16);
        return row;
    };
    // Equal weights cancel out in the perspective division, so this row serves as the affine
    // reference.
    std::vector<uint16_t> affine = draw(1, 1, 1);
    EXPECT_EQ(draw(1e-13f, 1e-13f, 1e-13f), affine);
    // Interpolating u * q and q separately puts column 8 at (0.5 * 16 * 0.25) / (0.5 + 0.125) =
    // 3.2, against 8 in the affine row.
    std::vector<uint16_t> corrected = draw(1.0f, 0.25f, 1.0f);
    EXPECT_NE(corrected, affine);
    // The far end is compressed: halfway across the screen is well before halfway in u.
    EXPECT_LT(corrected[8] & 31, affine[8] & 31);
}

TEST_F(SwTriangleTest, PreciseHalvesRoundAwayFromZeroInTheHiResPass) {
    // Positions are 16.16 fixed point: 0x4000 is 0.25, doubled it is exactly 0.5 and rounds to 1,
    // while 0x3FFF stays just below half and gives 0.
    EXPECT_EQ(swr::scale_precise(2, 0x4000), 1);
    EXPECT_EQ(swr::scale_precise(2, -0x4000), -1);
    EXPECT_EQ(swr::scale_precise(2, 0x3FFF), 0);
    EXPECT_EQ(swr::scale_precise(3, 10 << 16), 30);
    sw_renderer_set_scale(2);
    // Native (0,0)-(2,0)-(0,2); precise positions move it half a native pixel right.
    sw_set_precise_triangle(1, 0x8000, 0, 0x28000, 0, 0x8000, 0x20000);
    // The x positions 0.5 and 2.5 become 1 and 5 in the shadow, so its row 0 covers columns 1 to
    // 4.
    sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, 1);
    EXPECT_EQ(hr(0, 0), 0);
    EXPECT_EQ(hr(1, 0), 1);
    EXPECT_EQ(hr(4, 0), 1);
    EXPECT_EQ(hr(5, 0), 0);
    EXPECT_EQ(px(0, 0), 1) << "the native pass uses the integer positions";
}

TEST_F(SwTriangleTest, HiResPassScalesPositionsWithoutPreciseInput) {
    sw_renderer_set_scale(3);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1);
    int covered = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            covered += hr(x, y) == 1;
    // Enlarging the 10 native pixels into 3 by 3 blocks would give 90; 78 shows that the edges are
    // stepped at shadow resolution.
    EXPECT_EQ(covered, 78); // rows of 12, 11, ... 1 pixels
}

TEST_F(SwTriangleTest, BilinearBlendsNeighboursAndSkipsTransparentOnes) {
    sw_set_texture_filter(1);
    px(320, 0) = rgb15(0, 0, 0) | 0x8000;
    px(321, 0) = rgb15(31, 0, 0);
    px(322, 0) = 0;
    const swr::TexSource src = swr::tex_source(kPage15, 0, 0);
    // Halfway between texels 0 and 1 (sample at u = 1.0 centres on the boundary).
    uint16_t mid = swr::texel_fetch_bilinear(src, 1.0f, 0.5f);
    EXPECT_EQ(mid & 31, 15);
    EXPECT_EQ(mid & 0x8000, 0x8000) << "half the weight carries bit 15";
    // Next to a transparent texel: only the opaque one counts.
    uint16_t edge = swr::texel_fetch_bilinear(src, 1.6f, 0.5f);
    EXPECT_EQ(edge, rgb15(31, 0, 0));
    // A transparent base texel leaves the pixel untouched.
    EXPECT_EQ(swr::texel_fetch_bilinear(src, 2.6f, 0.5f), 0);
}

TEST_F(SwTriangleTest, TriangleClampRectangleFollowsTheSlopes) {
    struct Case {
        int u0, u1, u2;
        int min_u, max_u;
    } cases[] = {
        {0, 16, 0, 0, 15},  // u grows to the right: last column dropped
        {16, 0, 16, 1, 16}, // u shrinks to the right: first column dropped
        {5, 5, 5, 5, 5},    // constant
    };
    // The limits keep filtering from reading a texel no pixel maps to. With u falling from 16 to 0
    // over 16 columns, the last column drawn has u = 1, so texel 0 stays out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u1);
        sw_tri_uv_limits(0, 16, 0, 0, 0, 16, c.u0, c.u1, c.u2, 0, 0, 16);
        EXPECT_EQ(swr::g_uv_lim.min_u, c.min_u);
        EXPECT_EQ(swr::g_uv_lim.max_u, c.max_u);
        EXPECT_EQ(swr::g_uv_lim.min_v, 0);
        EXPECT_EQ(swr::g_uv_lim.max_v, 15);
    }
}

TEST_F(SwTriangleTest, NativePassRowsAreMarkedDirty) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_draw_flat_triangle(0, 10, 4, 10, 0, 14, 1);
    // Rows 10 to 13 count; row 14 is the excluded bottom edge.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
}

} // namespace
