/*
 * Exercises the operations that move pixels without rasterizing, namely fills, copies, uploads,
 * downloads and single writes, and the setters that clamp or reset state. Coordinates wrap at the
 * 1024 by 512 VRAM edges, in contrast to drawing, which clips. Where a shadow exists, these
 * operations must keep it in step with VRAM; the px accessor writes VRAM alone, so shadow tests
 * put their data in through the upload and write calls.
 */
#include "sw_fixture.h"

#include <numeric>

namespace {

using SwVramOpsTest = SwRasterTest;

TEST_F(SwVramOpsTest, FillWrapsAtBothEdgesAndIgnoresDrawState) {
    sw_set_draw_area(100, 100, 200, 200);
    sw_set_mask_bits(1, 1);
    px(1021, 511) = 0x8000;
    // Columns 1020 to 1023 continue at 0 to 11, and row 511 continues at row 0. Both lie outside
    // the draw area, which a fill does not consult.
    sw_fill_rect(1020, 511, 16, 2, 0x1234);
    for (int y : {511, 0}) {
        std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1020, 1021, 1022, 1023};
        EXPECT_EQ(lit_columns(y), expected) << "row " << y;
        EXPECT_EQ(px(1021, y), 0x1234) << "no mask test, no mask set";
    }
    EXPECT_EQ(count_nonzero(), 32);
}

TEST_F(SwVramOpsTest, FillWrapsInsideTheShadowToo) {
    sw_renderer_set_scale(2);
    sw_fill_rect(1023, 511, 2, 2, 0x0155);
    // Native column 1023 becomes shadow columns 2046 and 2047, and its wrapped neighbour 0 becomes
    // 0 and 1; rows follow the same pattern.
    for (int y : {0, 1, 1022, 1023})
        for (int x : {0, 1, 2046, 2047})
            EXPECT_EQ(hr(x, y), 0x0155) << x << "," << y;
    EXPECT_EQ(hr(2, 0), 0);
    EXPECT_EQ(hr(0, 2), 0);
    EXPECT_EQ(hr(2045, 1023), 0);
}

TEST_F(SwVramOpsTest, FillReportsItsRowsToDirtyTracking) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Rows 510, 511 and the wrapped row 0 make three. The later fill of zero width marks none.
    sw_fill_rect(0, 510, 4, 3, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    sw_fill_rect(0, 100, 0, 3, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
}

TEST_F(SwVramOpsTest, CopyDownwardsOverItselfRepeatsTheFirstRow) {
    px(0, 0) = 7;
    px(0, 1) = 1;
    px(0, 2) = 2;
    px(0, 3) = 3;
    // Rows are copied from top to bottom without a buffer for the whole block, so each row reads
    // the 7 just written above it. Buffering the block would give 7, 1, 2, 3 instead.
    sw_copy_rect(0, 0, 0, 1, 1, 4);
    for (int y = 0; y <= 4; ++y)
        EXPECT_EQ(px(0, y), 7) << "row " << y;
}

TEST_F(SwVramOpsTest, CopyWithinARowReadsTheWholeSourceRowFirst) {
    for (int x = 0; x < 8; ++x)
        px(x, 0) = static_cast<uint16_t>(x + 1);
    // Copying pixel by pixel would spread the first value, 1, along the row.
    sw_copy_rect(0, 0, 1, 0, 8, 1);
    for (int x = 1; x <= 8; ++x)
        EXPECT_EQ(px(x, 0), x) << "column " << x;
    EXPECT_EQ(px(0, 0), 1);
}

TEST_F(SwVramOpsTest, CopyWrapsSourceAndDestination) {
    px(1023, 511) = 5;
    px(0, 511) = 6;
    px(1023, 0) = 7;
    // The source's second column wraps to 0 and its second row to row 0, while the destination
    // lies inside VRAM.
    sw_copy_rect(1023, 511, 1022, 510, 2, 2);
    EXPECT_EQ(px(1022, 510), 5);
    EXPECT_EQ(px(1023, 510), 6);
    EXPECT_EQ(px(1022, 511), 7);
}

TEST_F(SwVramOpsTest, CopyHonoursMaskCheckAndSetInVramAndShadow) {
    sw_renderer_set_scale(2);
    px(0, 0) = 0x0011;
    px(1, 0) = 0x0022;
    sw_vram_write(10, 0, 0x8001); // protected destination
    // Repeats the two source pixels through the upload, because the px writes above did not reach
    // the shadow from which the scaled copy is checked.
    sw_vram_transfer_in(0, 0, 2, 1, std::vector<uint16_t>{0x0011, 0x0022}.data());
    sw_set_mask_bits(1, 1);
    sw_copy_rect(0, 0, 10, 0, 2, 1);
    EXPECT_EQ(px(10, 0), 0x8001);
    EXPECT_EQ(px(11, 0), 0x8022);
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < 2; ++s) {
            // Shadow columns 20 and 21 belong to native column 10, and 22 and 23 to column 11.
            EXPECT_EQ(hr(20 + s, k), 0x8001);
            EXPECT_EQ(hr(22 + s, k), 0x8022);
        }
}

TEST_F(SwVramOpsTest, SinglePixelWritesIgnoreTheMaskFlags) {
    sw_set_mask_bits(0, 1);
    px(3, 4) = 0x8000;
    // Coordinates wrap in both directions: 1027 and -1021 both name column 3.
    sw_vram_write(3 + 1024, 4 + 512, 0x0042);
    EXPECT_EQ(px(3, 4), 0x0042);
    EXPECT_EQ(sw_vram_read(3 - 1024, 4 - 512), 0x0042);
}

TEST_F(SwVramOpsTest, UploadWrapsRowsAndColumns) {
    std::vector<uint16_t> src(16);
    std::iota(src.begin(), src.end(), 1);
    // The source is read as two consecutive rows of 8, each split 4 and 4 at the right edge. Its
    // values start at 1, so the count below sees all 16 pixels.
    sw_vram_transfer_in(1020, 511, 8, 2, src.data());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(px(1020 + i, 511), src[i]);
        EXPECT_EQ(px(i, 511), src[4 + i]);
        EXPECT_EQ(px(1020 + i, 0), src[8 + i]);
        EXPECT_EQ(px(i, 0), src[12 + i]);
    }
    EXPECT_EQ(count_nonzero(), 16);
    std::vector<uint16_t> back(16);
    sw_vram_transfer_out(1020, 511, 8, 2, back.data());
    EXPECT_EQ(back, src);
}

TEST_F(SwVramOpsTest, UploadAndDownloadPlainRectangle) {
    std::vector<uint16_t> src = {0x8001, 2, 3, 4, 5, 6};
    sw_set_mask_bits(1, 1);
    sw_vram_transfer_in(100, 200, 3, 2, src.data());
    EXPECT_EQ(px(100, 200), 0x8001);
    EXPECT_EQ(px(102, 201), 6);
    std::vector<uint16_t> back(6);
    sw_vram_transfer_out(100, 200, 3, 2, back.data());
    // Equality also shows that the active set flag added no bit 15 to the uploaded values.
    EXPECT_EQ(back, src);
    // A zero width or a null source writes nothing, so the count stays at the earlier 6.
    sw_vram_transfer_in(0, 0, 0, 2, src.data());
    sw_vram_transfer_in(0, 0, 3, 2, nullptr);
    EXPECT_EQ(count_nonzero(), 6);
}

TEST_F(SwVramOpsTest, WholeVramUploadRebuildsTheShadow) {
    sw_renderer_set_scale(3);
    std::vector<uint16_t> src(1024 * 512);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint16_t>(i * 7);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    EXPECT_EQ(vram_, src);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    for (int y : {0, 1, 300, 511})
        for (int x : {0, 5, 1023})
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(hr(x * 3 + k, y * 3 + (2 - k)), src[y * 1024 + x]);
}

TEST_F(SwVramOpsTest, ScaleIsClampedAndShadowStartsBlack) {
    struct Case {
        int requested, scale, width, height;
    } cases[] = {{9, 4, 4096, 2048}, {0, 1, 1024, 512}, {-3, 1, 1024, 512}, {2, 2, 2048, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Leaves a non-zero pixel in VRAM to show that a new shadow is not filled from it: its
        // block starts at (scale, scale) and reads 0.
        sw_vram_write(1, 1, 0x7FFF);
        sw_renderer_set_scale(c.requested);
        EXPECT_EQ(sw_renderer_scale(), c.scale);
        EXPECT_EQ(swr::g_hr_w, c.width);
        EXPECT_EQ(swr::g_hr_h, c.height);
        EXPECT_EQ(swr::g_hr != nullptr, c.scale > 1);
        if (swr::g_hr) {
            EXPECT_EQ(hr(c.scale, c.scale), 0);
        }
    }
}

TEST_F(SwVramOpsTest, DrawAreaIsClampedToVram) {
    // Each value is clamped on its own and the corners are not swapped, so y1 = 511 stays greater
    // than y2 = 0.
    sw_set_draw_area(-5, 600, 2000, -1);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 511);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 0);
}

TEST_F(SwVramOpsTest, PerspectiveWeightsMustAllBePositive) {
    uint32_t before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(swr::g_sw.persp_valid, 0);
    EXPECT_EQ(swr::g_sw.persp_q[2], 2.0f);
    // Comparisons with NaN are false, so the test has to ask for q > 0; rejecting only q <= 0
    // would let it through.
    sw_set_perspective_triangle(1, 1.0f, __builtin_nanf(""), 2.0f);
    EXPECT_EQ(swr::g_sw.persp_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    // Tiny weights are accepted and counted here; falling back to affine is left to the draw.
    sw_set_perspective_triangle(1, 1e-13f, 1e-13f, 1e-13f);
    EXPECT_EQ(swr::g_sw.persp_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwVramOpsTest, InitResetsDrawingStateButKeepsTheShadow) {
    sw_renderer_set_scale(2);
    sw_set_semi_transparency(1, 7);
    EXPECT_EQ(swr::g_sw.semi_mode, 3);
    sw_set_mask_bits(1, 1);
    sw_set_texture_window(0xFFFFF);
    sw_set_color_modulation(255, 8, 0, 1);
    sw_set_texture_filter(5);
    sw_set_draw_area(1, 2, 3, 4);
    // State is reset, but scale and shadow survive, so a caller who wants native size must set the
    // scale itself.
    sw_renderer_init(vram_.data());
    EXPECT_EQ(sw_renderer_scale(), 2);
    EXPECT_NE(swr::g_hr, nullptr);
    EXPECT_EQ(swr::g_sw.semi_on, 0);
    EXPECT_EQ(swr::g_sw.mask_set + swr::g_sw.mask_check, 0);
    EXPECT_EQ(swr::g_sw.tw_mask_x + swr::g_sw.tw_off_y, 0u);
    // 16 is the neutral factor, 128 >> 3.
    EXPECT_EQ(swr::g_sw.mod_r, 16);
    EXPECT_EQ(sw_texture_filter(), 0);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
}

} // namespace
