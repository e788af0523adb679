// GP0 packets as the renderer sees them: limits, drawing area and offset, quads, sprites,
// fills, copies and the drawing mode taken from textured polygons.
#include "gpu_fixture.h"

namespace {

using Calls = std::vector<std::string>;

uint32_t vtx(int x, int y) {
    return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF);
}

TEST_F(GpuTest, TriangleSizeLimit) {
    open_draw_area();
    gp0({0x20000000u, vtx(0, 0), vtx(1024, 10), vtx(0, 20)}); // 1024 wraps to -1024: 1024 wide
    gp0({0x20000000u, vtx(-600, 0), vtx(424, 10), vtx(0, 20)});
    gp0({0x20000000u, vtx(-600, 0), vtx(423, 10), vtx(0, 20)});
    gp0({0x20000000u, vtx(0, 0), vtx(1, 512), vtx(0, 20)}); // 512 tall
    EXPECT_EQ(calls_named("tri"), (Calls{"tri(-600,0,423,10,0,20,0)"}));
}

TEST_F(GpuTest, QuadHalvesObeyTheLimitsSeparatelyAndTheSecondIsP2P1P3) {
    open_draw_area();
    gp0({0x28000000u, vtx(0, 0), vtx(100, 0), vtx(0, 100), vtx(-1000, 100)});
    EXPECT_EQ(calls_named("tri"), (Calls{"tri(0,0,100,0,0,100,0)"}));
    gpu_test_calls().clear();
    gp0({0x28000000u, vtx(0, 0), vtx(10, 0), vtx(0, 10), vtx(10, 10)});
    EXPECT_EQ(calls_named("tri"), (Calls{"tri(0,0,10,0,0,10,0)", "tri(0,10,10,0,10,10,0)"}));
    // With geometry correction off every triangle is announced with no precise data.
    EXPECT_EQ(calls_named("precise"), (Calls{"precise(0,0,0,0,0,0,0)", "precise(0,0,0,0,0,0,0)"}));
}

TEST_F(GpuTest, SemiTransparentAxisAlignedFlatQuadIsOneRectangle) {
    open_draw_area();
    gp0({0x2A00001Fu, vtx(10, 20), vtx(50, 20), vtx(10, 40), vtx(50, 40)});
    EXPECT_EQ(gpu_test_calls(), (Calls{"rect(10,20,40,20,3)"}));
    gpu_test_calls().clear();
    gp0({0x2800001Fu, vtx(10, 20), vtx(50, 20), vtx(10, 40), vtx(50, 40)});
    EXPECT_EQ(calls_named("tri").size(), 2u);
    EXPECT_TRUE(calls_named("rect").empty());
}

TEST_F(GpuTest, TexturedQuadLaidOutAsASpriteBecomesARectangle) {
    open_draw_area();
    const uint32_t clut = (480u << 6 | 2u) << 16; // clut x 32, y 480
    const uint32_t page = (0x1Au | 1u << 7) << 16;
    gp0({0x2C808080u, vtx(100, 50), clut | 8u << 8 | 16u, vtx(132, 50), page | 8u << 8 | 48u,
         vtx(100, 74), 32u << 8 | 16u, vtx(132, 74), 32u << 8 | 48u});
    EXPECT_EQ(gpu_test_calls(), (Calls{"trect(100,50,32,24,16,8,32,480,154)"}));
    gpu_test_calls().clear();
    // Mirrored horizontally: the texels run backwards, so the scaled form draws it.
    gp0({0x2C808080u, vtx(100, 50), clut | 8u << 8 | 48u, vtx(132, 50), page | 8u << 8 | 16u,
         vtx(100, 74), 32u << 8 | 48u, vtx(132, 74), 32u << 8 | 16u});
    EXPECT_EQ(gpu_test_calls(), (Calls{"trect_scaled(100,50,32,24,48,8,16,32,32,480,154)"}));
}

TEST_F(GpuTest, DroppedTexturedTriangleStillTakesItsPage) {
    open_draw_area();
    const uint32_t page = (0x0Bu | 1u << 4 | 2u << 5 | 1u << 7) << 16;
    gp0({0x24808080u, vtx(0, 0), 0u, vtx(1023, 0), page, vtx(-1, 5), 0u});
    EXPECT_TRUE(gpu_test_calls().empty());
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x0Bu | 1u << 4 | 2u << 5 | 1u << 7);
}

TEST_F(GpuTest, DrawingOffsetAndAreaRejection) {
    gp0({0xE3000000u | 10u << 10 | 10u, 0xE4000000u | 100u << 10 | 100u});
    gp0({0xE5000000u | (0x7FDu << 11) | 5u}); // offset (5, -3)
    gp0({0x20000000u, vtx(20, 20), vtx(40, 20), vtx(20, 40)});
    gp0({0x20000000u, vtx(120, 20), vtx(140, 20), vtx(120, 40)}); // right of the area
    gp0({0x20000000u, vtx(0, 0), vtx(5, 0), vtx(0, 12)});         // touches (5, 9)..: above top
    EXPECT_EQ(calls_named("tri"), (Calls{"tri(25,17,45,17,25,37,0)"}));
}

TEST_F(GpuTest, FixedRectanglesAndTheAreaTest) {
    gp0({0xE3000000u, 0xE4000000u | 100u << 10 | 100u});
    gp0({0x78000010u, vtx(500, 400)}); // 16x16: never tested against the area
    gp0({0x70000010u, vtx(500, 400)}); // 8x8 outside: dropped
    gp0({0x68000010u, vtx(100, 100)}); // the dot on the last inclusive pixel
    gp0({0x68000010u, vtx(101, 100)});
    gp0({0x60000010u, vtx(95, 95), 0x00000010u}); // raw height 0: dropped
    gp0({0x60000010u, vtx(95, 95), 0x00100010u});
    EXPECT_EQ(calls_named("rect"),
              (Calls{"rect(500,400,16,16,2)", "rect(100,100,1,1,2)", "rect(95,95,16,16,2)"}));
}

// A variable rectangle's size is 10 bits wide and 9 bits high: 1024 and 512 are sizes of 0 and
// draw nothing, and larger values keep only their low bits.
TEST_F(GpuTest, VariableRectangleSizesAreMasked) {
    gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
    struct Case {
        uint32_t size;
        const char* drawn; // null: nothing
    };
    const Case cases[] = {
        {0x00100400u, nullptr},
        {0x02000010u, nullptr},
        {0x00100401u, "rect(0,0,1,16,2)"},
        {0x02010010u, "rect(0,0,16,1,2)"},
        {0x01FF03FFu, "rect(0,0,1023,511,2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.size);
        gpu_test_calls().clear();
        gp0({0x60000010u, vtx(0, 0), c.size});
        EXPECT_EQ(calls_named("rect"), c.drawn ? Calls{c.drawn} : Calls{});
    }
}

// A textured draw writes each texel's bit 15 to VRAM as the texel has it, blended or not; the
// set-mask setting adds bit 15 to every pixel drawn.
TEST_F(GpuTest, TexturedPixelsKeepTheTexelsMaskBit) {
    struct Case {
        uint32_t cmd, set_mask;
        uint16_t first, second; // bit 15 of the two pixels drawn
    };
    const Case cases[] = {{0x65, 0, 0x8000, 0}, {0x67, 0, 0x8000, 0}, {0x65, 1, 0x8000, 0x8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.cmd << " set mask " << c.set_mask);
        gpu_init();
        open_draw_area();
        gp0({0xA0000000u, 0u << 16 | 64u, 1u << 16 | 2u, 0x03E0801Fu}); // two 15-bit texels
        gp0({0xE1000000u | 1u | 2u << 7, 0xE6000000u | c.set_mask});
        gp0({c.cmd << 24 | 0x808080u, vtx(200, 100), 0, 1u << 16 | 2u});
        EXPECT_EQ(px(200, 100) & 0x8000, c.first);
        EXPECT_EQ(px(201, 100) & 0x8000, c.second);
        EXPECT_EQ(px(201, 100) & 0x7FFF, 0x03E0) << "the texel without bit 15 is not blended";
    }
}

TEST_F(GpuTest, FillRoundsToSixteenAndIgnoresOffsetAndArea) {
    gp0({0xE5000000u | 7u});
    gp0({0x020000FFu, 5u << 16 | 0x13u, 2u << 16 | 0x3F1u});
    gp0({0x020000FFu, 0u, 3u << 16 | 0x11u});
    EXPECT_EQ(calls_named("fill"), (Calls{"fill(16,5,1024,2,31)", "fill(0,0,32,3,31)"}));
    EXPECT_EQ(px(1023, 5), 31); // the fill wraps at the right edge
    EXPECT_EQ(px(15, 6), 31);
}

TEST_F(GpuTest, CopyOfSizeZeroIsTheWholeVram) {
    gp0({0x80000000u, 1u << 16 | 2u, 3u << 16 | 4u, 0u});
    gp0({0x80000000u, 0u, 0u, 0x00020001u});
    EXPECT_EQ(calls_named("copy"), (Calls{"copy(2,1,4,3,1024,512)", "copy(0,0,0,0,1,2)"}));
}

TEST_F(GpuTest, LinesAreLimitedAndOffset) {
    open_draw_area();
    gp0({0xE5000000u | 1u << 11 | 1u});
    gp0({0x40000010u, vtx(0, 0), vtx(1023, 0)});
    gp0({0x40000010u, vtx(-1, 0), vtx(1023, 0)}); // 1024 long
    gp0({0x500000F8u, vtx(0, 0), 0x00F80000u, vtx(10, 10)});
    EXPECT_EQ(gpu_test_calls(), (Calls{"line(1,1,1024,1,2)", "sline(1,1,31,11,11,31744)"}));
}

TEST_F(GpuTest, CommandCountersByCategory) {
    // The counters run from process start, so compare before and after.
    uint64_t before[5], after[5];
    gpu_get_gp0_stats(&before[0], &before[1], &before[2], &before[3], &before[4]);
    const uint64_t words = gpu_get_gp0_count();
    gp0({0x00000000u, 0x02000000u, 0u, 0u, 0xE1000000u, 0x80000000u, 0u, 0u, 0x00010001u,
         0x68000000u, 0u, 0x1F000000u});
    gpu_get_gp0_stats(&after[0], &after[1], &after[2], &after[3], &after[4]);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i] - before[i], 1u) << i; // nop, fill, draw, environment, copy
    EXPECT_EQ(gpu_get_gp0_count() - words, 12u);
}

} // namespace
