// Triangles: edge walking with 32.32 fixed-point edges, Gouraud shading and texturing.
#include "render/sw_raster.h"

#include <algorithm>

using namespace swr;

namespace {

constexpr int kMaxAttr = 8;

struct Vertex {
    int x, y;
    float a[kMaxAttr];
};

// 32.32 slope with its magnitude rounded up.
int64_t edge_slope(int xa, int ya, int xb, int yb) {
    int64_t dy = yb - ya, dx = xb - xa;
    int64_t bias = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    return (dx * 4294967296LL + bias) / dy;
}

// The edge's exact x on row y, rounded up.
int edge_x(int xa, int ya, int64_t slope, int y) {
    return static_cast<int>((xa * 4294967296LL + 0xFFFFF800LL + slope * (y - ya)) >> 32);
}

float lerp(float a, float b, float f) {
    return a + f * (b - a);
}
float lerp_trunc(float a, float b, float f) {
    return a + static_cast<float>(static_cast<int>(f * (b - a)));
}

// Calls pixel(x, y, t, left, right) for every covered pixel of the target, t being the pixel's
// position between the row's left and right ends and left/right their N attributes. Gouraud
// colours truncate at the edges; everything else stays fractional.
template <int N, bool kTruncEdges, typename Pixel>
void walk_triangle(const RasterTarget& t, const Vertex& a, const Vertex& b, const Vertex& c,
                   Pixel&& pixel) {
    const Vertex* v[3] = {&a, &b, &c};
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    const Vertex &T = *v[0], &M = *v[1], &B = *v[2];
    int height = B.y - T.y;
    if (height <= 0) return;
    int64_t s_long = edge_slope(T.x, T.y, B.x, B.y);
    int64_t s_upper = M.y > T.y ? edge_slope(T.x, T.y, M.x, M.y) : 0;
    int64_t s_lower = B.y > M.y ? edge_slope(M.x, M.y, B.x, B.y) : 0;
    int y_begin = std::max({T.y, t.cy1, 0});
    int y_end = std::min({B.y, t.cy2 + 1, t.h});
    for (int y = y_begin; y < y_end; ++y) {
        bool upper = y < M.y;
        int x_long = edge_x(T.x, T.y, s_long, y);
        int x_short = upper ? edge_x(T.x, T.y, s_upper, y) : edge_x(M.x, M.y, s_lower, y);
        int left = std::min(x_long, x_short), right = std::max(x_long, x_short);
        int x0 = left, x1 = right;
        if (!clip_span(t, y, &x0, &x1)) continue;
        float attr_long[N ? N : 1], attr_short[N ? N : 1];
        if constexpr (N > 0) {
            float p = static_cast<float>(y - T.y) / static_cast<float>(height);
            const Vertex& s0 = upper ? T : M;
            const Vertex& s1 = upper ? M : B;
            float f = static_cast<float>(y - s0.y) / static_cast<float>(std::max(1, s1.y - s0.y));
            for (int k = 0; k < N; ++k) {
                if constexpr (kTruncEdges) {
                    attr_long[k] = lerp_trunc(T.a[k], B.a[k], p);
                    attr_short[k] = lerp_trunc(s0.a[k], s1.a[k], f);
                } else {
                    attr_long[k] = lerp(T.a[k], B.a[k], p);
                    attr_short[k] = lerp(s0.a[k], s1.a[k], f);
                }
            }
        }
        // On a tie the long edge gives the left end.
        const float* attr_left = x_long <= x_short ? attr_long : attr_short;
        const float* attr_right = x_long <= x_short ? attr_short : attr_long;
        float span = static_cast<float>(right - left);
        for (int x = x0; x < x1; ++x)
            pixel(x, y, static_cast<float>(x - left) / span, attr_left, attr_right);
    }
}

int clamp31(int c) {
    return c < 0 ? 0 : c > 31 ? 31 : c;
}

void raster_flat_triangle(const RasterTarget& t, const int* xs, const int* ys, uint16_t color) {
    Vertex a{xs[0], ys[0], {}}, b{xs[1], ys[1], {}}, c{xs[2], ys[2], {}};
    walk_triangle<0, false>(t, a, b, c, [&](int x, int y, float, const float*, const float*) {
        put_checked(t, x, y, color);
    });
}

void raster_gouraud_triangle(const RasterTarget& t, const int* xs, const int* ys,
                             const uint16_t* colors) {
    Vertex v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = {xs[i], ys[i], {}};
        for (int k = 0; k < 3; ++k)
            v[i].a[k] = static_cast<float>((colors[i] >> (5 * k)) & 31);
    }
    walk_triangle<3, true>(
        t, v[0], v[1], v[2], [&](int x, int y, float f, const float* l, const float* r) {
            int out = 0;
            for (int k = 0; k < 3; ++k) {
                int c = static_cast<int>(l[k]) + static_cast<int>(f * (r[k] - l[k]));
                out |= clamp31(c) << (5 * k);
            }
            put_checked(t, x, y, static_cast<uint16_t>(out));
        });
}

// What every textured triangle shares: vertex texture coordinates, optional perspective weights
// and optional per-vertex colours (5-bit channels) in place of the modulation state.
struct TexturedTri {
    int u[3], v[3];
    TexSource src;
    bool shaded;
    float rgb[3][3];
    int raw;
};

template <bool kPersp, bool kShaded>
void raster_textured_kind(const RasterTarget& t, const int* xs, const int* ys,
                          const TexturedTri& tri) {
    constexpr int kShade = kPersp ? 5 : 2;
    constexpr int N = kShade + (kShaded ? 3 : 0);
    Vertex v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = {xs[i], ys[i], {}};
        v[i].a[0] = static_cast<float>(tri.u[i]);
        v[i].a[1] = static_cast<float>(tri.v[i]);
        if constexpr (kPersp) {
            float q = g_sw.persp_q[i];
            v[i].a[2] = v[i].a[0] * q;
            v[i].a[3] = v[i].a[1] * q;
            v[i].a[4] = q;
        }
        if constexpr (kShaded)
            for (int k = 0; k < 3; ++k)
                v[i].a[kShade + k] = tri.rgb[i][k];
    }
    const bool filter = g_sw.filter != 0;
    const float offset = bilinear_offset(t.mul);
    int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b, raw = tri.raw;
    walk_triangle<N, false>(
        t, v[0], v[1], v[2], [&](int x, int y, float f, const float* l, const float* r) {
            float u = lerp(l[0], r[0], f), vv = lerp(l[1], r[1], f);
            if constexpr (kPersp) {
                float q = lerp(l[4], r[4], f);
                if (q > 1e-12f) {
                    u = lerp(l[2], r[2], f) / q;
                    vv = lerp(l[3], r[3], f) / q;
                }
            }
            if constexpr (kShaded) {
                mr = clamp31(static_cast<int>(lerp(l[kShade], r[kShade], f)));
                mg = clamp31(static_cast<int>(lerp(l[kShade + 1], r[kShade + 1], f)));
                mb = clamp31(static_cast<int>(lerp(l[kShade + 2], r[kShade + 2], f)));
            }
            uint16_t texel =
                filter ? texel_fetch_bilinear(tri.src, u + offset, vv + offset)
                       : texel_fetch(tri.src, static_cast<unsigned>(static_cast<int>(u)) & 0xFF,
                                     static_cast<unsigned>(static_cast<int>(vv)) & 0xFF);
            put_textured_checked(t, x, y, texel, mr, mg, mb, raw);
        });
}

void raster_textured_triangle(const RasterTarget& t, const int* xs, const int* ys,
                              const TexturedTri& tri) {
    bool persp = g_sw.persp_valid != 0;
    if (tri.shaded)
        persp ? raster_textured_kind<true, true>(t, xs, ys, tri)
              : raster_textured_kind<false, true>(t, xs, ys, tri);
    else
        persp ? raster_textured_kind<true, false>(t, xs, ys, tri)
              : raster_textured_kind<false, false>(t, xs, ys, tri);
}

void raster_shaded_textured_triangle(const RasterTarget& t, const int* xs, const int* ys,
                                     const TexturedTri& tri) {
    raster_textured_triangle(t, xs, ys, tri);
}

// Runs draw(target, xs, ys) for the native pass, the hi-res pass and the wide pass, then drops
// the one-triangle precise and perspective inputs.
template <typename Draw> void triangle_passes(const int* xs, const int* ys, Draw&& draw) {
    if (g_sw.vram) draw(native_target(), xs, ys);
    const int32_t* precise = g_sw.precise;
    int n = g_scale;
    if (g_hr) {
        int hx[3], hy[3];
        for (int i = 0; i < 3; ++i) {
            hx[i] = g_sw.precise_valid ? scale_precise(n, precise[2 * i]) : xs[i] * n;
            hy[i] = g_sw.precise_valid ? scale_precise(n, precise[2 * i + 1]) : ys[i] * n;
        }
        draw(hires_target(), hx, hy);
    }
    if (g_wide_cur) {
        int shift = g_wide_off - g_wide_cur_base;
        WideStretch stretch = wide_backdrop_stretch();
        int wx[3], wy[3];
        for (int i = 0; i < 3; ++i) {
            if (g_sw.precise_valid) {
                wx[i] = scale_precise(n, precise[2 * i]) + n * shift;
                wy[i] = scale_precise(n, precise[2 * i + 1]);
                continue;
            }
            int x = xs[i];
            if (stretch.on)
                x = round_away((static_cast<float>(x) - stretch.centre) * stretch.factor +
                               stretch.centre);
            wx[i] = (x + shift) * n;
            wy[i] = ys[i] * n;
        }
        draw(wide_target(), wx, wy);
    }
    g_sw.precise_valid = 0;
    g_sw.persp_valid = 0;
}

void consume_triangle_inputs() {
    g_sw.precise_valid = 0;
    g_sw.persp_valid = 0;
}

bool zero_area(const int* xs, const int* ys) {
    return int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) == int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
}

// Bilinear clamp range along one texture axis; the sign of the slope decides which end loses
// its last texel so the filter never reaches past the polygon's own texels.
void uv_side(int a, int b, int c, int slope, int* lo, int* hi) {
    int mn = std::min({a, b, c}), mx = std::max({a, b, c});
    if (slope > 0 && mx > mn) --mx;
    if (slope < 0 && mx > mn) ++mn;
    if ((mn ^ mx) >= 256) {
        mn = 0;
        mx = 255;
    }
    *lo = mn & 0xFF;
    *hi = mx & 0xFF;
}

int uv_slope(int area, int gx, int gy) {
    if (area == 0) return 0;
    int s = gx == 0 ? gy : gy == 0 ? gx : 0;
    return area < 0 ? -s : s;
}

void draw_textured(const int* xs, const int* ys, TexturedTri& tri) {
    if (zero_area(xs, ys)) {
        consume_triangle_inputs();
        return;
    }
    if (g_sw.filter)
        sw_tri_uv_limits(xs[0], xs[1], xs[2], ys[0], ys[1], ys[2], tri.u[0], tri.u[1], tri.u[2],
                         tri.v[0], tri.v[1], tri.v[2]);
    triangle_passes(xs, ys, [&](const RasterTarget& t, const int* px, const int* py) {
        if (tri.shaded)
            raster_shaded_textured_triangle(t, px, py, tri);
        else
            raster_textured_triangle(t, px, py, tri);
    });
}

} // namespace

extern "C" void sw_tri_uv_limits(int x0, int x1, int x2, int y0, int y1, int y2, int u0, int u1,
                                 int u2, int v0, int v1, int v2) {
    int area = (y2 - y0) * (x1 - x0) + (x0 - x2) * (y1 - y0);
    int su = uv_slope(area, u0 * (y1 - y2) + u1 * (y2 - y0) + u2 * (y0 - y1),
                      u0 * (x2 - x1) + u1 * (x0 - x2) + u2 * (x1 - x0));
    int sv = uv_slope(area, v0 * (y1 - y2) + v1 * (y2 - y0) + v2 * (y0 - y1),
                      v0 * (x2 - x1) + v1 * (x0 - x2) + v2 * (x1 - x0));
    uv_side(u0, u1, u2, su, &g_uv_lim.min_u, &g_uv_lim.max_u);
    uv_side(v0, v1, v2, sv, &g_uv_lim.min_v, &g_uv_lim.max_v);
}

extern "C" void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2,
                                      uint16_t color) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    triangle_passes(xs, ys, [&](const RasterTarget& t, const int* px, const int* py) {
        raster_flat_triangle(t, px, py, color);
    });
}

extern "C" void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1,
                                         int x2, int y2, uint16_t c2) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t colors[3] = {c0, c1, c2};
    triangle_passes(xs, ys, [&](const RasterTarget& t, const int* px, const int* py) {
        raster_gouraud_triangle(t, px, py, colors);
    });
}

extern "C" void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1,
                                          int v1, int x2, int y2, int u2, int v2, int clut_x,
                                          int clut_y, int texpage) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    TexturedTri tri{{u0, u1, u2}, {v0, v1, v2}, tex_source(texpage, clut_x, clut_y),
                    false,        {},           g_sw.raw_texture};
    draw_textured(xs, ys, tri);
}

extern "C" void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0,
                                                 int x1, int y1, int u1, int v1, uint32_t c1,
                                                 int x2, int y2, int u2, int v2, uint32_t c2,
                                                 int clut_x, int clut_y, int texpage,
                                                 int raw_texture) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    TexturedTri tri{{u0, u1, u2}, {v0, v1, v2}, tex_source(texpage, clut_x, clut_y),
                    true,         {},           raw_texture};
    const uint32_t colors[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            tri.rgb[i][k] = static_cast<float>((colors[i] >> (3 + 8 * k)) & 31);
    draw_textured(xs, ys, tri);
}
