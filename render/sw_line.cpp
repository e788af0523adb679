// Lines: Bresenham stepping with both ends drawn; never wrapped, never stretched.
#include "render/sw_raster.h"

#include <algorithm>
#include <cstdlib>

using namespace swr;

namespace {

// Visits every point of the line; color_at(k) gives the colour of step k.
template <typename ColorAt> void raster_line(int x0, int y0, int x1, int y1, ColorAt&& color_at) {
    bool native = g_sw.vram != nullptr, hires = g_hr != nullptr, wide = g_wide_cur != nullptr;
    RasterTarget nt = native ? native_target() : RasterTarget{};
    RasterTarget ht = hires ? hires_target() : RasterTarget{};
    RasterTarget wt = wide ? wide_target() : RasterTarget{};
    int n = g_scale, shift = g_wide_off - g_wide_cur_base;
    auto block = [n](const RasterTarget& t, int bx, int by, uint16_t c) {
        for (int k = 0; k < n; ++k)
            for (int s = 0; s < n; ++s)
                put_pixel(t, bx + s, by + k, c);
    };
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1, err = dx - dy;
    int x = x0, y = y0;
    for (int k = 0;; ++k) {
        uint16_t c = color_at(k);
        if (native) put_pixel(nt, x, y, c);
        if (hires) block(ht, x * n, y * n, c);
        if (wide) block(wt, (x + shift) * n, y * n, c);
        if (x == x1 && y == y1) break;
        int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace

extern "C" void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
    raster_line(x0, y0, x1, y1, [color](int) { return color; });
}

extern "C" void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (steps < 1) steps = 1;
    raster_line(x0, y0, x1, y1, [=](int k) {
        int out = 0;
        for (int shift = 0; shift <= 10; shift += 5) {
            int a = (c0 >> shift) & 31, b = (c1 >> shift) & 31;
            out |= (a + k * (b - a) / steps) << shift;
        }
        return static_cast<uint16_t>(out);
    });
}
