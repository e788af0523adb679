// Rectangles (sprites): flat, textured and textured with a stretched or mirrored texel rectangle.
#include "render/sw_raster.h"

#include <algorithm>

using namespace swr;

namespace {

void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, uint16_t color) {
    for (int i = 0; i < h; ++i) {
        int x0 = x, x1 = x + w;
        if (!clip_span(t, y + i, &x0, &x1)) continue;
        for (int col = x0; col < x1; ++col)
            put_checked(t, col, y + i, color);
    }
}

// Draws a w x h textured block; coord(j, i, &u, &v) gives the nearest texel of pixel (j, i) and
// coord_f the bilinear sample position (before the centring offset).
template <typename Coord, typename CoordF>
void raster_rect_texels(const RasterTarget& t, int x, int y, int w, int h, const TexSource& src,
                        Coord&& coord, CoordF&& coord_f) {
    if (w <= 0 || h <= 0) return;
    const bool filter = g_sw.filter != 0;
    const float offset = bilinear_offset(t.mul);
    for (int i = 0; i < h; ++i) {
        int x0 = x, x1 = x + w;
        if (!clip_span(t, y + i, &x0, &x1)) continue;
        for (int col = x0; col < x1; ++col) {
            int j = col - x;
            uint16_t texel;
            if (filter) {
                float u, v;
                coord_f(j, i, &u, &v);
                texel = texel_fetch_bilinear(src, u + offset, v + offset);
            } else {
                int u, v;
                coord(j, i, &u, &v);
                texel = texel_fetch(src, u & 0xFF, v & 0xFF);
            }
            put_textured_checked(t, col, y + i, texel, g_sw.mod_r, g_sw.mod_g, g_sw.mod_b,
                                 g_sw.raw_texture);
        }
    }
}

// A sprite at one texel per pixel, unfiltered: what a game's 2-D scenes are made of. The page's
// texel format, the texture window, the modulation and the blend are settled once for the
// sprite, and each row is marked written once; every pixel still reads its texel (and CLUT
// entry) from VRAM just before it is written, as the general loop does, so a sprite that draws
// over its own texels or palette reads what the general loop would.
template <int Depth>
void raster_sprite_rows(const RasterTarget& t, int x, int y, int w, int h, unsigned u, unsigned v,
                        const TexSource& src) {
    const uint16_t* const vram = g_sw.vram;
    const bool window = texture_window_active();
    const unsigned keep_u = ~(g_sw.tw_mask_x * 8), put_u = (g_sw.tw_off_x & g_sw.tw_mask_x) * 8;
    const unsigned keep_v = ~(g_sw.tw_mask_y * 8), put_v = (g_sw.tw_off_y & g_sw.tw_mask_y) * 8;
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    const bool plain = g_sw.raw_texture || (mr == 16 && mg == 16 && mb == 16);
    const bool mask_check = g_sw.mask_check != 0, semi = g_sw.semi_on != 0;
    const int semi_mode = g_sw.semi_mode;
    const uint16_t set = set_bit();
    const uint16_t* const clut = vram + static_cast<size_t>(src.clut_y & 511) * kVramW;
    for (int i = 0; i < h; ++i) {
        int x0 = x, x1 = x + w;
        if (!clip_span(t, y + i, &x0, &x1)) continue;
        unsigned tv = (v + unsigned(i)) & 0xFF;
        if (window) tv = (tv & keep_v) | put_v;
        const uint16_t* const texels = vram + static_cast<size_t>((src.page_y + tv) & 511) * kVramW;
        uint16_t* const row = t.px + static_cast<size_t>(y + i) * t.w;
        bool wrote = false;
        for (int col = x0; col < x1; ++col) {
            unsigned tu = (u + unsigned(col - x)) & 0xFF;
            if (window) tu = (tu & keep_u) | put_u;
            uint16_t texel;
            if constexpr (Depth >= 2) {
                texel = texels[(src.page_x + tu) & 1023];
            } else if constexpr (Depth == 1) {
                const uint16_t word = texels[(src.page_x + tu / 2) & 1023];
                texel = clut[(src.clut_x + ((word >> (8 * (tu & 1))) & 0xFF)) & 1023];
            } else {
                const uint16_t word = texels[(src.page_x + tu / 4) & 1023];
                texel = clut[(src.clut_x + ((word >> (4 * (tu & 3))) & 0xF)) & 1023];
            }
            if (texel == 0) continue;
            uint16_t* const p = row + col;
            if (mask_check && (*p & 0x8000)) continue;
            uint16_t color;
            if (plain) {
                color = texel & 0x7FFF;
            } else {
                const int r = ((texel & 31) * mr) >> 4, g = (((texel >> 5) & 31) * mg) >> 4,
                          b = (((texel >> 10) & 31) * mb) >> 4;
                color = static_cast<uint16_t>((r > 31 ? 31 : r) | (g > 31 ? 31 : g) << 5 |
                                              (b > 31 ? 31 : b) << 10);
            }
            if ((texel & 0x8000) && semi) color = blend_pixels(*p, color, semi_mode);
            *p = color | (texel & 0x8000) | set;
            wrote = true;
        }
        if (wrote) note_write(t, y + i);
    }
}

// Each texel covers an m x m block of the target.
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v,
                          int clut_x, int clut_y, int texpage) {
    int m = t.mul > 0 ? t.mul : 1;
    if (m == 1 && !g_sw.filter && w > 0 && h > 0) {
        const TexSource src = tex_source(texpage, clut_x, clut_y);
        if (src.depth >= 2)
            raster_sprite_rows<2>(t, x, y, w, h, unsigned(u), unsigned(v), src);
        else if (src.depth == 1)
            raster_sprite_rows<1>(t, x, y, w, h, unsigned(u), unsigned(v), src);
        else
            raster_sprite_rows<0>(t, x, y, w, h, unsigned(u), unsigned(v), src);
        return;
    }
    raster_rect_texels(
        t, x, y, w, h, tex_source(texpage, clut_x, clut_y),
        [&](int j, int i, int* tu, int* tv) {
            *tu = u + j / m;
            *tv = v + i / m;
        },
        [&](int j, int i, float* tu, float* tv) {
            *tu = static_cast<float>(u) + static_cast<float>(j) / static_cast<float>(m);
            *tv = static_cast<float>(v) + static_cast<float>(i) / static_cast<float>(m);
        });
}

// The texel rectangle (u0, v0)-(u1, v1), ends exclusive, stretched over w x h; reversed ends
// mirror it.
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0,
                                 int u1, int v1, int clut_x, int clut_y, int texpage) {
    int64_t du = u1 - u0, dv = v1 - v0;
    raster_rect_texels(
        t, x, y, w, h, tex_source(texpage, clut_x, clut_y),
        [&](int j, int i, int* tu, int* tv) {
            *tu = static_cast<int>(u0 + (j * du) / w);
            *tv = static_cast<int>(v0 + (i * dv) / h);
        },
        [&](int j, int i, float* tu, float* tv) {
            *tu = static_cast<float>(u0) + static_cast<float>(j * du) / static_cast<float>(w);
            *tv = static_cast<float>(v0) + static_cast<float>(i * dv) / static_cast<float>(h);
        });
}

// Bilinear clamp range along one axis of a rectangle spanning a .. a + extent.
void rect_uv_side(int a, int extent, int* lo, int* hi) {
    int b = a + extent;
    int mx = std::max(a, b) - (extent > 0 ? 1 : 0), mn = std::min(a, b);
    if (extent < 0 && mx > mn) ++mn;
    if ((mn ^ mx) >= 256) {
        mn = 0;
        mx = 255;
    }
    *lo = mn & 0xFF;
    *hi = mx & 0xFF;
}

void rect_uv_limits(int u, int du, int v, int dv) {
    if (!g_sw.filter) return;
    rect_uv_side(u, du, &g_uv_lim.min_u, &g_uv_lim.max_u);
    rect_uv_side(v, dv, &g_uv_lim.min_v, &g_uv_lim.max_v);
}

enum class RectKind { Flat, Textured, Scaled };

// Runs draw(target, x, y, w, h, stretched) for the native, hi-res and wide passes; stretched
// marks a wide pass whose ends were moved by the backdrop stretch.
template <typename Draw> void rect_passes(RectKind kind, int x, int y, int w, int h, Draw&& draw) {
    if (g_sw.vram) draw(native_target(), x, y, w, h, false);
    int n = g_scale;
    if (g_hr) draw(hires_target(), x * n, y * n, w * n, h * n, false);
    if (!g_wide_cur) return;
    int base = g_wide_cur_base, inner = g_wide_w - 2 * g_wide_off, shift = g_wide_off - base;
    RasterTarget wide = wide_target();
    // A flat rectangle over the whole frame buffer (a clear) also clears the margins.
    if (kind == RectKind::Flat && inner > 0 && x <= base && x + w - base >= inner) {
        draw(wide, 0, y * n, g_wide_w * n, h * n, false);
        return;
    }
    WideStretch stretch = wide_backdrop_stretch();
    if (stretch.on) {
        auto moved = [&](int v) {
            return round_away((static_cast<float>(v) - stretch.centre) * stretch.factor +
                              stretch.centre);
        };
        int xl = moved(x), xr = moved(x + w);
        draw(wide, (xl + shift) * n, y * n, (xr - xl) * n, h * n, true);
        return;
    }
    draw(wide, (x + shift) * n, y * n, w * n, h * n, false);
}

} // namespace

extern "C" void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    rect_passes(RectKind::Flat, x, y, w, h,
                [&](const RasterTarget& t, int px, int py, int pw, int ph, bool) {
                    raster_flat_rect(t, px, py, pw, ph, color);
                });
}

extern "C" void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x,
                                      int clut_y, int texpage) {
    rect_uv_limits(u, w, v, h);
    rect_passes(RectKind::Textured, x, y, w, h,
                [&](const RasterTarget& t, int px, int py, int pw, int ph, bool stretched) {
                    if (stretched)
                        raster_textured_rect_scaled(t, px, py, pw, ph, u, v, u + w, v + h, clut_x,
                                                    clut_y, texpage);
                    else
                        raster_textured_rect(t, px, py, pw, ph, u, v, clut_x, clut_y, texpage);
                });
}

extern "C" void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1,
                                             int v1, int clut_x, int clut_y, int texpage) {
    rect_uv_limits(u0, u1 - u0, v0, v1 - v0);
    rect_passes(RectKind::Scaled, x, y, w, h,
                [&](const RasterTarget& t, int px, int py, int pw, int ph, bool) {
                    raster_textured_rect_scaled(t, px, py, pw, ph, u0, v0, u1, v1, clut_x, clut_y,
                                                texpage);
                });
}

extern "C" void sw_wide_emit_tile(int top_y, int x, int y, int u, int v, int clut_x, int clut_y,
                                  int texpage, uint32_t color, int semi, int mode, int raw) {
    if (!g_wide_cur) return;
    sw_set_color_modulation(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, raw != 0);
    sw_set_semi_transparency(semi != 0, mode & 3);
    int n = g_scale;
    RasterTarget t = wide_target();
    t.cy1 = top_y * n;
    t.cy2 = (top_y + 240) * n - 1;
    raster_textured_rect(t, (x + g_wide_off - g_wide_cur_base) * n, y * n, 16 * n, 16 * n, u, v,
                         clut_x, clut_y, texpage);
}
