// Draws a fixed script of primitives and compares the display with a committed PNG. A failing run
// keeps the actual image and a difference image in a temporary folder and prints their paths.
#include "sw_fixture.h"

#include "tests/support/golden_image.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(CORVANE_SOURCE_DIR) / "tests/render/golden";
constexpr int kW = 320, kH = 240;
constexpr int kPage4 = 10, kPage8 = 11, kPage15 = 12 | 0x10; // x 640, 704 and 768 (y 256)
constexpr int kClutY4 = 480, kClutY8 = 481;

uint16_t c15(int r, int g, int b) {
    return rgb15(r & 31, g & 31, b & 31);
}

void upload_textures() {
    // 4-bit 64x64: rings of CLUT indices; index 0 is transparent, 15 semi-transparent.
    std::vector<uint16_t> tex4(16 * 64);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u) {
            int d = static_cast<int>(std::sqrt(float((u - 32) * (u - 32) + (v - 32) * (v - 32))));
            int index = d > 30 ? 0 : (d / 3) % 16;
            tex4[v * 16 + u / 4] |= static_cast<uint16_t>(index << (4 * (u & 3)));
        }
    sw_vram_transfer_in(640, 0, 16, 64, tex4.data());
    std::vector<uint16_t> clut4(16);
    for (int i = 1; i < 16; ++i)
        clut4[i] = c15(i * 2, 31 - i * 2, (i * 5) & 31);
    clut4[15] |= 0x8000;
    sw_vram_transfer_in(0, kClutY4, 16, 1, clut4.data());

    // 8-bit 64x64: diagonal bands through a 256-entry palette.
    std::vector<uint16_t> tex8(32 * 64);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u)
            tex8[v * 32 + u / 2] |=
                static_cast<uint16_t>(((u * 3 + v * 5) & 0xFF) << (8 * (u & 1)));
    sw_vram_transfer_in(704, 0, 32, 64, tex8.data());
    std::vector<uint16_t> clut8(256);
    for (int i = 0; i < 256; ++i)
        clut8[i] = c15(i >> 3, (i * 7) >> 3, 31 - (i >> 3));
    sw_vram_transfer_in(0, kClutY8, 256, 1, clut8.data());

    // 15-bit 64x64 at y 256: a colour checkerboard with a transparent corner.
    std::vector<uint16_t> tex15(64 * 64);
    for (int v = 0; v < 64; ++v)
        for (int u = 0; u < 64; ++u)
            tex15[v * 64 + u] =
                ((u / 8 + v / 8) & 1) ? c15(u / 2, v / 2, 20) : c15(31, 31 - v / 2, u / 4);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            tex15[v * 64 + u] = 0;
    sw_vram_transfer_in(768, 256, 64, 64, tex15.data());
}

void draw_scene() {
    sw_set_draw_area(0, 0, kW - 1, kH - 1);
    sw_fill_rect(0, 0, kW, kH, c15(2, 3, 8));

    // Gouraud fan and flat triangles.
    sw_draw_gouraud_triangle(10, 10, c15(31, 0, 0), 90, 20, c15(0, 31, 0), 30, 90, c15(0, 0, 31));
    sw_draw_gouraud_triangle(90, 20, c15(0, 31, 0), 30, 90, c15(0, 0, 31), 100, 80, c15(31, 31, 0));
    sw_draw_flat_triangle(110, 10, 150, 14, 112, 50, c15(25, 25, 25));
    sw_draw_flat_triangle(151, 15, 113, 51, 155, 55, c15(12, 20, 28));

    // Textured quads, each as two triangles: 4-bit, 8-bit modulated, 15-bit shaded.
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_triangle(170, 10, 0, 0, 234, 10, 63, 0, 170, 74, 0, 63, 0, kClutY4, kPage4);
    sw_draw_textured_triangle(234, 10, 63, 0, 170, 74, 0, 63, 234, 74, 63, 63, 0, kClutY4, kPage4);
    sw_set_color_modulation(200, 100, 160, 0);
    sw_draw_textured_triangle(245, 12, 0, 0, 310, 20, 63, 0, 240, 70, 0, 63, 0, kClutY8,
                              kPage8 | 0x80);
    sw_draw_textured_triangle(310, 20, 63, 0, 240, 70, 0, 63, 305, 78, 63, 63, 0, kClutY8,
                              kPage8 | 0x80);
    sw_draw_shaded_textured_triangle(10, 100, 0, 0, 0xFFFFFF, 80, 100, 63, 0, 0x202080, 10, 170, 0,
                                     63, 0x80FF80, 0, 0, kPage15 | 0x100, 0);
    sw_draw_shaded_textured_triangle(80, 100, 63, 0, 0x202080, 10, 170, 0, 63, 0x80FF80, 80, 170,
                                     63, 63, 0x808080, 0, 0, kPage15 | 0x100, 0);

    // Perspective-corrected floor quad.
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 0.3f);
    sw_draw_textured_triangle(90, 170, 0, 63, 160, 170, 63, 63, 110, 110, 0, 0, 0, 0,
                              kPage15 | 0x100);
    sw_set_perspective_triangle(1, 1.0f, 0.3f, 0.3f);
    sw_draw_textured_triangle(160, 170, 63, 63, 110, 110, 0, 0, 140, 110, 63, 0, 0, 0,
                              kPage15 | 0x100);

    // Sprites: plain, stretched, mirrored, raw, and through a texture window.
    sw_draw_textured_rect(170, 85, 32, 32, 16, 16, 0, kClutY4, kPage4);
    sw_draw_textured_rect_scaled(205, 85, 48, 24, 0, 0, 32, 32, 0, kClutY4, kPage4);
    sw_draw_textured_rect_scaled(255, 85, 32, 32, 63, 0, 31, 32, 0, kClutY8, kPage8 | 0x80);
    sw_set_color_modulation(64, 64, 64, 1);
    sw_draw_textured_rect(290, 85, 24, 24, 8, 8, 0, 0, kPage15 | 0x100);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_texture_window(0x03 | 0x03 << 5 | 0x01 << 10 | 0x02 << 15);
    sw_draw_textured_rect(170, 120, 48, 24, 0, 0, 0, 0, kPage15 | 0x100);
    sw_set_texture_window(0);

    // The four semi-transparency modes over stripes, flat and textured.
    for (int i = 0; i < 8; ++i)
        sw_fill_rect(220 + i * 10, 120, 5, 60, c15(i * 4, 16, 31 - i * 4));
    for (int mode = 0; mode < 4; ++mode) {
        sw_set_semi_transparency(1, mode);
        sw_draw_flat_rect(222, 122 + mode * 14, 76, 6, c15(20, 12, 6));
        sw_draw_textured_rect(222, 129 + mode * 14, 76, 6, 0, 30, 0, kClutY4, kPage4);
    }
    sw_set_semi_transparency(0, 0);

    // Lines: a star of Bresenham lines and shaded lines.
    for (int i = 0; i < 16; ++i) {
        float a = static_cast<float>(i) * 6.2831853f / 16.0f;
        int x1 = 200 + static_cast<int>(std::lround(std::cos(a) * 28.0f));
        int y1 = 210 + static_cast<int>(std::lround(std::sin(a) * 24.0f));
        sw_draw_line(200, 210, x1, y1, c15(31, 31 - i * 2, i * 2));
    }
    for (int i = 0; i < 8; ++i)
        sw_draw_shaded_line(240, 190 + i * 6, c15(31, 0, i * 4), 315, 186 + i * 8, c15(0, 31, 31));

    // Mask bits: a protected block survives a later fill-through draw.
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(10, 180, 20, 20, c15(31, 16, 0));
    sw_set_mask_bits(0, 1);
    sw_draw_flat_triangle(5, 175, 60, 175, 5, 230, c15(8, 31, 8));
    sw_set_mask_bits(0, 0);

    // A copy of part of the picture, overlapping itself.
    sw_copy_rect(10, 10, 100, 185, 60, 50);
    sw_copy_rect(100, 185, 108, 190, 60, 40);
}

// The display read out at the current multiplier, as packed RGB.
std::vector<uint8_t> display_rgb(int* w, int* h) {
    const int n = sw_renderer_scale();
    *w = kW * n;
    *h = kH * n;
    std::vector<uint32_t> argb(static_cast<size_t>(*w) * *h);
    sw_render_display_hires(argb.data(), *w * 4, 0, 0, kW, kH);
    std::vector<uint8_t> rgb(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
    }
    return rgb;
}

class GoldenPictureTest : public SwRasterTest {};

TEST_F(GoldenPictureTest, SceneMatchesTheCommittedImage) {
    upload_textures();
    draw_scene();
    int w, h;
    std::vector<uint8_t> actual = display_rgb(&w, &h);
    expect_matches_golden(kGoldenDir, "sw_scene", actual, w, h);
}

// The same script at multiplier 2: every primitive is repeated into the hi-res shadow.
TEST_F(GoldenPictureTest, HiResSceneMatchesTheCommittedImage) {
    sw_renderer_set_scale(2);
    upload_textures();
    draw_scene();
    int w, h;
    std::vector<uint8_t> actual = display_rgb(&w, &h);
    expect_matches_golden(kGoldenDir, "sw_scene_x2", actual, w, h);
}

} // namespace
