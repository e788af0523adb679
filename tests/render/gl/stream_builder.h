#pragma once
// Builds GP0 word streams for the dual-raster corpus: textures and palettes by CPU transfer,
// then primitives of every class with fixed pseudo-random geometry.
#include "gl_fixture.h"

#include <cstdint>
#include <vector>

class StreamBuilder {
  public:
    std::vector<StreamWord> words;

    void gp0(uint32_t w) { words.push_back({false, w}); }
    void gp1(uint32_t w) { words.push_back({true, w}); }
    static uint32_t xy(int x, int y) {
        return (static_cast<uint32_t>(y & 0x7FF) << 16) | static_cast<uint32_t>(x & 0x7FF);
    }
    // Pseudo-random integer in [0, range).
    int next(int range) {
        seed_ = seed_ * 1664525u + 1013904223u;
        return static_cast<int>((seed_ >> 8) % static_cast<uint32_t>(range));
    }
    uint32_t colour24() { return static_cast<uint32_t>(next(0x1000000)); }

    void draw_area(int x1, int y1, int x2, int y2) {
        gp0(0xE3000000 | static_cast<uint32_t>(y1 << 10 | x1));
        gp0(0xE4000000 | static_cast<uint32_t>(y2 << 10 | x2));
    }
    void draw_offset(int x, int y) {
        gp0(0xE5000000 | (static_cast<uint32_t>(y & 0x7FF) << 11) |
            static_cast<uint32_t>(x & 0x7FF));
    }
    void mask(int set, int check) { gp0(0xE6000000 | static_cast<uint32_t>(set | check << 1)); }
    void texture_window(int mx, int my, int ox, int oy) {
        gp0(0xE2000000 | static_cast<uint32_t>(mx | my << 5 | ox << 10 | oy << 15));
    }
    // Draw mode: texture page, semi-transparency mode and colour depth for rectangles.
    void draw_mode(int page, int semi_mode, int depth) {
        gp0(0xE1000000 | static_cast<uint32_t>(page | semi_mode << 5 | depth << 7));
    }
    void fill(int x, int y, int w, int h, uint32_t c) {
        gp0(0x02000000 | (c & 0xFFFFFF));
        gp0(xy(x, y));
        gp0(static_cast<uint32_t>(h << 16 | w));
    }
    void copy(int sx, int sy, int dx, int dy, int w, int h) {
        gp0(0x80000000);
        gp0(xy(sx, sy));
        gp0(xy(dx, dy));
        gp0(static_cast<uint32_t>(h << 16 | w));
    }
    void transfer(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
        gp0(0xA0000000);
        gp0(xy(x, y));
        gp0(static_cast<uint32_t>(h << 16 | w));
        size_t n = static_cast<size_t>(w) * h;
        for (size_t i = 0; i < n; i += 2)
            gp0(pixels[i] | (i + 1 < n ? static_cast<uint32_t>(pixels[i + 1]) << 16 : 0u));
    }

    // The three test textures and their palettes (see the .cpp for the layout).
    void upload_textures();
    static constexpr int kPage4 = 10, kPage8 = 11, kPage15 = 12 | 0x10;
    static constexpr int kClut4Y = 480, kClut8Y = 481;
    // Texture page attribute of a polygon: page, semi mode and depth.
    static uint32_t page_attr(int page, int semi_mode, int depth) {
        return static_cast<uint32_t>(page | semi_mode << 5 | depth << 7);
    }
    static uint32_t clut_attr(int depth) { return depth == 0 ? (kClut4Y << 6) : (kClut8Y << 6); }
    static int page_of_depth(int depth) {
        return depth == 0 ? kPage4 : depth == 1 ? kPage8 : kPage15;
    }

  private:
    uint32_t seed_ = 20261214;
};
