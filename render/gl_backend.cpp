// GL_BACKEND: the OpenGL instance of the renderer table. Setters and CPU-side VRAM access also
// run their software twins so the software VRAM and state stay usable; drawing runs the twin
// only in dual-raster mode or while the pipeline is not ready.
#include "render/gl_backend.h"

#include "render/gl_diag.h"
#include "render/gl_internal.h"
#include "render/sw_renderer.h"

#include <algorithm>
#include <cstddef>

namespace glr {
// Provides the functions behind the OpenGL renderer table. Setters record state in s_d, while
// draws pass through draw_guard and then go to the GL helpers as vertex arrays or rectangles. The
// functions that return VRAM contents or the ordinary display call ensure_cpu before the software
// renderer reads, and CPU writes land in software VRAM first and are then queued for upload. The
// wide functions manage extra targets that hold a picture broader than the canonical one. Batches
// read part of their state only when they are flushed, so a function that changes such state draws
// the queue first.
uint16_t* s_vram = nullptr;
DrawState s_d;
} // namespace glr

using namespace glr;

namespace {

// Runs the software twin when it must draw too; false when GL cannot draw at all.
template <typename Twin> bool draw_guard(Twin&& twin) {
    // In dual mode with a ready pipeline both rasterizers draw, the twin first.
    if (s_cpu_auth_dual || !s_raster_ok) twin();
    return s_raster_ok != 0;
}

// Drops only the valid flags; the coordinates and q values stay in s_d until the next setter call.
// Each triangle function calls this last.
void clear_one_shots() {
    s_d.pc_valid = 0;
    s_d.pq_valid = 0;
}

// Takes the byte at the given shift and maps 0..255 to 0..1: for c = 0x00804020 and shift 8 the
// byte is 0x40, so the result is 64 / 255, about 0.251.
float rgb_channel(uint32_t c, int shift) {
    return static_cast<float>((c >> shift) & 0xFF) / 255.0f;
}

void glb_init(uint16_t* vram) {
    s_vram = vram;
    sw_renderer_init(vram);
}

// Clamps the request to 1..4, so 0 becomes 1 and 7 becomes 4. The value is only a request:
// build_pipeline copies it to s_scale, and until then glb_scale still reports the old scale. The
// software renderer is held at 1x.
void glb_set_scale(int n) {
    s_req_scale = n < 2 ? 1 : n > 4 ? 4 : n;
    sw_renderer_set_scale(1);
}

int glb_scale(void) {
    return s_scale;
}

void glb_set_texture_filter(int on) {
    s_d.tex_filter = on ? 1 : 0;
    sw_set_texture_filter(on);
}

int glb_texture_filter(void) {
    return s_d.tex_filter;
}

// Only the low two bits of the mode are kept for GL, so 5 is stored as 1; the twin receives the
// value as passed.
void glb_set_semi_transparency(int enabled, int mode) {
    s_d.semi_en = enabled ? 1 : 0;
    s_d.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

// Queued triangles keep the mask settings they were drawn under: a change draws them first.
void glb_set_mask_bits(int set, int check) {
    // Compares truth values, so going from 1 to 2 does not force a flush. The flush has to come
    // before s_d changes, because stencil_state reads s_d.mask_check when a batch is drawn, not
    // when it is queued.
    if (s_raster_ok && ((set != 0) != (s_d.mask_set != 0) || (check != 0) != (s_d.mask_check != 0)))
        flush_batches();
    if (s_raster_ok) set_mask_bits(set, check);
    s_d.mask_set = set ? 1 : 0;
    s_d.mask_check = check ? 1 : 0;
    sw_set_mask_bits(set, check);
}

// Unpacks four 5-bit fields from the low 20 bits. For raw = 0x823 the x mask is 3, the y mask 1,
// the x offset 2 and the y offset 0. No flush is needed here, since flush_tex_batch takes its
// window from s_tb_twin and not from these fields.
void glb_set_texture_window(uint32_t raw) {
    s_d.tw_mask_x = static_cast<int>(raw & 31);
    s_d.tw_mask_y = static_cast<int>((raw >> 5) & 31);
    s_d.tw_off_x = static_cast<int>((raw >> 10) & 31);
    s_d.tw_off_y = static_cast<int>((raw >> 15) & 31);
    sw_set_texture_window(raw);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    s_d.mod_r = r;
    s_d.mod_g = g;
    s_d.mod_b = b;
    s_d.mod_raw = raw ? 1 : 0;
    sw_set_color_modulation(r, g, b, raw);
}

// Coordinates arrive as 16.16 fixed point, so 98304 becomes 1.5. When valid is 0 the old
// coordinates stay in place and only the flag is cleared.
void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    s_d.pc_valid = valid != 0;
    if (valid) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            s_d.pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
            s_d.pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
        }
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    // One q that is zero, negative or NaN turns perspective off for the whole triangle on the GL
    // side. The twin gets the caller's flag and values unchanged.
    s_d.pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
    s_d.pq[0] = q0;
    s_d.pq[1] = q1;
    s_d.pq[2] = q2;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t color) {
    if (!draw_guard([&] { sw_fill_rect(x, y, w, h, color); })) return;
    fill_rect(x, y, w, h, color);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!draw_guard([&] { sw_copy_rect(sx, sy, dx, dy, w, h); })) return;
    copy_rect(sx, sy, dx, dy, w, h);
}

// The software twin consumes its one-shot inputs itself; a twin that did not run must not
// leave them for the next triangle.
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
    // The twin has to run before the two resets below, since they wipe the precise and perspective
    // inputs it may use.
    bool ready = draw_guard([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, color); });
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0, 0, 0);
    if (ready) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {color, color, color};
        gpu_geometry(xs, ys, cs, 3, semi_arg());
    }
    // Runs whether or not GL drew, so values set for this triangle cannot reach the next one.
    clear_one_shots();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                               int y2, uint16_t c2) {
    bool ready = draw_guard([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); });
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0, 0, 0);
    if (ready) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        // Each vertex has its own 16-bit colour here; the flat variant repeats one colour three
        // times and takes the same path.
        const uint16_t cs[3] = {c0, c1, c2};
        gpu_geometry(xs, ys, cs, 3, semi_arg());
    }
    clear_one_shots();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                int texpage) {
    bool ready = draw_guard([&] {
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                  texpage);
    });
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0, 0, 0);
    if (ready) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        // The null argument stands where the shaded variant passes its vertex colours. The raw
        // flag comes from the last glb_set_color_modulation call, whereas the shaded variant gets
        // it as a parameter.
        gpu_textured_triangle(xs, ys, us, vs, nullptr, texpage, clut_x, clut_y, s_d.mod_raw,
                              semi_arg(), nullptr);
    }
    clear_one_shots();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                       int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                       uint32_t c2, int clut_x, int clut_y, int texpage,
                                       int raw_texture) {
    bool ready = draw_guard([&] {
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                         clut_x, clut_y, texpage, raw_texture);
    });
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(0, 0, 0, 0);
    if (ready) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const uint32_t cs[3] = {c0, c1, c2};
        float rgb[3][3];
        // Channel k sits at bit 8 * k, so red is the low byte. A colour of 0x00FF8000 gives 0,
        // about 0.502 and 1.0.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                rgb[i][k] = rgb_channel(cs[i], 8 * k);
        gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw_texture ? 1 : 0,
                              semi_arg(), nullptr);
    }
    clear_one_shots();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    if (!draw_guard([&] { sw_draw_flat_rect(x, y, w, h, color); })) return;
    draw_flat_rect(x, y, w, h, color);
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                            int texpage) {
    if (!draw_guard([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); }))
        return;
    // The end coordinates are start plus size, which gives one texel per pixel: u = 32 and w = 16
    // span 32 to 48. The scaled variant passes its own end coordinates instead.
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, semi_arg());
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   int clut_x, int clut_y, int texpage) {
    if (!draw_guard([&] {
            sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
        }))
        return;
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, semi_arg());
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
    if (!draw_guard([&] { sw_draw_line(x0, y0, x1, y1, color); })) return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {color, color};
    // The vertex count tells gpu_geometry what it gets: 2 for a line, 3 for a triangle.
    gpu_geometry(xs, ys, cs, 2, semi_arg());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!draw_guard([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); })) return;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c0, c1};
    gpu_geometry(xs, ys, cs, 2, semi_arg());
}

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    // The picture is built from software VRAM, so what GL has drawn must be brought back there
    // first. The other functions that read through the software renderer keep the same order.
    ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    ensure_cpu();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
    sw_vram_write(x, y, value);
    depth24_upload_policy();
    // Coordinates wrap by masking, which relies on the VRAM sides being powers of two: with a
    // width of 1024, x = 1030 marks column 6. The one-pixel rectangle has equal, inclusive
    // corners.
    up_add(x & (kVramW - 1), y & (kVramH - 1), x & (kVramW - 1), y & (kVramH - 1));
}

uint16_t glb_vram_read(int x, int y) {
    ensure_cpu();
    return sw_vram_read(x, y);
}

// Software VRAM always receives the data. The upload to GL is queued separately and is left out
// when depth24_transfer_skipped says so, after depth24_upload_policy has had its turn.
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    sw_vram_transfer_in(x, y, w, h, src);
    // The logged corners are inclusive, so x = 10 and w = 4 end at 13. An empty transfer is not
    // logged, as its end would lie before its start.
    if (s_raster_ok && w > 0 && h > 0) coh_log(GL_COH_CPU_TRANSFER, x, y, x + w - 1, y + h - 1);
    depth24_upload_policy();
    if (!depth24_transfer_skipped(x, y, w, h)) up_add_transfer(x, y, w, h);
    if (s_depth24_skip_up) depth24_mark_scanout_band();
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, dst);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    // bind_hr_target builds the scissor from s_d at flush time, so triangles queued under the old
    // area must be drawn before the fields change.
    if (s_raster_ok) flush_batches();
    s_d.area_x1 = x1;
    s_d.area_y1 = y1;
    s_d.area_x2 = x2;
    s_d.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

// Answers from the twin, which glb_set_draw_area updates together with s_d.
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    sw_get_draw_area(x1, y1, x2, y2);
}

// Both values are ignored: neither s_d nor the twin receives them, and the call only draws what is
// queued.
void glb_set_draw_offset(int, int) {
    if (s_raster_ok) flush_batches();
}

void glb_wide_configure(int width, int left_offset) {
    if (!s_raster_ok) return;
    // The flush mirrors queued triangles using the current wide width, offset and target, so it
    // must happen before any of them changes or is freed.
    flush_tex_batch();
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // Targets are sized for one width, so a new width discards them. A change of offset alone
    // keeps them.
    if (width != g_wide_w) wide_free_all();
    g_wide_w = width;
    g_wide_off = left_offset;
}

// Selects the wide target that later flushes mirror into. The base is the canonical picture's left
// edge in VRAM, in native pixels. A zero g_wide_cur makes wide_mirror return at once.
void glb_wide_set_target(int base) {
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return;
    }
    flush_tex_batch();
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
}

void glb_wide_disable_target(void) {
    if (s_raster_ok) flush_tex_batch();
    g_wide_cur = 0;
}

// Clears a band of a wide target. Rows are native lines and are scaled here, but c0 and c1 must
// already be scaled pixels, with c1 exclusive. Rows are clamped to the target: y = -2, h = 10 at
// scale 2 clears rows 0 to 15. It leaves framebuffer 0 bound.
void wide_clear_columns(GLuint fbo, int y, int h, uint16_t color, int c0, int c1) {
    const int S = s_scale;
    int r0 = std::max(y * S, 0), r1 = std::min((y + h) * S, kVramH * S);
    if (r1 <= r0 || c1 <= c0) return;
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(c0, r0, c1 - c0, r1 - r0);
    // Each 5-bit channel is multiplied by 8, so 31 becomes 248 and not 255. Bit 15, the mask bit,
    // goes into both alpha and stencil, so the two agree after a clear.
    glClearColor(static_cast<float>((color & 31) * 8) / 255.0f,
                 static_cast<float>(((color >> 5) & 31) * 8) / 255.0f,
                 static_cast<float>(((color >> 10) & 31) * 8) / 255.0f,
                 (color & 0x8000) ? 1.0f : 0.0f);
    // glClear obeys the stencil write mask, which stencil_state leaves at 1, so it is opened up
    // first.
    glStencilMask(0xFF);
    glClearStencil((color & 0x8000) ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void glb_wide_clear(int base, int y, int h, uint16_t color) {
    if (!s_raster_ok || s_ablation_mode == 1) return;
    // Triangles queued before the clear must land under it, not on top of it.
    flush_tex_batch();
    GLuint fbo = wide_fbo_for(base);
    if (!fbo) return;
    wide_clear_columns(fbo, y, h, color, 0, g_wide_w * s_scale);
}

// Clears only the strips beside the canonical picture: bit 0 of flags selects the left one, bit 1
// the right. With width 428, offset 54 and scale 2 these are columns 0 to 107 and 748 to 855.
void glb_wide_clear_margins(int base, int y, int h, uint16_t color, int flags) {
    if (!s_raster_ok || s_ablation_mode == 1) return;
    // There is nothing to clear without a margin, and margins that meet or overlap leave no
    // picture between them.
    if (g_wide_off < 1 || 2 * g_wide_off >= g_wide_w) return;
    flush_tex_batch();
    GLuint fbo = wide_fbo_for(base);
    if (!fbo) return;
    const int S = s_scale;
    if (flags & 1) wide_clear_columns(fbo, y, h, color, 0, g_wide_off * S);
    if (flags & 2) wide_clear_columns(fbo, y, h, color, (g_wide_w - g_wide_off) * S, g_wide_w * S);
}

// Reads rows [row0, row0 + rows) of a wide target as 0xFFRRGGBB pixels.
int wide_read(int base, uint32_t* out, int pitch, int row0, int rows) {
    GLuint fbo = wide_fbo_find(base);
    if (!fbo || rows <= 0) return 0;
    // Queued triangles and pending CPU uploads must reach the canonical target before its picture
    // is copied below.
    flush_tex_batch();
    flush_cpu_upload();
    const int S = s_scale, width = g_wide_w * S, inner = g_wide_w - 2 * g_wide_off;
    // In fast mode wide_mirror skips batches that lie wholly inside the canonical picture, so that
    // area of the wide target is filled here by a copy. With base 320, inner width 320, offset 54
    // and scale 2, source columns 640 to 1280 go to 108 to 748.
    if (s_wide_fast && inner > 0) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        gl.BlitFramebuffer(base * S, 0, (base + inner) * S, kVramH * S, g_wide_off * S, 0,
                           (g_wide_off + inner) * S, kVramH * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFinish();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The pitch is in bytes but GL counts a row in pixels, four bytes each. The setting is put
    // back to 0 after the read, because it would affect later reads too.
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    glReadPixels(0, row0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    // Alpha carries the mask bit and can be 0, so each pixel is forced opaque.
    for (int r = 0; r < rows; ++r) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                                    static_cast<ptrdiff_t>(pitch) * r);
        for (int c = 0; c < width; ++c)
            row[c] |= 0xFF000000u;
    }
    return width * rows;
}

int glb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    if (!s_raster_ok || g_wide_w <= 0 || !out) return 0;
    const int S = s_scale;
    // Cuts the request at the bottom of VRAM. With 512 lines, y = 400, h = 240 and scale 2, only
    // 224 of 480 rows are read. A start below the bottom gives no positive count, and wide_read
    // then returns 0.
    int rows = std::min(h * S, kVramH * S - y * S);
    return wide_read(base, out, pitch, y * S, rows);
}

int glb_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int base) {
    if (!s_raster_ok || g_wide_w <= 0 || !out) return 0;
    const int S = s_scale, width = g_wide_w * S;
    int rows = kVramH * S;
    // Capacity counts pixels, and zero or less means no limit. Only whole rows are returned: a
    // width of 856 and a capacity of 9000 give 10 rows.
    if (capacity > 0 && capacity < width * rows) rows = capacity / width;
    if (rows < 1) return 0;
    int n = wide_read(base, out, width * 4, 0, rows);
    // The size outputs are written only when pixels were read, so a caller must check the result
    // before using them.
    if (n > 0) {
        if (width_out) *width_out = width;
        if (height_out) *height_out = rows;
    }
    return n;
}

} // namespace

// The entries are matched to GrBackend's members by position, so this order must follow the
// struct's.
extern "C" const GrBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};

extern "C" const GrBackend* gl_backend_get(void) {
    return &GL_BACKEND;
}

// Gives code outside the table the same synchronisation that the read functions perform.
extern "C" void gl_renderer_sync_cpu(void) {
    ensure_cpu();
}
