// The drawing paths: untextured triangles and lines, textured triangles and rectangles, and the
// bookkeeping every drawn primitive leaves (pack region, present tiles, readback flag).
#include "render/gl_diag.h"
#include "render/gl_internal.h"

#include "gpu/widescreen.h"

#include <algorithm>
#include <cmath>

namespace glr {

namespace {

// Coordinates come from the pc arrays when pc_valid is set, indexed by the vertex's place in the
// primitive (0 to 2), and from the integer arguments otherwise.
void vertex_position(const int* xs, const int* ys, int i, float* x, float* y) {
    if (s_d.pc_valid) {
        *x = s_d.pc_x[i];
        *y = s_d.pc_y[i];
    } else {
        *x = static_cast<float>(xs[i]);
        *y = static_cast<float>(ys[i]);
    }
}

// 5-bit channel c as the target stores it: c * 8 / 255.
float channel(uint16_t color, int shift) {
    // Full intensity stays below 1: c = 31 gives 248 / 255, about 0.973.
    return static_cast<float>(((color >> shift) & 31) * 8) / 255.0f;
}

// Writes the kFlatFloats values of one vertex; the sixth carries the mask-set flag where alpha
// would be.
void put_flat_vertex(float* v, float x, float y, uint16_t color) {
    v[0] = x;
    v[1] = y;
    v[2] = channel(color, 0);
    v[3] = channel(color, 5);
    v[4] = channel(color, 10);
    v[5] = s_d.mask_set ? 1.0f : 0.0f;
}

struct LineDraw {};

// Has the callback signature wide_mirror expects, so a line can be drawn a second time from the
// vertices already in the bound buffer.
void draw_line_arrays(void*) {
    draw_arrays(GL_LINES, 0, 2);
}

// Needs n of at least 1, and works on the integer coordinates even when pc positions are what gets
// drawn.
void x_minmax(const int* xs, int n, float* lo, float* hi) {
    *lo = *hi = static_cast<float>(xs[0]);
    for (int i = 1; i < n; ++i) {
        *lo = std::min(*lo, static_cast<float>(xs[i]));
        *hi = std::max(*hi, static_cast<float>(xs[i]));
    }
}

} // namespace

// Decides by position whether a primitive counts as backdrop, unless bd_phase_mode hands the
// decision to psx_ws_prim_in_backdrop. With g_wide_w 426, g_wide_off 53, base 0 and threshold 8,
// inner is 320, so x from -8 to 328 passes. Tagged primitives, and a wide target without margins,
// give 0.
int backdrop_gate(float xmin, float xmax) {
    if (g_wide_w <= 0 || !ws_layer()->bd_stretch_on) return 0;
    if (ws_layer()->bd_phase_mode) return psx_ws_prim_in_backdrop();
    if (g_wide_w <= 2 * g_wide_off || psx_ws_prim_is_tagged()) return 0;
    float t = static_cast<float>(ws_layer()->bd_phase_thresh);
    float base = static_cast<float>(g_wide_cur_base);
    float inner = static_cast<float>(g_wide_w - 2 * g_wide_off);
    return xmin >= base - t && xmax <= base + inner + t ? 1 : 0;
}

// Logs the primitive's inclusive bounding box, cut to the drawing area and the VRAM, and adds it
// to the pack region and the present tiles. Both batched and immediate paths call this before the
// primitive is drawn.
void mark_prim_dirty(const int* xs, const int* ys, int n) {
    ++s_scene_prims;
    int x1 = xs[0], x2 = xs[0], y1 = ys[0], y2 = ys[0];
    for (int i = 1; i < n; ++i) {
        x1 = std::min(x1, xs[i]);
        x2 = std::max(x2, xs[i]);
        y1 = std::min(y1, ys[i]);
        y2 = std::max(y2, ys[i]);
    }
    // The box is built from integers while the pc floats are drawn, so it grows by one pixel to
    // the right and down to cover a fractional part.
    if (s_d.pc_valid) {
        ++x2;
        ++y2;
    }
    x1 = std::max({x1, s_d.area_x1, 0});
    y1 = std::max({y1, s_d.area_y1, 0});
    x2 = std::min({x2, s_d.area_x2, kVramW - 1});
    y2 = std::min({y2, s_d.area_y2, kVramH - 1});
    // A primitive clipped away entirely marks nothing, though it has been counted and still
    // reaches the flag below.
    if (x1 <= x2 && y1 <= y2) {
        coh_log(GL_COH_PRIM, x1, y1, x2, y2);
        pack_grow(x1, y1, x2, y2);
        present_tiles_mark(x1, y1, x2, y2);
    }
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
}

// Three vertices join the flat batch; any other n is drawn at once as a two-vertex line. The
// textured batch is flushed first to keep drawing order, and queued uploads go out before new
// geometry lands on top of them.
void gpu_geometry(const int* xs, const int* ys, const uint16_t* colors, int n, int semi) {
    flush_tex_batch();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, n);
    if (n == 3) {
        // Blending and mask setting are GL state for a whole draw call, so one batch can hold only
        // one combination of them.
        if (s_fb_n > 0 && (s_fb_semi != semi || s_fb_mask != s_d.mask_set)) flush_flat_batch();
        // Vertices arrive in threes: at 8187 there is still room for exactly 8190, the buffer's
        // size, and at 8190 the batch is flushed before anything is written.
        if (s_fb_n >= kBatchFlushAt) flush_flat_batch();
        s_fb_semi = semi;
        s_fb_mask = s_d.mask_set;
        for (int i = 0; i < 3; ++i) {
            float x, y;
            vertex_position(xs, ys, i, &x, &y);
            put_flat_vertex(s_fb + static_cast<size_t>(s_fb_n + i) * kFlatFloats, x, y, colors[i]);
        }
        s_fb_n += 3;
        return;
    }
    // The line bypasses the batch, so triangles queued earlier have to be drawn before it.
    flush_flat_batch();
    float v[2 * kFlatFloats];
    for (int i = 0; i < 2; ++i) {
        float x, y;
        vertex_position(xs, ys, i, &x, &y);
        put_flat_vertex(v + i * kFlatFloats, x, y, colors[i]);
    }
    bind_hr_target();
    blend_state(semi);
    stencil_state(s_d.mask_set);
    // Keeps a line one native pixel thick on the scaled target; the width goes back to 1 after the
    // mirror pass.
    glLineWidth(static_cast<float>(s_scale));
    gl.UseProgram(s_prog.geo);
    gl.BindVertexArray(s_geo_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    draw_line_arrays(nullptr);
    float range[2];
    x_minmax(xs, 2, &range[0], &range[1]);
    int gate = 0;
    if (ws_layer()->bd_stretch_on && g_wide_w > 0)
        gate = gpu_ws_nw_flat_backdrop_enabled() ? 1 : backdrop_gate(range[0], range[1]);
    wide_mirror(gate, true, range, draw_line_arrays, nullptr, s_prog.geo, s_u.geo);
    glLineWidth(1.0f);
    restore_gl_state();
}

namespace {

// Texel limits along one axis and whether the coordinates shift by one (decreasing texels).
void axis_limits(int a, int b, int c, int slope, int* lo, int* hi) {
    int mn = std::min({a, b, c}), mx = std::max({a, b, c});
    // The far edge of a span is not sampled, so the upper limit drops by one when texels rise (0
    // to 16 gives 0..15) and the lower limit rises by one when they fall (15 to -1 gives 0..15).
    if (slope > 0 && mx > mn) --mx;
    if (slope < 0 && mx > mn) ++mn;
    // A span crossing a multiple of 256 wraps within the page and has no single low-to-high range:
    // 250 to 260 opens the limits to 0..255.
    if ((mn ^ mx) >= 256) {
        *lo = 0;
        *hi = 255;
        return;
    }
    *lo = mn & 255;
    *hi = mx & 255;
}

// gx and gy are gradients still multiplied by area, so a negative area flips their sign. Callers
// use only the sign; 0 means a degenerate triangle, or a coordinate that changes along both screen
// axes or neither.
int axis_slope(int area, int gx, int gy) {
    if (area == 0) return 0;
    int s = gx == 0 ? gy : gy == 0 ? gx : 0;
    return area < 0 ? -s : s;
}

} // namespace

void gpu_textured_triangle(const int* xs, const int* ys, const int* us_in, const int* vs_in,
                           const float (*rgb)[3], int page, int clut_x, int clut_y, int raw,
                           int semi, const int* limits_in) {
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    int lim[4];
    // Supplied limits also mean that the caller has already shifted the coordinates; shifting them
    // again here would move the texture by one texel.
    if (limits_in) {
        std::copy(limits_in, limits_in + 4, lim);
    } else {
        // Twice the signed area; its sign gives the winding and zero marks a degenerate triangle,
        // whose coordinates are left unshifted.
        int area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
        int gu = axis_slope(
            area, us[0] * (ys[1] - ys[2]) + us[1] * (ys[2] - ys[0]) + us[2] * (ys[0] - ys[1]),
            us[0] * (xs[2] - xs[1]) + us[1] * (xs[0] - xs[2]) + us[2] * (xs[1] - xs[0]));
        int gv = axis_slope(
            area, vs[0] * (ys[1] - ys[2]) + vs[1] * (ys[2] - ys[0]) + vs[2] * (ys[0] - ys[1]),
            vs[0] * (xs[2] - xs[1]) + vs[1] * (xs[0] - xs[2]) + vs[2] * (xs[1] - xs[0]));
        axis_limits(us[0], us[1], us[2], gu, &lim[0], &lim[2]);
        axis_limits(vs[0], vs[1], vs[2], gv, &lim[1], &lim[3]);
        if (area != 0 && gu < 0)
            for (int& u : us)
                ++u;
        if (area != 0 && gv < 0)
            for (int& v : vs)
                ++v;
    }
    ++s_scene_prims_tex;
    flush_cpu_upload();

    // Page 0x9F, for example, gives depth 1, page_x 960 and page_y 256.
    const int depth = (page >> 7) & 3;
    const int page_x = (page & 15) * 64, page_y = (page & 16) * 16;
    // The pack region covers earlier drawing. If this triangle's texture page or palette overlaps
    // it, the batches are drawn and then packed, in that order, so that sampling sees those
    // pixels.
    if (s_pack_valid) {
        // Width in 16-bit VRAM words of 256 texels: four texels per word at depth 0, two at depth
        // 1, one otherwise.
        int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        auto hits = [](int x1, int y1, int x2, int y2) {
            return x1 <= s_pack.x2 && x2 >= s_pack.x1 && y1 <= s_pack.y2 && y2 >= s_pack.y1;
        };
        bool hazard = hits(page_x, page_y, page_x + width - 1, page_y | 255);
        if (!hazard && depth < 2)
            hazard = hits(clut_x, clut_y, clut_x + (depth == 0 ? 16 : 256) - 1, clut_y);
        if (hazard) {
            flush_batches();
            pack_flush();
        }
    }
    // Comes after the overlap test, which must see only earlier drawing and not this triangle's
    // own box.
    mark_prim_dirty(xs, ys, 3);
    flush_flat_batch();

    float xmin, xmax;
    x_minmax(xs, 3, &xmin, &xmax);
    int gate = backdrop_gate(xmin, xmax);
    // Batch blend key: -1 is opaque, and 4 stands for modes 0, 1 and 3 when mask checking is off.
    // The exact mode still travels in each vertex as semi + 1.
    int P = semi < 0 ? -1 : (s_d.mask_check || semi == 2) ? semi : 4;
    const int twin[4] = {s_d.tw_mask_x, s_d.tw_mask_y, s_d.tw_off_x, s_d.tw_off_y};
    if (s_tb_n > 0) {
        // The first matching condition wins, and its number is the index of the flush counter, so
        // reordering the tests changes what the diagnostics report.
        int reason = semi >= 0                                ? 0
                     : P != s_tb_semi                         ? 1
                     : s_d.mask_set != s_tb_mask              ? 2
                     : s_d.tex_filter != s_tb_filter          ? 3
                     : gate != s_tb_gate                      ? 4
                     : !std::equal(twin, twin + 4, s_tb_twin) ? 5
                                                              : -1;
        if (reason >= 0) {
            ++s_batch_flush_reason[reason];
            flush_tex_batch();
        }
    }
    if (s_tb_n >= kBatchFlushAt) {
        ++s_batch_flush_reason[6];
        flush_tex_batch();
    }
    // The first triangle fixes the state that later ones are compared with.
    if (s_tb_n == 0) {
        s_tb_semi = P;
        s_tb_mask = s_d.mask_set;
        s_tb_filter = s_d.tex_filter;
        s_tb_gate = gate;
        std::copy(twin, twin + 4, s_tb_twin);
    }
    for (int i = 0; i < 3; ++i) {
        float* v = s_tb + static_cast<size_t>(s_tb_n + i) * kTexFloats;
        vertex_position(xs, ys, i, &v[0], &v[1]);
        v[2] = static_cast<float>(us[i]);
        v[3] = static_cast<float>(vs[i]);
        // Without per-vertex colours the current modulation colour applies to all three vertices;
        // its default of 128 becomes about 0.502.
        if (rgb) {
            v[4] = rgb[i][0];
            v[5] = rgb[i][1];
            v[6] = rgb[i][2];
        } else {
            v[4] = static_cast<float>(s_d.mod_r) / 255.0f;
            v[5] = static_cast<float>(s_d.mod_g) / 255.0f;
            v[6] = static_cast<float>(s_d.mod_b) / 255.0f;
        }
        v[7] = 1.0f;
        v[8] = static_cast<float>(page_x);
        v[9] = static_cast<float>(page_y);
        v[10] = static_cast<float>(clut_x);
        v[11] = static_cast<float>(clut_y);
        v[12] = static_cast<float>(depth == 3 ? 2 : depth);
        v[13] = static_cast<float>(raw);
        for (int k = 0; k < 4; ++k)
            v[14 + k] = static_cast<float>(lim[k]);
        v[18] = static_cast<float>(semi + 1);
        v[19] = s_d.pq_valid ? s_d.pq[i] : 0.0f;
    }
    s_tb_n += 3;
    // A semi-transparent triangle is drawn alone, so that the next one blends with its result.
    if (semi >= 0) flush_tex_batch();
}

// Splits the rectangle into two triangles along the diagonal from top right to bottom left. Limits
// and the shift for falling texels are worked out once for the whole rectangle, so both halves
// agree; an empty size draws nothing.
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                       int clut_y, int page, int semi) {
    if (w <= 0 || h <= 0) return;
    auto limits = [](int a, int b, int* lo, int* hi) {
        int mx = std::max(a, b) - (b > a ? 1 : 0);
        int mn = std::min(a, b);
        if (b < a && mx > mn) ++mn;
        if ((mn ^ mx) >= 256) {
            *lo = 0;
            *hi = 255;
        } else {
            *lo = mn & 255;
            *hi = mx & 255;
        }
    };
    int lim[4];
    limits(u0, u1, &lim[0], &lim[2]);
    limits(v0, v1, &lim[1], &lim[3]);
    if (u1 < u0) {
        ++u0;
        ++u1;
    }
    if (v1 < v0) {
        ++v0;
        ++v1;
    }
    const int xs1[3] = {x, x + w, x}, ys1[3] = {y, y, y + h};
    const int us1[3] = {u0, u1, u0}, vs1[3] = {v0, v0, v1};
    const int xs2[3] = {x + w, x, x + w}, ys2[3] = {y, y + h, y + h};
    const int us2[3] = {u1, u0, u1}, vs2[3] = {v0, v1, v1};
    gpu_textured_triangle(xs1, ys1, us1, vs1, nullptr, page, clut_x, clut_y, s_d.mod_raw, semi,
                          lim);
    gpu_textured_triangle(xs2, ys2, us2, vs2, nullptr, page, clut_x, clut_y, s_d.mod_raw, semi,
                          lim);
}

void draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    if (w <= 0 || h <= 0) return;
    const int xs1[3] = {x, x + w, x}, ys1[3] = {y, y, y + h};
    const int xs2[3] = {x + w, x, x + w}, ys2[3] = {y, y + h, y + h};
    const uint16_t colors[3] = {color, color, color};
    const int semi = semi_arg();
    // The width between the two margins. With g_wide_w 426 and g_wide_off 53 it is 320, so a
    // rectangle must start at or left of the base and reach at least base + 320 to count as full
    // width.
    int inner = g_wide_w - 2 * g_wide_off;
    bool full_width = g_wide_cur && g_wide_w > 2 * g_wide_off && x <= g_wide_cur_base &&
                      x + w - g_wide_cur_base >= inner;
    if (!full_width) {
        gpu_geometry(xs1, ys1, colors, 3, semi);
        gpu_geometry(xs2, ys2, colors, 3, semi);
        return;
    }
    s_d.wide_suppress = 1;
    gpu_geometry(xs1, ys1, colors, 3, semi);
    gpu_geometry(xs2, ys2, colors, 3, semi);
    s_d.wide_suppress = 0;
    // Ablation mode 1 leaves out the margin fill; the VRAM triangles have already been queued.
    if (s_ablation_mode == 1) return;
    // A clear of the whole frame buffer also clears the wide margins.
    float v[6 * kFlatFloats];
    // X is in the wide target's own coordinates, starting at 0, while Y remains a VRAM row.
    const float X0 = 0, X1 = static_cast<float>(g_wide_w), Y0 = static_cast<float>(y),
                Y1 = static_cast<float>(y + h);
    const float pos[6][2] = {{X0, Y0}, {X1, Y0}, {X0, Y1}, {X1, Y0}, {X0, Y1}, {X1, Y1}};
    for (int i = 0; i < 6; ++i)
        put_flat_vertex(v + i * kFlatFloats, pos[i][0], pos[i][1], color);
    // Queued triangles, including the two above, must be drawn before the framebuffer and scissor
    // change under them.
    flush_flat_batch();
    gl.BindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * s_scale, kVramH * s_scale);
    // The scissor opens to the whole wide target so that the margins are not clipped.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, g_wide_w * s_scale, kVramH * s_scale);
    blend_state(semi);
    stencil_state(s_d.mask_set);
    gl.UseProgram(s_prog.geo);
    gl.Uniform1f(s_u.geo.xoff, 0.0f);
    // Half the target's width, 213 for a width of 426, in place of the 512 used for the 1024-wide
    // VRAM.
    gl.Uniform1f(s_u.geo.xhalf, static_cast<float>(g_wide_w) * 0.5f);
    gl.BindVertexArray(s_geo_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    draw_arrays(GL_TRIANGLES, 0, 6);
    // Uniforms stay with the program, so later VRAM draws would be scaled wrongly if these were
    // not put back.
    gl.Uniform1f(s_u.geo.xoff, 0.0f);
    gl.Uniform1f(s_u.geo.xhalf, 512.0f);
    restore_gl_state();
}

} // namespace glr
