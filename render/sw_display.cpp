// Display read-out of VRAM and of the hi-res shadow as 0xFFRRGGBB pixels.
#include "render/sw_raster.h"

using namespace swr;

extern "C" int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !out || !g_sw.vram) return 0;
    for (int i = 0; i < h; ++i) {
        uint32_t* dst = out_row(out, pitch, i);
        const uint16_t* src = g_sw.vram + static_cast<size_t>((y + i) & (kVramH - 1)) * kVramW;
        for (int j = 0; j < w; ++j)
            dst[j] = vram_to_rgb32(src[(x + j) & (kVramW - 1)]);
    }
    return w * h;
}

extern "C" int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    int n = g_scale;
    if (!g_hr || n < 2) return sw_render_display(out, pitch, x, y, w, h);
    if (w <= 0 || h <= 0 || !out) return 0;
    auto wrap = [](long v, long m) { return ((v % m) + m) % m; };
    for (int i = 0; i < h * n; ++i) {
        uint32_t* dst = out_row(out, pitch, i);
        const uint16_t* src = g_hr + wrap(static_cast<long>(y) * n + i, g_hr_h) * g_hr_w;
        long col = wrap(static_cast<long>(x) * n, g_hr_w);
        for (int j = 0; j < w * n; ++j) {
            dst[j] = vram_to_rgb32(src[col]);
            if (++col == g_hr_w) col = 0;
        }
    }
    return w * h * n * n;
}
