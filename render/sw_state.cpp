// Software rasterizer state, its setters and the render targets every drawing pass writes.
#include "render/sw_raster.h"

#include "gpu/widescreen.h"

#include <cstdlib>

namespace swr {

State g_sw;
int g_scale = 1;
uint16_t* g_hr = nullptr;
int g_hr_w = kVramW, g_hr_h = kVramH;
UvLimits g_uv_lim;

RasterTarget native_target() {
    return {g_sw.vram, kVramW, kVramH, 1, g_sw.da_x1, g_sw.da_y1, g_sw.da_x2, g_sw.da_y2, true};
}

RasterTarget hires_target() {
    int n = g_scale;
    return {g_hr,
            g_hr_w,
            g_hr_h,
            n,
            g_sw.da_x1 * n,
            g_sw.da_y1 * n,
            (g_sw.da_x2 + 1) * n - 1,
            (g_sw.da_y2 + 1) * n - 1,
            false};
}

RasterTarget wide_target() {
    int n = g_scale;
    return {g_wide_cur, g_wide_w * n,   kVramH * n,       n,
            0,          g_sw.da_y1 * n, g_wide_w * n - 1, (g_sw.da_y2 + 1) * n - 1,
            false};
}

int round_away(float v) {
    // A debug-set stretch percentage can push positions far out; keep the conversion defined.
    constexpr float kLimit = 1 << 24;
    v = v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
    return static_cast<int>(v + (v >= 0 ? 0.5f : -0.5f));
}

int scale_precise(int n, int32_t p) {
    int64_t np = static_cast<int64_t>(n) * p;
    return static_cast<int>(np >= 0 ? (np + 0x8000) >> 16 : -((0x8000 - np) >> 16));
}

WideStretch wide_backdrop_stretch() {
    WideStretch s;
    int inner = g_wide_w - 2 * g_wide_off;
    if (!ws_layer()->bd_stretch_on || g_wide_w <= 0 || !psx_ws_prim_in_backdrop() || inner <= 0)
        return s;
    s.on = true;
    s.centre = static_cast<float>(g_wide_cur_base) + static_cast<float>(inner) * 0.5f;
    s.factor = ws_layer()->bd_stretch_pct > 0
                   ? static_cast<float>(ws_layer()->bd_stretch_pct) / 100.0f
                   : static_cast<float>(g_wide_w) / static_cast<float>(inner);
    return s;
}

uint16_t texel_fetch(unsigned u, unsigned v, int texpage, int clut_x, int clut_y) {
    return texel_fetch(tex_source(texpage, clut_x, clut_y), u, v);
}

uint16_t texel_fetch_bilinear(const TexSource& s, float u, float v) {
    float fiu = __builtin_floorf(u), fiv = __builtin_floorf(v);
    int iu = static_cast<int>(fiu), iv = static_cast<int>(fiv);
    int fu = static_cast<int>((u - fiu) * 256.0f), fv = static_cast<int>((v - fiv) * 256.0f);
    int step_u = fu < 128 ? -1 : 1, step_v = fv < 128 ? -1 : 1;
    int wu = std::abs(fu - 128), wv = std::abs(fv - 128);
    if (wu > 128) wu = 128;
    if (wv > 128) wv = 128;
    int u0 = iu & 0xFF, u1 = (iu + step_u) & 0xFF, v0 = iv & 0xFF, v1 = (iv + step_v) & 0xFF;
    if (!texture_window_active()) {
        auto clamp = [](int c, int lo, int hi) { return c < lo ? lo : c > hi ? hi : c; };
        u0 = clamp(u0, g_uv_lim.min_u, g_uv_lim.max_u);
        u1 = clamp(u1, g_uv_lim.min_u, g_uv_lim.max_u);
        v0 = clamp(v0, g_uv_lim.min_v, g_uv_lim.max_v);
        v1 = clamp(v1, g_uv_lim.min_v, g_uv_lim.max_v);
    }
    uint16_t t00 = texel_fetch(s, u0, v0);
    if (t00 == 0) return 0;
    const uint16_t texels[4] = {t00, texel_fetch(s, u1, v0), texel_fetch(s, u0, v1),
                                texel_fetch(s, u1, v1)};
    const int weights[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
    int sum = 0, masked = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        // A transparent neighbour must not darken the edge of a sprite.
        int w = texels[i] ? weights[i] : 0;
        sum += w;
        if (texels[i] & 0x8000) masked += w;
        r += w * (texels[i] & 31);
        g += w * ((texels[i] >> 5) & 31);
        b += w * ((texels[i] >> 10) & 31);
    }
    uint16_t out = static_cast<uint16_t>(r / sum | (g / sum) << 5 | (b / sum) << 10);
    if (2 * masked >= sum) out |= 0x8000;
    return out;
}

} // namespace swr

using namespace swr;

extern "C" void sw_renderer_init(uint16_t* vram) {
    g_sw.vram = vram;
    g_sw.da_x1 = 0;
    g_sw.da_y1 = 0;
    g_sw.da_x2 = kVramW - 1;
    g_sw.da_y2 = kVramH - 1;
    g_sw.semi_on = 0;
    g_sw.semi_mode = 0;
    g_sw.mask_set = 0;
    g_sw.mask_check = 0;
    g_sw.tw_mask_x = g_sw.tw_mask_y = g_sw.tw_off_x = g_sw.tw_off_y = 0;
    g_sw.mod_r = g_sw.mod_g = g_sw.mod_b = 16;
    g_sw.raw_texture = 0;
    g_sw.filter = 0;
}

extern "C" void sw_renderer_set_scale(int n) {
    int effective = n < 2 ? 1 : n > 4 ? 4 : n;
    std::free(g_hr);
    g_hr = nullptr;
    wide_free_all();
    g_scale = 1;
    g_hr_w = kVramW;
    g_hr_h = kVramH;
    if (effective < 2) return;
    size_t pixels = static_cast<size_t>(kVramW * effective) * (kVramH * effective);
    g_hr = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
    if (!g_hr) return;
    g_scale = effective;
    g_hr_w = kVramW * effective;
    g_hr_h = kVramH * effective;
}

extern "C" int sw_renderer_scale(void) {
    return g_scale;
}
extern "C" void sw_set_texture_filter(int on) {
    g_sw.filter = on != 0;
}
extern "C" int sw_texture_filter(void) {
    return g_sw.filter;
}

extern "C" void sw_set_semi_transparency(int enabled, int mode) {
    g_sw.semi_on = enabled;
    g_sw.semi_mode = mode & 3;
}

extern "C" void sw_set_mask_bits(int set_mask, int check_mask) {
    g_sw.mask_set = set_mask;
    g_sw.mask_check = check_mask;
}

extern "C" void sw_set_texture_window(uint32_t raw) {
    g_sw.tw_mask_x = raw & 0x1F;
    g_sw.tw_mask_y = (raw >> 5) & 0x1F;
    g_sw.tw_off_x = (raw >> 10) & 0x1F;
    g_sw.tw_off_y = (raw >> 15) & 0x1F;
}

extern "C" void sw_set_color_modulation(int r, int g, int b, int raw_texture) {
    g_sw.mod_r = static_cast<uint8_t>(r >> 3);
    g_sw.mod_g = static_cast<uint8_t>(g >> 3);
    g_sw.mod_b = static_cast<uint8_t>(b >> 3);
    g_sw.raw_texture = raw_texture;
}

extern "C" void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                        int32_t x2, int32_t y2) {
    g_sw.precise_valid = valid != 0;
    const int32_t values[6] = {x0, y0, x1, y1, x2, y2};
    for (int i = 0; i < 6; ++i)
        g_sw.precise[i] = values[i];
}

extern "C" void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // Written so that a NaN weight fails the test.
    g_sw.persp_valid = valid != 0 && q0 > 0 && q1 > 0 && q2 > 0;
    g_sw.persp_q[0] = q0;
    g_sw.persp_q[1] = q1;
    g_sw.persp_q[2] = q2;
    if (g_sw.persp_valid) ++g_sw.persp_count;
}

extern "C" uint32_t sw_perspective_triangle_count(void) {
    return g_sw.persp_count;
}

extern "C" void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    g_sw.da_x1 = clamp(x1, kVramW - 1);
    g_sw.da_y1 = clamp(y1, kVramH - 1);
    g_sw.da_x2 = clamp(x2, kVramW - 1);
    g_sw.da_y2 = clamp(y2, kVramH - 1);
}

extern "C" void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    *x1 = g_sw.da_x1;
    *y1 = g_sw.da_y1;
    *x2 = g_sw.da_x2;
    *y2 = g_sw.da_y2;
}

// The GPU core applies the drawing offset to every vertex before calling us.
extern "C" void sw_set_draw_offset(int, int) {}
