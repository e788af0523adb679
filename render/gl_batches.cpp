// Flat and textured triangle batches, the blend and stencil states that give the GPU's
// semi-transparency and mask bit, and the mirror of each draw into the current wide target.
#include "render/gl_internal.h"

#include "gpu/widescreen.h"

#include <cmath>

namespace glr {

// Draws the queued flat and textured triangles. A flush takes the vertices from its array, binds
// the canonical target, sets blending and stencil, uploads, draws, and then hands a draw callback
// to wide_mirror, which may repeat the draw into the current wide target. Semi-transparency mode
// and mask setting are held per batch, but the draw area, scale and mask check are read from
// shared state at flush time, so they must not change while triangles are queued. Each flush ends
// in restore_gl_state, so the next user of the context starts from plain state.
float s_fb[kBatchMax * kFlatFloats];
// The semi value is negative for opaque and 0 to 3 for a blend mode; -2 is the starting and reset
// value, kept apart from -1.
int s_fb_n = 0, s_fb_semi = -2, s_fb_mask = 0;
float s_tb[kBatchMax * kTexFloats];
// Here semi can also be 4, which selects the single-pass path in tex_batch_draw_passes.
int s_tb_n = 0, s_tb_semi = -1, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0;
int s_tb_twin[4] = {};
uint64_t s_batch_total = 0;
uint64_t s_batch_flush_reason[7] = {};
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;

void draw_arrays(GLenum mode, int first, int count) {
    glDrawArrays(mode, first, count);
    ++s_counts.draw_calls;
}

// Discards queued vertices without drawing them, as a freshly built pipeline requires.
void batches_reset() {
    s_fb_n = 0;
    s_fb_semi = -2;
    s_tb_n = 0;
}

void bind_hr_target() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    // The area corners are inclusive, so 0 to 319 is 320 wide, or 640 at scale 2. An inverted area
    // is clamped to an empty scissor, because glScissor rejects negative sizes and would leave the
    // previous rectangle active.
    int w = s_d.area_x2 - s_d.area_x1 + 1, h = s_d.area_y2 - s_d.area_y1 + 1;
    glEnable(GL_SCISSOR_TEST);
    glScissor(s_d.area_x1 * s_scale, s_d.area_y1 * s_scale, (w > 0 ? w : 0) * s_scale,
              (h > 0 ? h : 0) * s_scale);
}

// Sets the blend for one mode. For background 120 and source 80, mode 0 gives 100, mode 1 gives
// 200, mode 2 gives 40 and mode 3 gives 140.
void blend_state(int semi) {
    if (semi < 0) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    // Alpha keeps plain addition with factors one and zero, so the source's mask bit replaces the
    // old one even when the colours are subtracted.
    gl.BlendEquationSeparate(semi == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    switch (semi) {
    case 0:
        gl.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        gl.BlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
        break;
    case 3:
        gl.BlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        gl.BlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

void stencil_state(int set_mask) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    // Bit 0 of the stencil stands for the pixel's mask bit. With checking on, only pixels at 0
    // pass. Setting the bit then needs GL_INVERT, since GL_REPLACE would write the reference
    // value, which is 0 here. A pixel that was just set also blocks later triangles of the same
    // batch.
    if (s_d.mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
    } else {
        // Without checking, every covered pixel takes set_mask, so an old mask bit is cleared as
        // well as set.
        glStencilFunc(GL_ALWAYS, set_mask, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// The stencil write mask is not reset here, which is why wide_clear_columns sets its own.
void restore_gl_state() {
    glDisable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.UseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws the same vertices into the current wide target: shifted by the margin and, for backdrop
// primitives, stretched about the canonical centre.
void wide_mirror(int gate, bool flat_or_line, const float* x_range, void (*draw)(void*), void* arg,
                 GLuint prog, const XformUniforms& u) {
    (void)prog;
    if (!g_wide_cur || s_ablation_mode == 1) return;
    if (flat_or_line && s_d.wide_suppress) return;
    int inner = g_wide_w - 2 * g_wide_off;
    // A primitive counts as ungated only if it will not be stretched; flat ones lose that status
    // while the backdrop stretch is on.
    bool gate_free = gate == 0 && (!flat_or_line || !ws_layer()->bd_stretch_on);
    // Batches wholly inside the canonical picture can be skipped, as wide_read copies that area
    // later. Rounding outwards keeps edge cases: with base 0 and inner width 320, a range of 10.2
    // to 318.5 is skipped, but one ending at 319.5 rounds to 320 and is drawn.
    if (s_wide_fast && gate_free && inner > 0 && x_range &&
        std::floor(x_range[0]) >= static_cast<float>(g_wide_cur_base) &&
        std::ceil(x_range[1]) < static_cast<float>(g_wide_cur_base + inner))
        return;
    // The shift moves the canonical left edge to the margin: with offset 54 and base 320 it is
    // -266, so x = 320 lands on 54.
    wide_target_begin(g_wide_off - g_wide_cur_base, u.xoff, u.xhalf);
    float scale = 1.0f, centre = 0.0f;
    // The backdrop debug snapshot: gated primitives mirrored, and those stretched.
    if (gate != 0) ++s_bdg_prims;
    if (gate != 0 && ws_layer()->bd_stretch_on && g_wide_w > 0 && inner > 0) {
        ++s_bdg_applied;
        // A positive percentage sets the stretch directly; otherwise it fills the wide width, for
        // example 428 / 320 = 1.3375.
        scale = ws_layer()->bd_stretch_pct > 0
                    ? static_cast<float>(ws_layer()->bd_stretch_pct) / 100.0f
                    : static_cast<float>(g_wide_w) / static_cast<float>(inner);
        // Gate 2 passes its factor negated: tex_edge_pct = 120 gives -1.2, and 0 falls back to the
        // factor chosen above, as a negative number.
        if (gate == 2)
            scale = -(ws_layer()->tex_edge_pct > 0
                          ? static_cast<float>(ws_layer()->tex_edge_pct) / 100.0f
                          : scale);
        centre = static_cast<float>(inner) * 0.5f + static_cast<float>(g_wide_cur_base);
    }
    gl.Uniform1f(u.xscale, scale);
    gl.Uniform1f(u.xcenter, centre);
    if (s_ablation_mode != 2) draw(arg);
    // Uniforms stay with the program after it is unbound, so the neutral values must return before
    // its next canonical draw.
    gl.Uniform1f(u.xscale, 1.0f);
    gl.Uniform1f(u.xcenter, 0.0f);
    gl.Uniform1f(u.xoff, 0.0f);
    gl.Uniform1f(u.xhalf, 512.0f);
    if (s_ablation_mode != 3) gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

namespace {

struct FlatDraw {
    int count;
};

void draw_flat(void* arg) {
    draw_arrays(GL_TRIANGLES, 0, static_cast<FlatDraw*>(arg)->count);
}

// Relies on x being the first float of each vertex and on at least one vertex being present.
void x_range_of(const float* v, int count, int stride, float* out) {
    out[0] = out[1] = v[0];
    for (int i = 1; i < count; ++i) {
        out[0] = std::fmin(out[0], v[i * stride]);
        out[1] = std::fmax(out[1], v[i * stride]);
    }
}

struct TexDraw {
    int count, semi;
};

void draw_tex(void* arg) {
    auto* d = static_cast<TexDraw*>(arg);
    tex_batch_draw_passes(d->count, d->semi);
}

} // namespace

void flush_flat_batch() {
    if (s_fb_n == 0) return;
    int n = s_fb_n;
    // The count is cleared before drawing, so a flush reached again from here would return at
    // once. The vertices stay in s_fb for the upload and the range below.
    s_fb_n = 0;
    ++s_counts.batch_flushes;
    bind_hr_target();
    blend_state(s_fb_semi);
    stencil_state(s_fb_mask);
    gl.UseProgram(s_prog.geo);
    gl.BindVertexArray(s_geo_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * kFlatFloats * 4, s_fb,
                  GL_STREAM_DRAW);
    FlatDraw d{n};
    draw_flat(&d);
    float range[2];
    x_range_of(s_fb, n, kFlatFloats, range);
    wide_mirror(0, true, range, draw_flat, &d, s_prog.geo, s_u.geo);
    restore_gl_state();
}

// Sets blending and stencil on every call, because it runs for the canonical target and again
// through wide_mirror, and the previous run may have ended in its second pass's state.
void tex_batch_draw_passes(int n, int semi) {
    gl.Uniform1i(s_u.tex_semimode, semi > 0 ? semi : 0);
    if (semi < 0) {
        glDisable(GL_BLEND);
        stencil_state(s_tb_mask);
        gl.Uniform1i(s_u.tex_semipass, 0);
        draw_arrays(GL_TRIANGLES, 0, n);
        if (s_d.mask_check) {
            // Texels with bit 15 set their pixel's mask bit in the stencil as well.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            // If the batch forces the mask bit, the first pass has already turned its pixels to 1.
            // They fail this test, so they are not inverted back to 0.
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            gl.Uniform1i(s_u.tex_semipass, 2);
            draw_arrays(GL_TRIANGLES, 0, n);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!s_tb_mask) {
            s_stencil_valid = 1;
        }
        return;
    }
    if (semi == 4 && !s_d.mask_check) {
        glEnable(GL_BLEND);
        gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Dual-source blending: the result is source + background * second alpha, chosen per
        // pixel. With source 0.3 and background 0.4, an alpha of 0 gives an opaque 0.3 and an
        // alpha of 1 gives 0.7, so both kinds of texel fit in one pass.
        gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (s_tb_mask)
            stencil_state(1);
        else
            glDisable(GL_STENCIL_TEST);
        gl.Uniform1i(s_u.tex_semipass, 0);
        draw_arrays(GL_TRIANGLES, 0, n);
        if (!s_tb_mask) s_stencil_valid = 1;
        return;
    }
    glDisable(GL_BLEND);
    stencil_state(s_tb_mask);
    // The first pass draws unblended; the second blends the texels with bit 15 and always sets
    // their mask bit, hence stencil_state(1). Mode 4 with mask checking also comes here, and 4 & 3
    // blends it as mode 0.
    gl.Uniform1i(s_u.tex_semipass, 1);
    draw_arrays(GL_TRIANGLES, 0, n);
    blend_state(semi & 3);
    stencil_state(1);
    gl.Uniform1i(s_u.tex_semipass, 2);
    draw_arrays(GL_TRIANGLES, 0, n);
}

void flush_tex_batch() {
    if (s_tb_n == 0) return;
    int n = s_tb_n;
    s_tb_n = 0;
    ++s_batch_total;
    ++s_counts.batch_flushes;
    bind_hr_target();
    gl.UseProgram(s_prog.tex);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    gl.Uniform1i(s_u.tex_vram, 0);
    // Window, mask and filter come from the batch's own fields, not from s_d, so they match the
    // queued triangles.
    gl.Uniform4i(s_u.tex_twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
    gl.Uniform1i(s_u.tex_maskset, s_tb_mask);
    gl.Uniform1i(s_u.tex_filter, s_tb_filter);
    gl.BindVertexArray(s_tex_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * kTexFloats * 4, s_tb,
                  GL_STREAM_DRAW);
    TexDraw d{n, s_tb_semi};
    draw_tex(&d);
    float range[2];
    x_range_of(s_tb, n, kTexFloats, range);
    wide_mirror(s_tb_gate, false, range, draw_tex, &d, s_prog.tex, s_u.tex);
    restore_gl_state();
}

void flush_batches() {
    flush_flat_batch();
    flush_tex_batch();
}

} // namespace glr
