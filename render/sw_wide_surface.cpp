// Wide surfaces: host frame buffers wider than the console's, one per guest frame buffer x,
// that receive every primitive shifted by the left margin so off-screen geometry shows.
#include "render/sw_raster.h"

#include <algorithm>
#include <cstdlib>

namespace swr {

int g_wide_w = 0, g_wide_off = 0;
uint16_t* g_wide_surf[kWideSlots] = {};
int g_wide_base[kWideSlots] = {-1, -1, -1, -1};
uint16_t* g_wide_cur = nullptr;
int g_wide_cur_base = 0;

void wide_free_all() {
    for (int i = 0; i < kWideSlots; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    g_wide_cur = nullptr;
}

} // namespace swr

using namespace swr;

namespace {

uint16_t* wide_surf_find(int key) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == key) return g_wide_surf[i];
    return nullptr;
}

// The surface for a frame buffer x, created on first use; null when all slots are taken.
uint16_t* wide_surf_for(int key) {
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t* found = wide_surf_find(key)) return found;
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_wide_surf[i]) continue;
        size_t pixels = static_cast<size_t>(g_wide_w) * g_scale * kVramH * g_scale;
        g_wide_surf[i] = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
        if (!g_wide_surf[i]) return nullptr;
        g_wide_base[i] = key;
        return g_wide_surf[i];
    }
    return nullptr;
}

// Fills columns [c0, c1) of rows y .. y + h - 1 (native rows, scaled here).
void wide_fill(uint16_t* surf, int y, int h, int c0, int c1, uint16_t color) {
    int n = g_scale, width = g_wide_w * n;
    int r0 = std::max(0, y * n), r1 = std::min((y + h) * n, kVramH * n);
    for (int r = r0; r < r1; ++r)
        std::fill(surf + static_cast<size_t>(r) * width + c0,
                  surf + static_cast<size_t>(r) * width + c1, color);
}

} // namespace

extern "C" void sw_wide_configure(int width, int left_offset) {
    if (width > 0 && width == g_wide_w) {
        g_wide_off = left_offset;
        return;
    }
    wide_free_all();
    g_wide_w = width > 0 ? width : 0;
    g_wide_off = width > 0 ? left_offset : 0;
}

extern "C" void sw_wide_set_target(int fb_x) {
    g_wide_cur = wide_surf_for(fb_x);
    g_wide_cur_base = fb_x;
}

extern "C" void sw_wide_disable_target(void) {
    g_wide_cur = nullptr;
}

extern "C" void sw_wide_clear(int fb_x, int y, int h, uint16_t color) {
    if (uint16_t* surf = wide_surf_for(fb_x)) wide_fill(surf, y, h, 0, g_wide_w * g_scale, color);
}

extern "C" void sw_wide_clear_margins(int fb_x, int y, int h, uint16_t color, int flags) {
    uint16_t* surf = wide_surf_for(fb_x);
    int n = g_scale, margin = n * g_wide_off, width = n * g_wide_w;
    if (!surf || margin <= 0 || 2 * margin >= width) return;
    if (flags & 1) wide_fill(surf, y, h, 0, margin, color);
    if (flags & 2) wide_fill(surf, y, h, width - margin, width, color);
}

extern "C" int sw_render_wide_display(uint32_t* out, int pitch, int fb_x, int y, int h) {
    const uint16_t* surf = wide_surf_find(fb_x);
    if (!surf || !out) return 0;
    int n = g_scale, width = g_wide_w * n, last = kVramH * n - 1;
    for (int i = 0; i < h * n; ++i) {
        int row = std::min(last, std::max(0, y * n + i));
        const uint16_t* src = surf + static_cast<size_t>(row) * width;
        uint32_t* dst = out_row(out, pitch, i);
        for (int j = 0; j < width; ++j)
            dst[j] = vram_to_rgb32(src[j]);
    }
    return h > 0 ? width * h * n : 0;
}

extern "C" int sw_wide_width(void) {
    return g_wide_w;
}

extern "C" int sw_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out,
                                 int fb_x) {
    const uint16_t* surf = wide_surf_find(fb_x);
    if (!surf || !out) return 0;
    int n = g_scale;
    long total = static_cast<long>(g_wide_w) * n * n * kVramH;
    if (capacity < total) return 0;
    for (long i = 0; i < total; ++i)
        out[i] = vram_to_rgb32(surf[i]);
    if (width_out) *width_out = g_wide_w * n;
    if (height_out) *height_out = kVramH * n;
    return static_cast<int>(total);
}
