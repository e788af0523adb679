// Coherence of the three VRAM copies: the queue of CPU-written rectangles and its upload, the
// pack region of GL-drawn pixels, the 24-bit scan-out band and the present tiles.
#include "render/gl_diag.h"
#include "render/gl_internal.h"

#include "config/env_switch.h"
#include "gpu/gpu.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace glr {

// Tracks which copy of VRAM holds the newest pixels and moves them across. CPU writes queue up as
// inclusive rectangles; a flush sends each to an RGBA texture and a raw 16-bit texture, then draws
// it into the scaled framebuffer. GL-drawn pixels gather in one bounding box, which the pack pass
// later converts into the raw target. During 24-bit display, large frame-like transfers are kept
// out of GL, and the band around them is queued for upload when the mode ends. A tile bitmap
// records what changed for presentation.
Rect s_up_rects[kUpMax];
int s_up_nrects = 0;
// Bounding box of GL-drawn pixels still to be packed; its contents mean something only while
// s_pack_valid is set.
Rect s_pack;
int s_pack_valid = 0;
int s_depth24_skip_up = 0;
Rect s_d24_band;
int s_d24_band_valid = 0;
// One word per row of 16 x 16 tiles and one bit per column: 1024 / 16 = 64 bits, 512 / 16 = 32
// rows.
uint64_t s_present_dirty[32];
uint64_t s_probe_skip = 0, s_probe_swap = 0, s_probe_dirty_marks = 0;
int s_force_present_remaining = 0;
int s_last_present_path = -1;
// Grows only with the perf switch on; in index order: flushes, rectangles, pixels, conversion
// ticks, texture upload ticks and blit ticks.
uint64_t s_perf[6];

namespace {

// The static keeps the first answer, so changing the switch later in the run has no effect.
bool perf_diag_on() {
    static const int on = psx_env_flag("PSX_RUNTIME_PERF_DIAG");
    return on;
}

uint64_t ticks() {
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

bool contains(const Rect& a, const Rect& b) {
    return a.x1 <= b.x1 && a.y1 <= b.y1 && a.x2 >= b.x2 && a.y2 >= b.y2;
}

// The band is a single box, so it also covers any gap between the rectangles merged into it.
void band_grow(int x1, int y1, int x2, int y2) {
    Rect r{x1, y1, x2, y2};
    if (!clamp_to_vram(&r)) return;
    s_d24_band = s_d24_band_valid ? union_of(s_d24_band, r) : r;
    s_d24_band_valid = 1;
}

// Display area in VRAM pixels as the 24-bit band counts it (three bytes a pixel).
Rect display_band() {
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    // Three bytes a pixel over two-byte VRAM words: a width of 320 gives (960 + 1) / 2 = 480
    // words. The lower limits keep the band non-empty when the display reports no size.
    int bw = std::max((d.width * 3 + 1) / 2, 8), bh = std::max(d.height, 1);
    int x = d.x & (kVramW - 1), y = d.y & (kVramH - 1);
    return {x, y, x + bw - 1, y + bh - 1};
}

} // namespace

void up_reset() {
    s_up_nrects = 0;
}

// Corners are inclusive. The new rectangle is dropped, swapped in or joined where possible, and
// takes a new slot otherwise. A grown entry is not compared with the rest again, so entries may
// overlap; that only repeats work, because a flush reads all of them from the same s_vram.
void up_add(int x1, int y1, int x2, int y2) {
    if (x2 < x1 || y2 < y1) return;
    // Only the far edges are limited, so the near corner must already lie inside VRAM.
    Rect r{x1, y1, std::min(x2, kVramW - 1), std::min(y2, kVramH - 1)};
    for (int i = 0; i < s_up_nrects; ++i) {
        Rect& e = s_up_rects[i];
        if (contains(e, r)) return;
        if (contains(r, e)) {
            e = r;
            return;
        }
        // Same rows and touching or overlapping columns: 0..15 and 16..31 become 0..31. The union
        // is exact, so no unwritten pixel is pulled in.
        if (e.y1 == r.y1 && e.y2 == r.y2 && r.x2 + 1 >= e.x1 && e.x2 >= r.x1 - 1) {
            e.x1 = std::min(e.x1, r.x1);
            e.x2 = std::max(e.x2, r.x2);
            return;
        }
        if (e.x1 == r.x1 && e.x2 == r.x2 && r.y2 + 1 >= e.y1 && e.y2 >= r.y1 - 1) {
            e.y1 = std::min(e.y1, r.y1);
            e.y2 = std::max(e.y2, r.y2);
            return;
        }
    }
    if (s_up_nrects < kUpMax) {
        s_up_rects[s_up_nrects++] = r;
        return;
    }
    if (s_raster_ok) {
        flush_cpu_upload();
        s_up_rects[s_up_nrects++] = r;
        return;
    }
    // Nothing can be uploaded yet, so a full queue collapses into one box around everything. No
    // write is lost, at the price of also uploading the pixels in between.
    Rect u = r;
    for (int i = 0; i < s_up_nrects; ++i)
        u = union_of(u, s_up_rects[i]);
    s_up_rects[0] = u;
    s_up_nrects = 1;
}

// Splits a transfer that wraps at the VRAM edges into up to four rectangles. With x = 1000 and w =
// 48, cols is 24, giving columns 1000..1023 and then 0..23.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= kVramW - 1;
    y &= kVramH - 1;
    // Limiting the size to one full VRAM means each axis can wrap at most once.
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    int cols = std::min(w, kVramW - x), rows = std::min(h, kVramH - y);
    bool wrap_x = x + w > kVramW, wrap_y = y + h > kVramH;
    up_add(x, y, x + cols - 1, y + rows - 1);
    if (wrap_x) up_add(0, y, x + w - kVramW - 1, y + rows - 1);
    if (wrap_y) {
        up_add(x, 0, x + cols - 1, y + h - kVramH - 1);
        if (wrap_x) up_add(0, 0, x + w - kVramW - 1, y + h - kVramH - 1);
    }
}

void flush_cpu_upload() {
    // An early return leaves the queue as it is, so the writes wait for a later flush.
    if (s_up_nrects == 0 || !s_raster_ok || !s_vram) return;
    const bool perf = perf_diag_on();
    if (perf) {
        s_perf[0] += 1;
        s_perf[1] += static_cast<uint64_t>(s_up_nrects);
    }
    // Batched draws were issued before this upload and must reach the framebuffer first, or they
    // would paint over the newer CPU pixels.
    flush_batches();
    Rect rects[kUpMax];
    int n = s_up_nrects;
    std::copy(s_up_rects, s_up_rects + n, rects);
    // Emptied before the GL work and after the copy: a nested flush would return at once, and the
    // loops below depend only on the local array.
    s_up_nrects = 0;
    ++s_counts.upload_flushes;
    s_counts.upload_rects += static_cast<uint64_t>(n);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        present_tiles_mark(r.x1, r.y1, r.x2, r.y2);
        ++s_probe_dirty_marks;
        uint64_t t0 = perf ? ticks() : 0;
        for (int y = 0; y < h; ++y) {
            const uint16_t* src = s_vram + static_cast<size_t>(r.y1 + y) * kVramW + r.x1;
            // Rows are packed at the rectangle's own width, and each rectangle reuses the buffer
            // from its start. That works because glTexSubImage2D has taken the data by the time it
            // returns.
            uint8_t* dst = s_conv + static_cast<size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x) {
                // Each 5-bit channel moves to the top of its byte and bit 15 becomes alpha: 0x801F
                // gives red 31 << 3 = 248, green and blue 0, alpha 255.
                uint16_t p = src[x];
                dst[4 * x + 0] = static_cast<uint8_t>((p & 31) << 3);
                dst[4 * x + 1] = static_cast<uint8_t>(((p >> 5) & 31) << 3);
                dst[4 * x + 2] = static_cast<uint8_t>(((p >> 10) & 31) << 3);
                dst[4 * x + 3] = (p & 0x8000) ? 255 : 0;
            }
        }
        uint64_t t1 = perf ? ticks() : 0;
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        // The raw words are read in place from s_vram, whose rows are kVramW apart, unlike the
        // tightly packed s_conv. The length goes back to 0 afterwards so the next conversion
        // upload is not read with the wrong stride.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + static_cast<size_t>(r.y1) * kVramW + r.x1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (perf) {
            s_perf[2] += static_cast<uint64_t>(w) * h;
            s_perf[3] += t1 - t0;
            s_perf[4] += ticks() - t1;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    uint64_t t2 = perf ? ticks() : 0;
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    glDisable(GL_BLEND);
    gl.UseProgram(s_prog.blit);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    gl.Uniform1i(s_u.blit_src, 0);
    // The source is unscaled while the target is s_scale times larger; copy_step passes 1 here
    // because its source is already scaled.
    gl.Uniform1f(s_u.blit_src_div, static_cast<float>(s_scale));
    gl.Uniform2f(s_u.blit_src_off, 0, 0);
    gl.Uniform1i(s_u.blit_maskset, 0);
    gl.BindVertexArray(s_blit_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    const int S = s_scale;
    for (int i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        float x1 = static_cast<float>(r.x1), y1 = static_cast<float>(r.y1),
              x2 = static_cast<float>(r.x2 + 1), y2 = static_cast<float>(r.y2 + 1);
        const float quad[12] = {x1, y1, x2, y1, x1, y2, x2, y1, x1, y2, x2, y2};
        gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        glScissor(r.x1 * S, r.y1 * S, (r.x2 - r.x1 + 1) * S, (r.y2 - r.y1 + 1) * S);
        // Stencil bit 0 follows the mask bit: pass 1 stores 0 and pass 2 stores 1 on the pixels it
        // draws. The test is GL_ALWAYS, so stencil contents never reject a CPU write.
        for (int pass = 1; pass <= 2; ++pass) {
            gl.Uniform1i(s_u.blit_stp_pass, pass);
            glStencilFunc(GL_ALWAYS, pass - 1, 1);
            draw_arrays(GL_TRIANGLES, 0, 6);
        }
    }
    if (perf) s_perf[5] += ticks() - t2;
    restore_gl_state();
}

void pack_grow(int x1, int y1, int x2, int y2) {
    Rect r{x1, y1, x2, y2};
    if (!clamp_to_vram(&r)) return;
    s_pack = s_pack_valid ? union_of(s_pack, r) : r;
    s_pack_valid = 1;
}

// Converts the gathered box of the scaled target into the raw 16-bit one. CPU uploads don't need
// this step, since the flush writes their words to the raw texture directly.
void pack_flush() {
    if (!s_raster_ok || !s_pack_valid) return;
    s_pack_valid = 0;
    ++s_counts.packs;
    coh_log(GL_COH_PACK, s_pack.x1, s_pack.y1, s_pack.x2, s_pack.y2);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, kVramW, kVramH);
    glEnable(GL_SCISSOR_TEST);
    // The three-vertex draw below has no vertex data that limits it to the box; the scissor does
    // that.
    glScissor(s_pack.x1, s_pack.y1, s_pack.x2 - s_pack.x1 + 1, s_pack.y2 - s_pack.y1 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    gl.UseProgram(s_prog.pack);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    gl.Uniform1i(s_u.pack_hr, 0);
    gl.Uniform1i(s_u.pack_scale, s_scale);
    gl.BindVertexArray(s_empty_vao);
    draw_arrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    restore_gl_state();
}

namespace {

// The tile columns the rectangle touches as a mask of one tile row; false when nothing of it is
// inside the VRAM.
bool tile_span(int x1, int y1, int x2, int y2, Rect* r, uint64_t* bits) {
    *r = Rect{x1, y1, x2, y2};
    if (!clamp_to_vram(r)) return false;
    // Columns 40..70 touch tiles 2..4, so three bits, 7, shifted by 2 give 0x1C. The full width of
    // 64 tiles is a case of its own because shifting a 64-bit value by 64 is undefined.
    int c0 = r->x1 >> 4, c1 = r->x2 >> 4;
    *bits = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
    return true;
}

} // namespace

void present_tiles_mark(int x1, int y1, int x2, int y2) {
    Rect r;
    uint64_t bits;
    if (!tile_span(x1, y1, x2, y2, &r, &bits)) return;
    for (int row = r.y1 >> 4; row <= r.y2 >> 4; ++row)
        s_present_dirty[row] |= bits;
}

// Works on whole tiles: a rectangle that covers part of a tile clears the bit for the entire tile.
void present_tiles_clear(int x1, int y1, int x2, int y2) {
    Rect r;
    uint64_t bits;
    if (!tile_span(x1, y1, x2, y2, &r, &bits)) return;
    for (int row = r.y1 >> 4; row <= r.y2 >> 4; ++row)
        s_present_dirty[row] &= ~bits;
}

// The answer is tile-coarse, so a change up to 15 pixels outside the rectangle can count as dirty.
// A rectangle wholly outside VRAM reports false.
bool present_tiles_dirty(int x1, int y1, int x2, int y2) {
    Rect r;
    uint64_t bits;
    if (!tile_span(x1, y1, x2, y2, &r, &bits)) return false;
    for (int row = r.y1 >> 4; row <= r.y2 >> 4; ++row)
        if (s_present_dirty[row] & bits) return true;
    return false;
}

void present_invalidate() {
    std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), ~0ull);
    s_last_present_path = -1;
}

// Forgets the band without queuing its pixels, so a caller that still needs them in GL must queue
// them itself, as the savestate restage does with the whole VRAM.
void depth24_reset() {
    s_depth24_skip_up = 0;
    s_d24_band_valid = 0;
}

// Entering or leaving 24-bit display. The display's packed pixels live only in the software
// VRAM while it lasts; queued CPU writes are uploaded, never dropped, so GL never keeps stale
// pixels for them.
void depth24_upload_policy() {
    int now = gpu_display_is_depth24() ? 1 : 0, was = s_depth24_skip_up;
    if (now && !was) {
        flush_cpu_upload();
        ensure_cpu();
        s_d24_band_valid = 0;
    } else if (!now && was) {
        if (s_d24_band_valid) {
            // The band's pixels become ordinary 15-bit VRAM again: GL gets them as they are.
            const Rect b = s_d24_band;
            s_d24_band_valid = 0;
            up_add(b.x1, b.y1, b.x2, b.y2);
        }
        flush_cpu_upload();
        gpu_depth24_upload_span_reset();
        present_invalidate();
        s_force_present_remaining = 8;
        hold_reset_kind();
    }
    // Stored last, because the branches above compare the current mode with the previous one.
    s_depth24_skip_up = now;
}

void depth24_mark_scanout_band() {
    if (!gpu_display_is_depth24()) return;
    Rect d = display_band();
    band_grow(d.x1, d.y1, d.x2, d.y2);
}

// The movie-frame rule: a large transfer into the shown 24-bit area is kept on the CPU side.
bool depth24_transfer_skipped(int x, int y, int w, int h) {
    // True tells the caller that the pixels stay on the CPU side. The stored flag must be set too,
    // so a transfer that arrives before the policy has seen the mode change is not skipped.
    if (!s_depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0) return false;
    if (w <= 256 && h <= 256) return false;
    Rect d = display_band();
    int bw = d.x2 - d.x1 + 1, bh = d.y2 - d.y1 + 1;
    int tx = x & (kVramW - 1), ty = y & (kVramH - 1);
    bool overlaps = tx < d.x1 + bw && tx + w > d.x1 && ty < d.y1 + bh && ty + h > d.y1;
    // A 320 x 240 display has a band of 480 x 240 words: a transfer qualifies with 232 to 256 rows
    // and at least 360 words a row, or with an area of at least 57600.
    bool frame_like = (h >= bh - 8 && h <= bh + 16 && w >= bw * 3 / 4) ||
                      static_cast<int64_t>(w) * h >= static_cast<int64_t>(bw) * bh / 2;
    if (!overlaps || !frame_like) return false;
    // A transfer of the whole VRAM replaces every pixel, so the older band no longer matters and
    // restarts at the display area. Returning false leaves it to be handled like an ordinary
    // write.
    if (w >= kVramW && h >= kVramH) {
        s_d24_band_valid = 0;
        band_grow(d.x1, d.y1, d.x2, d.y2);
        return false;
    }
    band_grow(d.x1, d.y1, d.x2, d.y2);
    // Everything the skipped transfer wrote is CPU-only now, also beyond the display area.
    int cols = std::min(w, kVramW - tx), rows = std::min(h, kVramH - ty);
    band_grow(tx, ty, tx + cols - 1, ty + rows - 1);
    // One box cannot describe pieces at opposite edges, so a wrapping transfer widens the band to
    // all of VRAM.
    if (tx + w > kVramW || ty + h > kVramH) band_grow(0, 0, kVramW - 1, kVramH - 1);
    return true;
}

} // namespace glr

using namespace glr;

extern "C" void gl_renderer_flush_cpu_uploads(void) {
    if (!s_raster_ok) return;
    // Flushed explicitly because flush_cpu_upload returns before its own batch flush when no
    // rectangle is queued.
    flush_flat_batch();
    flush_tex_batch();
    flush_cpu_upload();
}

extern "C" void gl_renderer_restage_vram_after_savestate(void) {
    if (!s_raster_ok) return;
    // Rectangles queued before the load are redundant, since the whole VRAM is queued below.
    up_reset();
    depth24_reset();
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        // Set directly so that the next policy call sees no mode change and does not run its entry
        // steps.
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual) s_gpu_dirty = 0;
}

extern "C" void gl_renderer_set_cpu_auth_dual(int on) {
    s_cpu_auth_dual = on ? 1 : 0;
    // Cleared at once, because fills and copies stop setting this flag while the mode is on.
    if (on) s_gpu_dirty = 0;
}

extern "C" int gl_renderer_cpu_auth_dual(void) {
    return s_cpu_auth_dual;
}

extern "C" void gl_renderer_set_wide_fast(int on) {
    s_wide_fast = on ? 1 : 0;
}

extern "C" int gl_renderer_get_wide_fast(void) {
    return s_wide_fast;
}

extern "C" int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    // Width and height become inclusive corners. Parts past the VRAM edge are clamped away, not
    // wrapped.
    return present_tiles_dirty(x, y, x + w - 1, y + h - 1) ? 1 : 0;
}

extern "C" void gl_renderer_present_probe_reset(void) {
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

// Null outputs are skipped. Reading restarts the three counters, but the remaining forced-present
// count is left alone.
extern "C" void gl_renderer_present_probe_take(uint64_t* skip, uint64_t* swap, uint64_t* marks,
                                               int* force_remaining) {
    if (skip) *skip = s_probe_skip;
    if (swap) *swap = s_probe_swap;
    if (marks) *marks = s_probe_dirty_marks;
    if (force_remaining) *force_remaining = s_force_present_remaining;
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

extern "C" int gl_renderer_ready(void) {
    return s_raster_ok;
}

extern "C" void gl_renderer_counts(GlRendererCounts* out) {
    if (out) *out = s_counts;
}

extern "C" void gl_renderer_counts_reset(void) {
    s_counts = GlRendererCounts{};
}
