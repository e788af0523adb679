// The GPU copies of VRAM (scaled colour target with its stencil, native 16-bit texture, upload
// and scratch textures), the vertex arrays, the readback into the software VRAM, the cache of
// native-wide targets and the held frame.
#include "render/gl_diag.h"
#include "render/gl_internal.h"

#include "core/util/log.h"
#include "core/layer_hooks.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace glr {

// Creates and frees the GPU storage that drawing works on and moves pixels between it and the
// software VRAM. make_vram_objects needs s_scale set, and make_vertex_arrays also needs the
// programs and their uniform locations. Drawn pixels travel from the scaled target through the
// pack step into the native 16-bit texture, from where ensure_cpu reads them when s_gpu_dirty is
// set. Wide targets sit in a few slots keyed by base, and the held frame has its own texture that
// grows or shrinks with the picture. Most helpers leave framebuffer 0 bound.
GLuint s_hr_tex, s_hr_rb, s_hr_fbo, s_raw_tex, s_raw_fbo, s_up_tex, s_scratch_tex, s_scratch_fbo,
    s_present_tex;
GLuint s_interp_tex[3];
GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao,
    s_present_vao;
// Parallel arrays, one entry per slot; a nonzero framebuffer marks a slot as taken.
GLuint s_wide_fbo[kWideSlots], s_wide_tex[kWideSlots], s_wide_rb[kWideSlots];
int s_wide_base[kWideSlots] = {-1, -1, -1, -1};
int g_wide_w = 0, g_wide_off = 0, g_wide_cur_base = 0;
GLuint g_wide_cur = 0;
int s_wide_fast = 1;
int s_ablation_mode = 0;

namespace {

GLuint s_hold_tex = 0, s_hold_fbo = 0;
// Kind 0 means nothing is held, 1 a copy of the whole window, 2 a copy of a scaled source
// rectangle that still has to be placed in the window.
int s_hold_kind = 0, s_hold_tw = 0, s_hold_th = 0, s_hold_force_4_3 = 0, s_hold_linear = 0;

// Leaves the new texture bound. Nearest filtering needs no mipmaps and is required for the integer
// format; the contents are undefined until something writes them.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    return t;
}

GLuint make_depth_stencil(int w, int h) {
    GLuint rb = 0;
    gl.GenRenderbuffers(1, &rb);
    gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    return rb;
}

// Leaves the new framebuffer bound; a depth_stencil of 0 attaches colour alone.
GLuint make_fbo(GLuint colour, GLuint depth_stencil) {
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (depth_stencil)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   depth_stencil);
    return fbo;
}

// Records the buffer bound at this moment into the bound vertex array, so both must be bound
// first. The offset is in bytes.
void attrib(GLuint index, int floats, int stride, int offset) {
    gl.VertexAttribPointer(index, floats, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    gl.EnableVertexAttribArray(index);
}

} // namespace

void clear_target(GLuint fbo) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    // glClear obeys the scissor box and the stencil mask, so both are opened first; otherwise part
    // of the target would keep old contents.
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool framebuffer_complete(GLuint fbo) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    psx_log_info("GL FBO incomplete (0x%X)\n", status);
    return false;
}

bool make_vram_objects() {
    int w = kVramW * s_scale, h = kVramH * s_scale;
    s_hr_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    s_scratch_tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    s_up_tex = make_texture(GL_RGBA8, kVramW, kVramH, GL_RGBA, GL_UNSIGNED_BYTE);
    // Integer storage keeps the 16-bit words exact, with no conversion to colour when shaders
    // fetch them.
    s_raw_tex = make_texture(GL_R16UI, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    const uint32_t zero = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    s_hr_rb = make_depth_stencil(w, h);
    s_hr_fbo = make_fbo(s_hr_tex, s_hr_rb);
    // On failure the names made so far stay in the globals.
    if (!framebuffer_complete(s_hr_fbo)) return false;
    s_raw_fbo = make_fbo(s_raw_tex, 0);
    if (!framebuffer_complete(s_raw_fbo)) return false;
    s_scratch_fbo = make_fbo(s_scratch_tex, 0);
    return framebuffer_complete(s_scratch_fbo);
}

void make_vertex_arrays() {
    // Puts a whole-number vertex 1/64 of a native pixel before the centre of its first sub-pixel,
    // so that the sub-pixel the pack program reads is covered. At scale 4 the shift is 0.109: x =
    // 10 lands at 40.44 in the target, just left of the centre at 40.5.
    const float shift = 0.5f / static_cast<float>(s_scale) - 1.0f / 64.0f;
    for (GLuint p : {s_prog.geo, s_prog.tex}) {
        const XformUniforms& u = p == s_prog.geo ? s_u.geo : s_u.tex;
        gl.UseProgram(p);
        // Starting values for plain VRAM drawing: no stretch, no offset, and 512 as half of the
        // 1024 columns. wide_target_begin changes the last two.
        gl.Uniform1f(u.xscale, 1.0f);
        gl.Uniform1f(u.xcenter, 0.0f);
        gl.Uniform1f(u.xoff, 0.0f);
        gl.Uniform1f(u.xhalf, 512.0f);
        gl.Uniform1f(u.shift, shift);
    }
    gl.UseProgram(s_prog.blit);
    gl.Uniform1f(s_u.blit_shift, shift);
    gl.UseProgram(0);

    gl.GenVertexArrays(1, &s_geo_vao);
    gl.BindVertexArray(s_geo_vao);
    gl.GenBuffers(1, &s_geo_vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    attrib(0, 2, 24, 0);
    attrib(1, 4, 24, 8);

    gl.GenVertexArrays(1, &s_tex_vao);
    gl.BindVertexArray(s_tex_vao);
    gl.GenBuffers(1, &s_tex_vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    // Float count and byte offset for each attribute, in the order of the layout locations in
    // kTexVs. The counts add up to 20 floats, hence the stride of 80 bytes.
    const int layout[10][2] = {{2, 0},  {2, 8},  {4, 16}, {2, 32}, {2, 40},
                               {1, 48}, {1, 52}, {4, 56}, {1, 72}, {1, 76}};
    for (int i = 0; i < 10; ++i)
        attrib(static_cast<GLuint>(i), layout[i][0], 80, layout[i][1]);

    gl.GenVertexArrays(1, &s_blit_vao);
    gl.BindVertexArray(s_blit_vao);
    gl.GenBuffers(1, &s_blit_vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    attrib(0, 2, 8, 0);

    // A core profile context refuses to draw without a bound vertex array, even for programs that
    // take no attributes.
    gl.GenVertexArrays(1, &s_empty_vao);
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Makes the software VRAM hold every pixel GL drew. Pixels that only the CPU side holds (uploads
// skipped while a 24-bit picture is shown) are kept as they are.
void ensure_cpu() {
    if (!s_raster_ok || !s_gpu_dirty) return;
    // Here the software side holds the picture already, and reading back would overwrite it, so
    // just the flag is dropped.
    if (s_cpu_auth_dual || g_layer_hooks.state.netplay_on()) {
        s_gpu_dirty = 0;
        return;
    }
    // The order matters: pending draws and queued writes must reach the targets before the pack
    // step fills the native texture that is read below.
    flush_batches();
    flush_cpu_upload();
    pack_flush();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!s_vram) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        s_gpu_dirty = 0;
        return;
    }
    if (!s_d24_band_valid) {
        glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_vram);
    } else {
        // The band must survive in s_vram, so the readback goes to a staging buffer first and is
        // merged row by row.
        auto* words = reinterpret_cast<uint16_t*>(s_conv);
        glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
        const Rect& b = s_d24_band;
        for (int y = 0; y < kVramH; ++y) {
            uint16_t* dst = s_vram + static_cast<size_t>(y) * kVramW;
            const uint16_t* src = words + static_cast<size_t>(y) * kVramW;
            if (y < b.y1 || y > b.y2) {
                std::memcpy(dst, src, kVramW * 2);
                continue;
            }
            // Both band edges are inclusive. With x1 = 0 and x2 = 479 the first copy is empty and
            // the second takes the 544 words from column 480 on.
            std::memcpy(dst, src, static_cast<size_t>(b.x1) * 2);
            std::memcpy(dst + b.x2 + 1, src + b.x2 + 1, static_cast<size_t>(kVramW - 1 - b.x2) * 2);
        }
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_gpu_dirty = 0;
    ++s_counts.readbacks;
    coh_log(GL_COH_READBACK, 0, 0, kVramW - 1, kVramH - 1);
}

GLuint wide_fbo_find(int base) {
    const int slot = wide_slot_find(base);
    return slot < 0 ? 0 : s_wide_fbo[slot];
}

// Returns the target of this base or makes one in the first free slot. Nothing is evicted: when
// the slots are full the result is 0.
GLuint wide_fbo_for(int base) {
    if (g_wide_w <= 0) return 0;
    if (GLuint found = wide_fbo_find(base)) return found;
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i]) continue;
        int w = g_wide_w * s_scale, h = kVramH * s_scale;
        GLuint tex = make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        glBindTexture(GL_TEXTURE_2D, 0);
        GLuint rb = make_depth_stencil(w, h);
        GLuint fbo = make_fbo(tex, rb);
        if (!framebuffer_complete(fbo)) {
            // An unusable target must not hold a slot: later keys may still get one.
            gl.DeleteFramebuffers(1, &fbo);
            gl.DeleteRenderbuffers(1, &rb);
            glDeleteTextures(1, &tex);
            return 0;
        }
        s_wide_fbo[i] = fbo;
        s_wide_tex[i] = tex;
        s_wide_rb[i] = rb;
        s_wide_base[i] = base;
        // New storage has undefined contents, so it is cleared before the first draw.
        clear_target(fbo);
        return fbo;
    }
    return 0;
}

void wide_free_all() {
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_wide_fbo[i]) gl.DeleteFramebuffers(1, &s_wide_fbo[i]);
        if (s_wide_rb[i]) gl.DeleteRenderbuffers(1, &s_wide_rb[i]);
        if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
        s_wide_fbo[i] = s_wide_rb[i] = s_wide_tex[i] = 0;
        s_wide_base[i] = -1;
    }
    // The current target was one of those just deleted, so its name must not be bound again.
    g_wide_cur = 0;
}

// The program that owns the two locations must be in use, and g_wide_cur must be set.
void wide_target_begin(int x_offset, GLint xoff_loc, GLint xhalf_loc) {
    if (s_ablation_mode != 3) gl.BindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * s_scale, kVramH * s_scale);
    // Clips the drawing area to VRAM rows. Rows 16 to 255 at scale 2 give a scissor box from 32
    // with height 480; an inverted area gives height 0 and draws nothing. The area's left and
    // right edges are not applied.
    int y0 = s_d.area_y1 > 0 ? s_d.area_y1 : 0;
    int y1 = s_d.area_y2 + 1 < kVramH ? s_d.area_y2 + 1 : kVramH;
    int rows = y1 - y0 > 0 ? y1 - y0 : 0;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, y0 * s_scale, g_wide_w * s_scale, rows * s_scale);
    gl.Uniform1f(xoff_loc, static_cast<float>(x_offset));
    gl.Uniform1f(xhalf_loc, static_cast<float>(g_wide_w) * 0.5f);
}

void hold_ensure_tex(int w, int h) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        gl.GenFramebuffers(1, &s_hold_fbo);
    }
    // Same size: the storage is reused and its old picture stays until the next copy.
    if (w == s_hold_tw && h == s_hold_th) return;
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
}

// Must run before the swap, after which the back buffer's contents are undefined.
void hold_capture_back_buffer(int w, int h) {
    hold_ensure_tex(w, h);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
    // The copy already includes the window's bars, so it must not be boxed or filtered a second
    // time.
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear) {
    // A refused capture leaves the earlier held frame in place.
    if (w <= 0 || h <= 0 || !fbo || !s_raster_ok) return;
    int S = s_scale < 1 ? 1 : s_scale;
    hold_ensure_tex(w * S, h * S);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    // Native coordinates are scaled on both sides, so this is a 1:1 copy: 320 x 240 at y = 16 and
    // scale 2 reads rows 32 to 511.
    gl.BlitFramebuffer(x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w * S, h * S,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 2;
    s_hold_force_4_3 = force_4_3;
    s_hold_linear = linear;
}

HoldInfo hold_info() {
    return {s_hold_tex, s_hold_kind, s_hold_tw, s_hold_th, s_hold_force_4_3, s_hold_linear};
}

int wide_slot_find(int base) {
    if (g_wide_w <= 0) return -1;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == base) return i;
    return -1;
}

// Forgets the picture but keeps the texture for the next capture.
void hold_reset_kind() {
    s_hold_kind = 0;
}

// Makes no GL call, so it also works once the context is gone. The zero sizes force new storage at
// the next capture.
void hold_reset() {
    s_hold_kind = 0;
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = 0;
    s_hold_force_4_3 = s_hold_linear = 0;
}

} // namespace glr
