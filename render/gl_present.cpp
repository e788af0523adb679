// The presentation paths: the VRAM display rectangle, a native-wide target, a frame built on the
// CPU, a black frame and the held frame, each boxed in the window's aspect and swapped with the
// on-screen images on top. The VRAM and wide paths skip frames nothing changed in and hand their
// frames to the interpolation thread while it presents.
#include "render/gl_present.h"

#include "trace/latency_ring.h"
#include "core/host_services.h"
#include "gpu/widescreen_backdrop.h"
#include "render/gl_diag.h"
#include "render/gl_interp.h"
#include "render/gl_internal.h"

#include <algorithm>

extern "C" {
int g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = -999999, g_bdg_cur = 0, g_bdg_base = 0,
    g_bdg_w = 0, g_bdg_off = 0;
}

namespace glr {

// s_fmv_filter_cfg runs from 0 to 3 and affects movie frames only: 0 samples nearest, 1 linear,
// and 2 and 3 add shader sharpening of strength 1 and 2 to linear.
int s_aspect_num = 4, s_aspect_den = 3, s_fmv_filter_cfg = 0;
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
uint32_t s_bdg_applied = 0, s_bdg_prims = 0;

namespace {

// The size of the storage behind s_present_tex; 0 makes the next CPU frame allocate it again.
int s_present_tw = 0, s_present_th = 0;

bool box_fills(const GlPresentBox& b, int W, int H) {
    return b.x == 0 && b.y == 0 && b.w == W && b.h == H;
}

bool tile_rows_dirty(int y1, int y2) {
    y1 = std::max(y1, 0);
    y2 = std::min(y2, kVramH - 1);
    for (int row = y1 >> 4; row <= y2 >> 4 && y1 <= y2; ++row)
        if (s_present_dirty[row]) return true;
    return false;
}

// Clears the tiles of all columns, also those a VRAM rectangle would use. That loses no frame,
// since a change of path makes can_skip refuse.
void tile_rows_clear(int y1, int y2) {
    y1 = std::max(y1, 0);
    y2 = std::min(y2, kVramH - 1);
    for (int row = y1 >> 4; row <= y2 >> 4 && y1 <= y2; ++row)
        s_present_dirty[row] = 0;
}

// A frame may be dropped only if the window already shows it: same path, same rectangle, no
// changed tiles, no forced presents left and nothing new in the on-screen images.
bool can_skip(int path, int x, int y, int w, int h, bool changed) {
    return s_force_present_remaining == 0 && s_last_present_path == path && s_last_dx == x &&
           s_last_dy == y && s_last_dw == w && s_last_dh == h && !changed &&
           psx_host_services().osd.needs_present() == 0;
}

// Called for presented frames only, so a forced count of 8 means eight frames really shown or
// handed to the interpolation thread.
void count_down_forced() {
    if (s_force_present_remaining > 0) --s_force_present_remaining;
}

// Called only once a frame has been swapped or handed over. A present that gave up for want of a
// window is not remembered, so can_skip does not take it for shown.
void remember(int path, int x, int y, int w, int h) {
    s_last_present_path = path;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
}

// Latency points around the swap, and the swap counted.
void swap_counted() {
    latency_ring_mark(LATENCY_MARK_SWAP_BEGIN);
    gl_swap_with_osd();
    latency_ring_mark(LATENCY_MARK_SWAP_END);
    ++s_probe_swap;
}

// The window with the box cleared around it; false without a usable window.
bool begin_window(int* W, int* H, GlPresentBox* box, int force_4_3) {
    if (!window_pixels(W, H)) return false;
    *box = gl_present_box(*W, *H, s_aspect_num, s_aspect_den, force_4_3);
    present_window_state();
    glViewport(0, 0, *W, *H);
    // glClear ignores the viewport but obeys the scissor and the colour mask, so
    // present_window_state has to come first. A picture that fills the window overwrites every
    // pixel and needs no clear.
    if (!box_fills(*box, *W, *H)) present_clear_black();
    return true;
}

} // namespace

// Drops names and sizes without any GL call. The sizes must go with the names, or the next upload
// of the same size would skip allocating storage.
void present_forget_objects() {
    s_present_tw = s_present_th = 0;
    s_bezel_tex = 0;
    s_osd_tex = 0;
    s_osd_tw = s_osd_th = 0;
}

// The size is written even when the result is false; gl_renderer_present_blank relies on that.
bool window_pixels(int* w, int* h) {
    window_size_in_pixels(w, h);
    return *w > 0 && *h > 0;
}

// Guest drawing may leave any of this state behind, and each piece could clip, blend or mask the
// window picture.
void present_window_state() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void present_clear_black() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The v coordinates run from the top of the picture to its bottom, while vy counts from the bottom
// of the window. The filter is part of the texture's own state, so it is set on each draw.
void present_draw(GLuint tex, bool linear, float u0, float v_top, float u1, float v_bottom, int vx,
                  int vy, int vw, int vh) {
    present_window_state();
    glViewport(vx, vy, vw, vh);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.UseProgram(s_prog.present);
    gl.Uniform1i(s_u.present_tex, 0);
    // Uniforms keep their value between draws, so the sharpening a movie frame may have set is
    // turned off here.
    gl.Uniform1i(s_u.present_sharp, 0);
    gl.Uniform4f(s_u.present_uv_rect, u0, v_top, u1, v_bottom);
    // The interpolation thread also comes here to draw its on-screen images and must bind the
    // array of its own context; on the main context the call gives 0.
    GLuint vao = interp_vertex_array_if_current();
    gl.BindVertexArray(vao ? vao : s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.UseProgram(0);
}

// The edges move in by half a unit so that linear filtering does not pull in what lies beside the
// rectangle: columns 0 to 319 of 1024 are sampled from 0.5/1024 to 319.5/1024.
void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, bool linear,
                         int vx, int vy, int vw, int vh, bool flip) {
    const float ftw = static_cast<float>(tw), fth = static_cast<float>(th);
    float top = (static_cast<float>(sy) + 0.5f) / fth;
    float bottom = (static_cast<float>(sy + sh) - 0.5f) / fth;
    // With flip set, the first row of the texture is the top of the picture; without it the rows
    // are stored bottom up, as in a copy of the window.
    if (!flip) std::swap(top, bottom);
    present_draw(tex, linear, (static_cast<float>(sx) + 0.5f) / ftw, top,
                 (static_cast<float>(sx + sw) - 0.5f) / ftw, bottom, vx, vy, vw, vh);
}

} // namespace glr

using namespace glr;

// Fits the width first and falls back to the height: 1920x1080 at 4:3 would need 1440 rows, so the
// box becomes 1440x1080 at x = 240. An unusable window size comes back unchanged.
extern "C" GlPresentBox gl_present_box(int W, int H, int num, int den, int force_4_3) {
    GlPresentBox b{0, 0, W, H};
    if (W <= 0 || H <= 0) return b;
    if (force_4_3 || num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    // 64-bit products: a huge window never wraps.
    int64_t bw = W, bh = static_cast<int64_t>(W) * den / num;
    if (bh > H) {
        bh = H;
        bw = static_cast<int64_t>(H) * num / den;
    }
    b.w = static_cast<int>(bw);
    b.h = static_cast<int>(bh);
    b.x = (W - b.w) / 2;
    b.y = (H - b.h) / 2;
    return b;
}

// Publishes the counters gathered since the last call and restarts them. The skipping paths call
// it too, so one frame's counts do not run into the next.
extern "C" void gl_perf_present_enter(void) {
    g_bdg_applied = static_cast<int>(s_bdg_applied);
    g_bdg_prims = static_cast<int>(s_bdg_prims);
    g_bdg_clearx = -999999;
    g_bdg_cur = g_wide_cur ? 1 : 0;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
    s_bdg_applied = 0;
    s_bdg_prims = 0;
    psx_ws_dbg_gate_frame_snapshot();
}

extern "C" void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    if (!gl_main_context() || !s_raster_ok) return;
    // Queued drawing and uploads have to reach the target before it is tested for changes and
    // copied.
    flush_flat_batch();
    flush_tex_batch();
    flush_cpu_upload();
    const int x2 = x + w - 1, y2 = y + h - 1;
    // Nothing is drawn or swapped here, so the window keeps the picture it has.
    if (can_skip(0, x, y, w, h, present_tiles_dirty(x, y, x2, y2))) {
        ++s_probe_skip;
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    int W = 0, H = 0;
    GlPresentBox box{};
    if (!begin_window(&W, &H, &box, force_4_3)) return;

    // The thread will swap this frame, so the held copy comes from the source framebuffer: nothing
    // was drawn to the window. The first capture after a history reset returns 0 and is presented
    // below as usual.
    if (interp_capture(s_hr_fbo, x, y, w, h, linear, force_4_3, 0)) {
        hold_capture_native_fbo(s_hr_fbo, x, y, w, h, force_4_3, linear);
        present_tiles_clear(x, y, x2, y2);
        count_down_forced();
        remember(0, x, y, w, h);
        return;
    }
    // Stretched over the whole window first; the picture then covers its middle, leaving it
    // visible in the bars.
    if (s_bezel_tex && !box_fills(box, W, H))
        present_draw(s_bezel_tex, true, 0, 0, 1, 1, 0, 0, W, H);
    present_target_quad(s_hr_tex, kVramW, kVramH, x, y, w, h, linear != 0, box.x, box.y, box.w,
                        box.h, true);
    pres_record(GL_PRES_VRAM, x, y, w, h, box.x, box.y, box.w, box.h);
    // Must come before the swap, after which the contents of the back buffer are undefined.
    hold_capture_drawable();
    swap_counted();
    present_tiles_clear(x, y, x2, y2);
    count_down_forced();
    remember(0, x, y, w, h);
    coh_log(GL_COH_PRESENT, x, y, x2, y2);
}

// Returns 0 when the renderer is not ready or no wide target exists for base. A skipped frame or
// an unusable window still returns 1.
extern "C" int gl_renderer_present_wide_fbo(int base, int y, int h, int linear) {
    if (!gl_main_context() || !s_raster_ok || g_wide_w <= 0) return 0;
    const int slot = wide_slot_find(base);
    if (slot < 0) return 0;
    flush_flat_batch();
    flush_tex_batch();
    flush_cpu_upload();
    const int ww = g_wide_w, y2 = y + h - 1;
    if (can_skip(1, base, y, ww, h, tile_rows_dirty(y, y2))) {
        ++s_probe_skip;
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    // The width without the two side margins: with ww = 426 and g_wide_off = 53 it is 320, and the
    // blit below fills columns 53 to 372, each times the scale.
    const int S = s_scale, inner = ww - 2 * g_wide_off;
    if (s_wide_fast && ww > 2 * g_wide_off) {
        // Fast mode draws primitives only into the canonical target: bring its columns over.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[slot]);
        // The scissor test clips blits too.
        glDisable(GL_SCISSOR_TEST);
        gl.BlitFramebuffer(base * S, 0, (base + inner) * S, kVramH * S, g_wide_off * S, 0,
                           (g_wide_off + inner) * S, kVramH * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    int W = 0, H = 0;
    GlPresentBox box{};
    if (!begin_window(&W, &H, &box, 0)) return 1;
    // Source path 1 differs from the 0 of the VRAM path, so switching between the two restarts the
    // history instead of blending unrelated pictures.
    if (interp_capture(s_wide_fbo[slot], 0, y, ww, h, linear, 0, 1)) {
        hold_capture_native_fbo(s_wide_fbo[slot], 0, y, ww, h, 0, linear);
        tile_rows_clear(y, y2);
        count_down_forced();
        remember(1, base, y, ww, h);
        return 1;
    }
    present_target_quad(s_wide_tex[slot], ww, kVramH, 0, y, ww, h, linear != 0, box.x, box.y, box.w,
                        box.h, true);
    pres_record(GL_PRES_WIDE, 0, y, ww, h, box.x, box.y, box.w, box.h);
    hold_capture_drawable();
    swap_counted();
    tile_rows_clear(y, std::min(y2, kVramH - 1));
    count_down_forced();
    remember(1, base, y, ww, h);
    coh_log(GL_COH_PRESENT, 0, y, ww - 1, y2);
    return 1;
}

extern "C" void gl_renderer_present(const void* pixels, int width, int height, int movie,
                                    int force_4_3, int content_width) {
    if (!gl_main_context()) return;
    // With no valid captures the thread stops drawing, so it cannot swap an old blend over this
    // frame.
    interp_reset_history();
    int W = 0, H = 0;
    if (!window_pixels(&W, &H)) return;
    present_window_state();
    glViewport(0, 0, W, H);
    present_clear_black();
    GlPresentBox box = gl_present_box(W, H, s_aspect_num, s_aspect_den, force_4_3);
    // Frames shorter than 192 lines keep their height relative to 240 lines and are centred: 160
    // lines in a box of 1080 rows take 720 and move in by 180.
    if (height >= 1 && height <= 191) {
        int nh = std::max(1, box.h * height / 240);
        box.y += (box.h - nh) / 2;
        box.h = nh;
    }
    const bool empty = !pixels || width <= 0 || height <= 0;
    const bool cropped = !empty && content_width > 0 && content_width < width;
    // Only the left content_width columns are shown, at unchanged scale: 256 of 320 in a box 1440
    // wide take 1152 pixels, and the rest stays black.
    int vw = box.w;
    if (cropped)
        vw = std::max(1, static_cast<int>(static_cast<int64_t>(content_width) * box.w / width));
    const bool linear = movie && s_fmv_filter_cfg >= 1;

    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!empty) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (width == s_present_tw && height == s_present_th) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                            pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         pixels);
            s_present_tw = width;
            s_present_th = height;
        }
    }
    present_window_state();
    glViewport(box.x, box.y, vw, box.h);
    gl.UseProgram(s_prog.present);
    gl.Uniform1i(s_u.present_tex, 0);
    const int sharp = s_fmv_filter_cfg - 1;
    if (movie && !empty && sharp >= 1) {
        gl.Uniform1i(s_u.present_sharp, sharp);
        gl.Uniform2f(s_u.present_tex_size, static_cast<float>(width), static_cast<float>(height));
        gl.Uniform2f(s_u.present_sharp_scale, static_cast<float>(vw) / static_cast<float>(width),
                     static_cast<float>(box.h) / static_cast<float>(height));
    } else {
        gl.Uniform1i(s_u.present_sharp, 0);
    }
    if (empty) {
        gl.Uniform4f(s_u.present_uv_rect, 0, 0, 1, 1);
    } else {
        const float fw = static_cast<float>(width), fh = static_cast<float>(height);
        // Stops half a texel inside the last column shown, so linear filtering does not reach the
        // columns cut off: 256 of 320 end at 255.5/320.
        const float right =
            cropped ? static_cast<float>(content_width) / fw - 0.5f / fw : 1.0f - 0.5f / fw;
        gl.Uniform4f(s_u.present_uv_rect, 0.5f / fw, 0.5f / fh, right, 1.0f - 0.5f / fh);
    }
    gl.BindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.UseProgram(0);

    pres_record(GL_PRES_CPU, 0, 0, empty ? 0 : width, empty ? 0 : height, box.x, box.y, vw, box.h);
    hold_capture_drawable();
    swap_counted();
    count_down_forced();
    // can_skip is asked only about paths 0 and 1, so the next VRAM or wide frame is always drawn
    // after this one.
    s_last_present_path = 2;
}

extern "C" void gl_renderer_present_blank(void) {
    if (!gl_main_context()) return;
    interp_reset_history();
    int W = 0, H = 0;
    window_pixels(&W, &H);
    present_window_state();
    // A negative size would be a GL error. The swap goes ahead even when the window has no usable
    // size.
    glViewport(0, 0, std::max(W, 0), std::max(H, 0));
    present_clear_black();
    pres_record(GL_PRES_BLANK, 0, 0, 0, 0, 0, 0, W, H);
    hold_capture_drawable();
    swap_counted();
    count_down_forced();
    s_last_present_path = 3;
}

// Returns 0 and leaves the window and the interpolation history alone when nothing is held or the
// window has no usable size.
extern "C" int gl_renderer_present_hold_last(void) {
    if (!gl_main_context()) return 0;
    const HoldInfo held = hold_info();
    int W = 0, H = 0;
    if (!held.tex || held.kind == 0 || !window_pixels(&W, &H)) return 0;
    interp_reset_history();
    present_window_state();
    glViewport(0, 0, W, H);
    present_clear_black();
    if (held.kind == 1) {
        const int64_t tw = held.tw, th = held.th;
        int vx = 0, vy = 0, vw = W, vh = H;
        // Compares the shapes by cross-multiplying in 64 bits: a held 1440x1080 in a 1920x1080
        // window gives 1555200 < 2073600, so it is drawn 1440 wide at x = 240.
        if (tw * H < th * W) {
            vw = static_cast<int>(std::max<int64_t>(1, tw * H / th));
            vx = (W - vw) / 2;
        } else if (tw * H > th * W) {
            vh = static_cast<int>(std::max<int64_t>(1, W * th / tw));
            vy = (H - vh) / 2;
        }
        present_target_quad(held.tex, held.tw, held.th, 0, 0, held.tw, held.th, false, vx, vy, vw,
                            vh, false);
    } else {
        // Boxed anew with the current aspect, but with the 4:3 and filter choices stored with the
        // held frame.
        GlPresentBox box = gl_present_box(W, H, s_aspect_num, s_aspect_den, held.force_4_3);
        present_target_quad(held.tex, held.tw, held.th, 0, 0, held.tw, held.th, held.linear != 0,
                            box.x, box.y, box.w, box.h, true);
        hold_capture_drawable();
    }
    swap_counted();
    return 1;
}

// Takes both values or neither: a pair with a zero or negative part selects 4:3.
extern "C" void gl_renderer_set_display_aspect(int num, int den) {
    if (num > 0 && den > 0) {
        s_aspect_num = num;
        s_aspect_den = den;
    } else {
        s_aspect_num = 4;
        s_aspect_den = 3;
    }
}

extern "C" void gl_renderer_set_fmv_filter(int filter) {
    // Values out of range leave the current filter in place.
    if (filter >= 0 && filter <= 3) s_fmv_filter_cfg = filter;
}

extern "C" void gl_renderer_invalidate_present(void) {
    present_invalidate();
    // The next eight frames are presented even if nothing changed, since can_skip refuses until
    // the count is back at 0.
    s_force_present_remaining = 8;
    hold_reset_kind();
    interp_reset_history();
}
