/*
 * Checks how the software renderer reads VRAM out as ARGB, and how it keeps the wide surfaces,
 * which mirror the drawing with extra columns on both sides of the frame buffer. The display tests
 * put words into VRAM and compare the returned pixel count and colours. The wide tests configure a
 * width and left margin, choose a surface by its key, draw or clear, and look at the result
 * through wide() or the read-out calls. Order matters there: mirrored drawing needs a configured
 * width and then a current target.
 */
#include "sw_fixture.h"

namespace {

using SwDisplayTest = SwRasterTest;

// The expansion fills the whole 8-bit range, 31 becoming 255 and 1 becoming 8. Bit 15 doesn't
// reach the output: 0x8000 reads as opaque black.
TEST_F(SwDisplayTest, ConvertsFiveBitChannelsToEight) {
    struct Case {
        uint16_t word;
        uint32_t argb;
    } cases[] = {
        {0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000},
        {0x7C00, 0xFF0000FF}, {0x03E0, 0xFF00FF00}, {0x0421, 0xFF080808},
    };
    for (const Case& c : cases) {
        px(7, 9) = c.word;
        uint32_t out = 0;
        EXPECT_EQ(sw_render_display(&out, 4, 7, 9, 1, 1), 1);
        EXPECT_EQ(out, c.argb) << std::hex << c.word;
    }
}

TEST_F(SwDisplayTest, ReadOutWrapsAndHonoursPitch) {
    px(1023, 511) = 0x001F;
    px(0, 0) = 0x7C00;
    std::vector<uint32_t> out(2 * 4, 0xDEADBEEF);
    // The pitch is in bytes: 16 makes rows of four pixels, of which two are written. Row 1
    // therefore starts at out[4], and out[5] is VRAM (1024, 512), which wraps to (0, 0).
    EXPECT_EQ(sw_render_display(out.data(), 16, 1023, 511, 2, 2), 4);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[5], 0xFF0000FFu);
    EXPECT_EQ(out[2], 0xDEADBEEFu) << "pixels past w in a row are left alone";
    EXPECT_EQ(sw_render_display(out.data(), 16, 0, 0, 0, 2), 0);
}

TEST_F(SwDisplayTest, HiResReadOutAtMultiplierOneIsTheNativeReadOut) {
    px(3, 3) = 0x7FFF;
    uint32_t a[4], b[4];
    EXPECT_EQ(sw_render_display_hires(a, 8, 2, 2, 2, 2), 4);
    sw_render_display(b, 8, 2, 2, 2, 2);
    EXPECT_EQ(std::vector<uint32_t>(a, a + 4), std::vector<uint32_t>(b, b + 4));
}

TEST_F(SwDisplayTest, HiResReadOutShowsTheShadow) {
    sw_renderer_set_scale(2);
    sw_vram_write(1023, 0, 0x7FFF);
    std::vector<uint32_t> out(4 * 2);
    // Two native pixels become 4 x 2 output pixels, hence the count of 8. The second one lies past
    // x 1023 and wraps to x 0, which is black.
    EXPECT_EQ(sw_render_display_hires(out.data(), 16, 1023, 0, 2, 1), 8);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000}));
}

class SwWideTest : public SwRasterTest {
  protected:
    static int surfaces() {
        int n = 0;
        for (uint16_t* s : swr::g_wide_surf)
            n += s != nullptr;
        return n;
    }
    // Wide surface pixel of the current target (multiplier 1).
    static uint16_t wide(int x, int y) {
        // Needs a current target, since g_wide_cur is null without one.
        return swr::g_wide_cur[static_cast<size_t>(y) * swr::g_wide_w * swr::g_scale + x];
    }
};

TEST_F(SwWideTest, AtMostFourSurfacesAndNoEviction) {
    sw_wide_configure(424, 52);
    for (int key : {0, 320, 640, 960}) {
        sw_wide_set_target(key);
        EXPECT_NE(swr::g_wide_cur, nullptr);
    }
    EXPECT_EQ(surfaces(), 4);
    // With all four slots taken, a fifth key gets no surface and leaves no current target. Key 320
    // was the second one set, so it is found again in slot 1.
    sw_wide_set_target(100);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    sw_wide_set_target(320);
    EXPECT_EQ(swr::g_wide_cur, swr::g_wide_surf[1]);
}

TEST_F(SwWideTest, ReconfiguringTheSameWidthKeepsSurfaces) {
    sw_wide_configure(424, 52);
    sw_wide_set_target(0);
    // Only the margin changes here, so the surface and the current target survive. The change to
    // width 432 below drops both.
    sw_wide_configure(424, 40);
    EXPECT_EQ(surfaces(), 1);
    EXPECT_NE(swr::g_wide_cur, nullptr);
    EXPECT_EQ(swr::g_wide_off, 40);
    sw_wide_configure(432, 56);
    EXPECT_EQ(surfaces(), 0);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    sw_wide_set_target(0);
    sw_renderer_set_scale(2);
    EXPECT_EQ(surfaces(), 0) << "a multiplier change drops the surfaces";
    EXPECT_EQ(sw_wide_width(), 432);
    sw_wide_configure(0, 10);
    EXPECT_EQ(sw_wide_width(), 0);
    sw_wide_set_target(0);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
}

TEST_F(SwWideTest, ClearsAndMargins) {
    sw_wide_configure(10, 2);
    // Clears name their surface by key and work before any target is set. With width 10 and margin
    // 2, the margins are columns 0-1 and 8-9, so row 0 keeps zero at column 2.
    sw_wide_clear(0, 1, 2, 0x1111);
    sw_wide_clear_margins(0, 0, 1, 0x2222, 3);
    sw_wide_set_target(0);
    EXPECT_EQ(wide(0, 0), 0x2222);
    EXPECT_EQ(wide(1, 0), 0x2222);
    EXPECT_EQ(wide(2, 0), 0);
    EXPECT_EQ(wide(8, 0), 0x2222);
    EXPECT_EQ(wide(9, 1), 0x1111);
    EXPECT_EQ(wide(5, 2), 0x1111);
    EXPECT_EQ(wide(5, 3), 0);
    sw_wide_configure(10, 0);
    sw_wide_clear_margins(0, 0, 512, 0x3333, 3);
    EXPECT_EQ(wide(0, 0), 0x2222) << "no margins, nothing filled";
}

TEST_F(SwWideTest, DrawingIsMirroredShiftedIntoTheCurrentSurface) {
    sw_wide_configure(424, 52);
    sw_wide_set_target(320);
    // Shift is L - K = 52 - 320: native x 300 lands at 32 in the surface.
    sw_draw_flat_rect(300, 5, 2, 1, 1);
    // The same shift of -268 puts x 280 at column 12, and the triangle's x 290 at column 22.
    sw_draw_line(280, 6, 280, 6, 2);
    sw_draw_flat_triangle(290, 10, 292, 10, 290, 12, 3);
    EXPECT_EQ(wide(32, 5), 1);
    EXPECT_EQ(wide(33, 5), 1);
    EXPECT_EQ(wide(12, 6), 2);
    EXPECT_EQ(wide(22, 10), 3);
    EXPECT_EQ(px(300, 5), 1) << "the native pass still draws";
    // Left of the frame buffer: only the surface's margin receives it.
    sw_draw_flat_rect(300, 7, 1, 1, 4);
    // Native x 300 is now outside the draw area and is clipped from VRAM, while the surface still
    // receives it at column 32.
    sw_set_draw_area(320, 0, 639, 511);
    sw_draw_flat_rect(300, 8, 1, 1, 5);
    EXPECT_EQ(px(300, 8), 0);
    EXPECT_EQ(wide(32, 8), 5);
}

TEST_F(SwWideTest, FullWidthFlatRectangleFillsTheMargins) {
    sw_wide_configure(424, 52);
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 3, 320, 1, 9);
    // The frame buffer covers columns 52 to 371, so these are the outer edges of the surface and
    // both sides of each border.
    for (int x : {0, 51, 52, 371, 372, 423})
        EXPECT_EQ(wide(x, 3), 9) << x;
    // One pixel short of the full 320, the rectangle is only shifted and the margin stays empty.
    sw_draw_flat_rect(0, 4, 319, 1, 9);
    EXPECT_EQ(wide(0, 4), 0);
    EXPECT_EQ(wide(52, 4), 9);
}

TEST_F(SwWideTest, WideReadOutClampsRowsAndDumpChecksCapacity) {
    sw_wide_configure(4, 1);
    sw_wide_clear(0, 511, 1, 0x7FFF);
    std::vector<uint32_t> out(4 * 20);
    // Output row i shows surface row 500 + i, so row 511 appears at i = 11. Later rows repeat it
    // instead of wrapping to black row 0.
    EXPECT_EQ(sw_render_wide_display(out.data(), 16, 0, 500, 20), 80);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[i * 4], i >= 11 ? 0xFFFFFFFFu : 0xFF000000u) << i;
    EXPECT_EQ(sw_render_wide_display(out.data(), 16, 4, 0, 1), 0) << "no surface for key 4";

    std::vector<uint32_t> dump(4 * 512, 7);
    int w = 0, h = 0;
    // The capacity is counted in pixels. One too few gives 0 and leaves the buffer untouched.
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 4 * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(dump[0], 7u);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), 4 * 512, &w, &h, 0), 4 * 512);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(dump.back(), 0xFFFFFFFFu);
}

TEST_F(SwWideTest, BackdropStretchWidensBothEnds) {
    sw_wide_configure(424, 52);
    sw_wide_set_target(0);
    swr::WideStretch none = swr::wide_backdrop_stretch();
    EXPECT_FALSE(none.on) << "no primitive is a backdrop yet";
    // The stretch itself, as the wide pass computes it around the frame buffer centre.
    EXPECT_EQ(swr::round_away((0 - 160.0f) * (424.0f / 320.0f) + 160.0f), -52);
    EXPECT_EQ(swr::round_away(-2.5f), -3);
    EXPECT_EQ(swr::round_away(2.5f), 3);
}

TEST_F(SwWideTest, EmitTileDrawsIntoTheSurfaceOnly) {
    sw_wide_configure(424, 52);
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u)
            px(320 + u, v) = rgb15(16, 16, 16);
    // Page value 0x0105 selects 15-bit texels at x 5 * 64 = 320, where the loop above wrote the
    // grey block.
    sw_wide_emit_tile(0, 0, 0, 0, 0, 0, 0, 0x0105, 0x404040, 0, 0, 0);
    EXPECT_EQ(swr::g_sw.mod_r, 16) << "without a target nothing changes";
    sw_wide_set_target(0);
    sw_wide_emit_tile(0, -10, 230, 0, 0, 0, 0, 0x0105, 0x404040, 0, 0, 0);
    // 0x40 >> 3 = 8, half of the neutral 16, so the grey 16 texels come out as 8.
    EXPECT_EQ(swr::g_sw.mod_r, 8);
    // x -10 plus the margin of 52 is column 42, and the 16-pixel tile ends at column 57.
    EXPECT_EQ(wide(42, 230), rgb15(8, 8, 8));
    EXPECT_EQ(wide(57, 239), rgb15(8, 8, 8));
    EXPECT_EQ(wide(42, 240), 0) << "clipped to 240 rows from top_y";
    EXPECT_EQ(px(0, 230), 0);
}

} // namespace
