// Whole-rectangle operations on the GL copies: fills, VRAM-to-VRAM copies, and the mask-bit
// stencil rebuild that mask checking needs after some textured draws.
#include "render/gl_diag.h"
#include "render/gl_internal.h"

#include <algorithm>
#include <vector>

namespace glr {

namespace {

// Fills and copies rectangles directly in the scaled framebuffer, and rebuilds the stencil from
// colour when mask checking is switched on. Fills and copies first push out pending batches and
// CPU uploads, then split whatever wraps at the VRAM edges into pieces, and record the result in
// the pack region and the present tiles. Outside dual mode they also flag GL as holding newer
// pixels than the CPU. A copy passes through the scratch target, either in one step or row by row.
void fill_segment(int x, int y, int w, int h, uint16_t color) {
    if (w <= 0 || h <= 0) return;
    const int S = s_scale;
    // glClear ignores the viewport but obeys the scissor, so this box is what limits the fill. The
    // caller must have bound the target and enabled the scissor test.
    glScissor(x * S, y * S, w * S, h * S);
    // Gives the same bytes as the CPU upload: 31 * 8 = 248. Alpha and stencil are cleared whatever
    // bit 15 of the color says, so filled pixels end with the mask bit off.
    glClearColor(static_cast<float>((color & 31) * 8) / 255.0f,
                 static_cast<float>(((color >> 5) & 31) * 8) / 255.0f,
                 static_cast<float>(((color >> 10) & 31) * 8) / 255.0f, 0.0f);
    glClearStencil(0);
    // glClear obeys the stencil write mask, so a narrower mask left by earlier drawing would keep
    // old bits.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pack_grow(x, y, x + w - 1, y + h - 1);
}

// Pieces [start, start + len) of 0..n-1 inside which neither a + i nor b + i crosses `wrap`.
struct Piece {
    int start, len;
};
// Needs both origins in 0..wrap-1 and n no larger than wrap, so each origin adds at most one cut.
// With a = 1000, b = 0, n = 48 and wrap = 1024 the cuts are 0, 24, 48, giving {0, 24} and {24,
// 24}.
std::vector<Piece> pieces(int a, int b, int n, int wrap) {
    std::vector<int> cuts = {0, n};
    for (int origin : {a, b}) {
        int c = wrap - origin;
        if (c > 0 && c < n) cuts.push_back(c);
    }
    std::sort(cuts.begin(), cuts.end());
    // Equal origins yield the same cut twice, which would otherwise produce an empty piece.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Piece> out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        out.push_back({cuts[i], cuts[i + 1] - cuts[i]});
    return out;
}

// Copies the rows [row0, row0 + rows) of the copy: every source piece goes to the scratch
// target first, then every destination piece is drawn from it, so the step reads its source
// before writing.
void copy_step(int sx, int sy, int dx, int dy, int w, int row0, int rows) {
    const int S = s_scale;
    auto xs = pieces(sx, dx, w, kVramW);
    // The start rows are wrapped first, so the pieces count from row0 and not from the top of the
    // copy.
    auto ys = pieces((sy + row0) & (kVramH - 1), (dy + row0) & (kVramH - 1), rows, kVramH);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // A framebuffer blit is clipped by the scissor, so a box left by earlier drawing would cut the
    // source short.
    glDisable(GL_SCISSOR_TEST);
    for (const Piece& py : ys)
        for (const Piece& px : xs) {
            int x = (sx + px.start) & (kVramW - 1), y = (sy + row0 + py.start) & (kVramH - 1);
            gl.BlitFramebuffer(x * S, y * S, (x + px.len) * S, (y + py.len) * S, x * S, y * S,
                               (x + px.len) * S, (y + py.len) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * S, kVramH * S);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    gl.UseProgram(s_prog.blit);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    gl.Uniform1i(s_u.blit_src, 0);
    gl.Uniform1f(s_u.blit_src_div, 1.0f);
    gl.Uniform1i(s_u.blit_maskset, s_d.mask_set);
    gl.BindVertexArray(s_blit_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    for (const Piece& py : ys)
        for (const Piece& px : xs) {
            int x = (sx + px.start) & (kVramW - 1), y = (sy + row0 + py.start) & (kVramH - 1);
            int tx = (dx + px.start) & (kVramW - 1), ty = (dy + row0 + py.start) & (kVramH - 1);
            float x1 = static_cast<float>(tx), y1 = static_cast<float>(ty),
                  x2 = static_cast<float>(tx + px.len), y2 = static_cast<float>(ty + py.len);
            const float quad[12] = {x1, y1, x2, y1, x1, y2, x2, y1, x1, y2, x2, y2};
            gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
            // Distance from destination back to source in scaled pixels: source x 100, destination
            // x 300 and scale 2 give -400.
            gl.Uniform2f(s_u.blit_src_off, static_cast<float>(S * (x - tx)),
                         static_cast<float>(S * (y - ty)));
            glScissor(tx * S, ty * S, px.len * S, py.len * S);
            gl.Uniform1i(s_u.blit_stp_pass, 1);
            // The first pass stores the mask-set setting instead of a fixed 0, so with that
            // setting on, pixels whose own mask bit is clear are marked in the stencil as well.
            stencil_state(s_d.mask_set);
            draw_arrays(GL_TRIANGLES, 0, 6);
            gl.Uniform1i(s_u.blit_stp_pass, 2);
            stencil_state(1);
            draw_arrays(GL_TRIANGLES, 0, 6);
            pack_grow(tx, ty, tx + px.len - 1, ty + py.len - 1);
            present_tiles_mark(tx, ty, tx + px.len - 1, ty + py.len - 1);
        }
    restore_gl_state();
}

// True when the copy reads, in row order, a row it has already written.
bool rows_smear(int sy, int dy, int w, int h, int sx, int dx) {
    int d = ((dy - sy) % kVramH + kVramH) % kVramH;
    if (d == 0 || d >= h) return false;
    int cd = ((dx - sx) % kVramW + kVramW) % kVramW;
    // Columns can also meet across the right edge: sx = 0, dx = 1000, w = 48 gives 1024 - 1000 =
    // 24, which is below 48.
    return cd < w || kVramW - cd < w;
}

} // namespace

void fill_rect(int x, int y, int w, int h, uint16_t color) {
    if (w <= 0 || h <= 0) return;
    // Older draws and CPU writes must land before the fill, or a later flush would paint them over
    // it.
    flush_batches();
    flush_cpu_upload();
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    x &= kVramW - 1;
    y &= kVramH - 1;
    int w1 = std::min(w, kVramW), h1 = std::min(h, kVramH);
    int cols = std::min(w1, kVramW - x), rows = std::min(h1, kVramH - y);
    // Zero or negative when that axis does not wrap; x = 1000 with w = 48 leaves 24 columns to
    // continue at 0.
    int extra_cols = x + w1 - kVramW, extra_rows = y + h1 - kVramH;
    coh_log(GL_COH_FILL, x, y, x + w1 - 1, y + h1 - 1);
    fill_segment(x, y, cols, rows, color);
    if (extra_cols > 0) fill_segment(0, y, extra_cols, rows, color);
    if (extra_rows > 0) {
        fill_segment(x, 0, cols, extra_rows, color);
        if (extra_cols > 0) fill_segment(0, 0, extra_cols, extra_rows, color);
    }
    glDisable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
    present_tiles_mark(x, y, std::min(x + w1 - 1, kVramW - 1), std::min(y + h1 - 1, kVramH - 1));
    // If only one axis wraps, the other count is not positive, so its rectangles end before 0 and
    // tile_span rejects them.
    if (extra_cols > 0 || extra_rows > 0) {
        present_tiles_mark(0, y, extra_cols - 1, std::min(y + h1 - 1, kVramH - 1));
        present_tiles_mark(x, 0, std::min(x + w1 - 1, kVramW - 1), extra_rows - 1);
        present_tiles_mark(0, 0, extra_cols - 1, extra_rows - 1);
    }
}

// Copies wrap at 1024 x 512 like the console's; a copy that reads rows it has already written
// (destination below an overlapping source) is done row by row in the software rasterizer's
// order, so the smear matches.
void copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (w <= 0 || h <= 0) return;
    flush_batches();
    flush_cpu_upload();
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    sx &= kVramW - 1;
    sy &= kVramH - 1;
    dx &= kVramW - 1;
    dy &= kVramH - 1;
    coh_log(GL_COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
    coh_log(GL_COH_COPY_DST, dx, dy, dx + w - 1, dy + h - 1);
    if (rows_smear(sy, dy, w, h, sx, dx)) {
        // Each step reads its row again after the previous one was drawn, which is what carries
        // the smear downwards.
        for (int j = 0; j < h; ++j)
            copy_step(sx, sy, dx, dy, w, j, 1);
    } else {
        copy_step(sx, sy, dx, dy, w, 0, h);
    }
    if (!s_cpu_auth_dual) s_gpu_dirty = 1;
}

// Colour goes to the scratch target first because a shader must not sample the texture it is
// rendering into. The stencil is then cleared to 0, and the draw writes 1 wherever the shader
// keeps a fragment.
void rebuild_target_stencil(GLuint fbo, int w, int h) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Only the stencil may change here; the colour pixels are the input and must stay as they are.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    gl.UseProgram(s_prog.stencil);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    gl.Uniform1i(s_u.stencil_src, 0);
    gl.BindVertexArray(s_empty_vao);
    draw_arrays(GL_TRIANGLES, 0, 3);
    restore_gl_state();
}

void set_mask_bits(int set, int check) {
    // Only the change from unchecked to checked gets here. The flushes run before s_d is updated,
    // so pending textured draws still go out under the old mask settings.
    if (check && !s_d.mask_check) {
        flush_tex_batch();
        flush_cpu_upload();
        // Nonzero means a rebuild is due and zero that none is pending, so the flag is cleared
        // once every existing target is done.
        if (s_stencil_valid && s_raster_ok) {
            rebuild_target_stencil(s_hr_fbo, kVramW * s_scale, kVramH * s_scale);
            for (int i = 0; i < kWideSlots; ++i)
                if (s_wide_fbo[i])
                    rebuild_target_stencil(s_wide_fbo[i], g_wide_w * s_scale, kVramH * s_scale);
            s_stencil_valid = 0;
        }
    }
    // Reduced to 0 or 1 because copy_step passes mask_set on as a stencil value and a shader
    // uniform.
    s_d.mask_set = set ? 1 : 0;
    s_d.mask_check = check ? 1 : 0;
}

} // namespace glr
