// Whole-rectangle VRAM operations: fill, copy, single pixels and CPU transfers. They ignore the
// draw area and semi-transparency and wrap at 1024 x 512.
#include "render/sw_raster.h"

#include <algorithm>
#include <cstring>

using namespace swr;

namespace {

constexpr size_t kRow = kVramW;

inline uint16_t* vram_at(int x, int y) {
    return g_sw.vram + static_cast<size_t>(y & (kVramH - 1)) * kRow + (x & (kVramW - 1));
}

inline int wrap(int v, int m) {
    return ((v % m) + m) % m;
}

// One VRAM pixel replicated into its n x n block of the shadow (indices wrap inside it).
void hr_put_block_opaque(int x, int y, uint16_t value) {
    int n = g_scale;
    for (int k = 0; k < n; ++k) {
        uint16_t* row = g_hr + static_cast<size_t>(wrap(y * n + k, g_hr_h)) * g_hr_w;
        for (int s = 0; s < n; ++s)
            row[wrap(x * n + s, g_hr_w)] = value;
    }
}

void rebuild_shadow_from_vram() {
    int n = g_scale;
    for (int y = 0; y < kVramH; ++y) {
        const uint16_t* src = g_sw.vram + static_cast<size_t>(y) * kRow;
        uint16_t* first = g_hr + static_cast<size_t>(y) * n * g_hr_w;
        for (int x = 0; x < kVramW; ++x)
            std::fill_n(first + x * n, n, src[x]);
        for (int k = 1; k < n; ++k)
            std::memcpy(first + k * g_hr_w, first, g_hr_w * 2);
    }
}

// Source rows of one copy step: VRAM row, and with a shadow its n shadow rows.
uint16_t s_copy_row[kVramW];
uint16_t s_copy_hr_rows[4 * 4 * kVramW];

} // namespace

extern "C" void sw_fill_rect(int x, int y, int w, int h, uint16_t color) {
    if (w > 0 && h > 0 && g_sw.vram) {
        int cols = std::min(w, kVramW), rows = std::min(h, kVramH);
        int x0 = x & (kVramW - 1);
        for (int j = 0; j < rows; ++j) {
            uint16_t* row = g_sw.vram + static_cast<size_t>((y + j) & (kVramH - 1)) * kRow;
            int first = std::min(cols, kVramW - x0);
            std::fill_n(row + x0, first, color);
            std::fill_n(row, cols - first, color);
        }
        if (g_hr) {
            int n = g_scale;
            int hx = (x & (kVramW - 1)) * n, hy = (y & (kVramH - 1)) * n;
            for (int j = 0; j < rows * n; ++j) {
                uint16_t* row = g_hr + static_cast<size_t>((hy + j) % g_hr_h) * g_hr_w;
                for (int i = 0; i < cols * n; ++i)
                    row[(hx + i) % g_hr_w] = color;
            }
        }
    }
    gpu_vram_dirty_mark_rect(x & (kVramW - 1), y & (kVramH - 1), w, h);
}

extern "C" void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (!g_sw.vram || w <= 0 || h <= 0) return;
    // Wider than VRAM would only repeat pixels; the row buffers hold one VRAM row.
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    int n = g_scale;
    uint16_t set = set_bit();
    for (int j = 0; j < h; ++j) {
        int sy = (src_y + j) & (kVramH - 1), dy = (dst_y + j) & (kVramH - 1);
        // The whole source row is read first so overlap within a row never smears.
        for (int i = 0; i < w; ++i)
            s_copy_row[i] = *vram_at(src_x + i, sy);
        if (g_hr) {
            for (int k = 0; k < n; ++k) {
                const uint16_t* hr_row = g_hr + static_cast<size_t>(sy * n + k) * g_hr_w;
                uint16_t* buf = s_copy_hr_rows + static_cast<size_t>(k) * w * n;
                for (int i = 0; i < w; ++i)
                    for (int s = 0; s < n; ++s)
                        buf[i * n + s] = hr_row[(((src_x + i) & (kVramW - 1)) * n + s) % g_hr_w];
            }
        }
        uint16_t* dst_row = g_sw.vram + static_cast<size_t>(dy) * kRow;
        for (int i = 0; i < w; ++i) {
            int dx = (dst_x + i) & (kVramW - 1);
            if (g_sw.mask_check && (dst_row[dx] & 0x8000)) continue;
            dst_row[dx] = s_copy_row[i] | set;
            if (!g_hr) continue;
            for (int k = 0; k < n; ++k) {
                uint16_t* hr_row = g_hr + static_cast<size_t>((dy * n + k) % g_hr_h) * g_hr_w;
                const uint16_t* buf = s_copy_hr_rows + static_cast<size_t>(k) * w * n;
                for (int s = 0; s < n; ++s)
                    hr_row[(dx * n + s) % g_hr_w] = buf[i * n + s] | set;
            }
        }
        gpu_vram_dirty_mark_row(dy);
    }
}

extern "C" void sw_vram_write(int x, int y, uint16_t value) {
    if (!g_sw.vram) return;
    *vram_at(x, y) = value;
    gpu_vram_dirty_mark_row(y & (kVramH - 1));
    if (g_hr) hr_put_block_opaque(x & (kVramW - 1), y & (kVramH - 1), value);
}

extern "C" uint16_t sw_vram_read(int x, int y) {
    return g_sw.vram ? *vram_at(x, y) : 0;
}

extern "C" void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (w <= 0 || h <= 0 || !src || !g_sw.vram) return;
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        std::memcpy(g_sw.vram, src, kRow * kVramH * 2);
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale >= 2) rebuild_shadow_from_vram();
        return;
    }
    int x0 = x & (kVramW - 1), y0 = y & (kVramH - 1);
    if (!g_hr && y0 + h <= kVramH && x0 + w <= kVramW) {
        for (int j = 0; j < h; ++j)
            std::memcpy(g_sw.vram + static_cast<size_t>(y0 + j) * kRow + x0,
                        src + static_cast<size_t>(j) * w, static_cast<size_t>(w) * 2);
        gpu_vram_dirty_mark_rect(x0, y0, w, h);
        return;
    }
    for (int j = 0; j < h; ++j) {
        int row = (y + j) & (kVramH - 1);
        const uint16_t* line = src + static_cast<size_t>(j) * w;
        for (int i = 0; i < w; ++i) {
            int col = (x + i) & (kVramW - 1);
            g_sw.vram[static_cast<size_t>(row) * kRow + col] = line[i];
            if (g_hr) hr_put_block_opaque(col, row, line[i]);
        }
        gpu_vram_dirty_mark_row(row);
    }
}

extern "C" void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (w <= 0 || h <= 0 || !dst || !g_sw.vram) return;
    if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
        std::memcpy(dst, g_sw.vram, kRow * kVramH * 2);
        return;
    }
    int x0 = x & (kVramW - 1), y0 = y & (kVramH - 1);
    if (y0 + h <= kVramH && x0 + w <= kVramW) {
        for (int j = 0; j < h; ++j)
            std::memcpy(dst + static_cast<size_t>(j) * w,
                        g_sw.vram + static_cast<size_t>(y0 + j) * kRow + x0,
                        static_cast<size_t>(w) * 2);
        return;
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            dst[static_cast<size_t>(j) * w + i] = *vram_at(x + i, y + j);
}
