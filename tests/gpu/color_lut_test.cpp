// Screen kinds and their tables, and the readout that uses them.
#include "gpu_fixture.h"

#include "gpu/color_lut.h"

#include <array>
#include <cstdlib>

namespace {

using Rgb = std::array<int, 3>;

Rgb entry(const ColorLut* lut, uint16_t pixel) {
    uint8_t r, g, b;
    color_lut_map555(lut, pixel, &r, &g, &b);
    return {r, g, b};
}

Rgb readout(uint16_t pixel) {
    vram[0] = pixel;
    GPUDisplayInfo info{0, 0, 1, 1, 0, 0};
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 0, 0, &r, &g, &b);
    return {r, g, b};
}

TEST(ColorLutTest, ScreenKindNames) {
    int kind = 9;
    EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(screen_kind_from_name("crt", &kind), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
    EXPECT_EQ(kind, 3);
}

TEST(ColorLutTest, BlackAndWhiteOfEveryKind) {
    struct Case {
        int kind;
        int black, white;
    };
    for (const Case& c : {Case{1, 13, 246}, Case{2, 29, 244}, Case{3, 7, 249}}) {
        const ColorLutConfig config{c.kind, -1.0, 0};
        ColorLut* lut = color_lut_create(&config);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(lut), 0);
        EXPECT_EQ(entry(lut, 0), (Rgb{c.black, c.black, c.black})) << c.kind;
        EXPECT_EQ(entry(lut, 0x7FFF), (Rgb{c.white, c.white, c.white})) << c.kind;
        EXPECT_EQ(entry(lut, 0xFFFF), entry(lut, 0x7FFF)); // the mask bit is ignored
        color_lut_destroy(lut);
    }
    ColorLut* pass = color_lut_create(nullptr);
    EXPECT_EQ(color_lut_is_passthrough(pass), 1);
    EXPECT_EQ(entry(pass, 0x7FFF), (Rgb{255, 255, 255}));
    EXPECT_EQ(entry(pass, 0x0421), (Rgb{8, 8, 8}));
    color_lut_destroy(pass);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

TEST_F(GpuTest, ReadoutFollowsTheScreenKind) {
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(7); // out of range: raw
    EXPECT_EQ(readout(0x7FFF), (Rgb{248, 248, 248}));
    gpu_set_screen_kind(SCREEN_CRT);
    EXPECT_EQ(readout(0x7FFF), (Rgb{246, 246, 246}));

    // The switch wins over the configured kind, raw included, at the next rebuild.
    setenv("PSX_SCREEN", "trinitron", 1);
    gpu_set_screen_kind(SCREEN_RAW);
    EXPECT_EQ(readout(0), (Rgb{7, 7, 7}));
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(SCREEN_COMPOSITE);
    EXPECT_EQ(readout(0), (Rgb{29, 29, 29}));
    gpu_set_screen_kind(SCREEN_RAW);
    EXPECT_EQ(readout(0x001F), (Rgb{248, 0, 0}));
}

} // namespace
