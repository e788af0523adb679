#pragma once
// Internal state of the OpenGL back end, shared by its source files (main thread only).
#include "render/gl_api.h"
#include "render/gl_renderer.h"

#include <cstdint>

#include <vector>

namespace glr {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kWideSlots = 4;
constexpr int kBatchMax = 8190;
constexpr int kBatchFlushAt = 8188;
constexpr int kUpMax = 16;
constexpr int kFlatFloats = 6;
constexpr int kTexFloats = 20;

struct Rect {
    int x1, y1, x2, y2; // inclusive
};

// The rectangle cut to the VRAM; false when nothing is left.
inline bool clamp_to_vram(Rect* r) {
    if (r->x1 < 0) r->x1 = 0;
    if (r->y1 < 0) r->y1 = 0;
    if (r->x2 > kVramW - 1) r->x2 = kVramW - 1;
    if (r->y2 > kVramH - 1) r->y2 = kVramH - 1;
    return r->x1 <= r->x2 && r->y1 <= r->y2;
}

// The smallest rectangle holding both.
inline Rect union_of(const Rect& a, const Rect& b) {
    return {a.x1 < b.x1 ? a.x1 : b.x1, a.y1 < b.y1 ? a.y1 : b.y1, a.x2 > b.x2 ? a.x2 : b.x2,
            a.y2 > b.y2 ? a.y2 : b.y2};
}

// Context, scale and flags.
extern int s_req_scale, s_scale;
extern int s_raster_ok, s_gpu_dirty, s_cpu_auth_dual, s_stencil_valid;
extern uint16_t* s_vram;
extern GlRendererCounts s_counts;

// GPU objects.
extern GLuint s_hr_tex, s_hr_rb, s_hr_fbo, s_raw_tex, s_raw_fbo, s_up_tex, s_scratch_tex,
    s_scratch_fbo, s_present_tex;
extern GLuint s_interp_tex[3];
extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_empty_vao,
    s_present_vao;
extern uint8_t* s_conv;

struct Programs {
    GLuint present, interp, geo, tex, blit, pack, stencil;
};
extern Programs s_prog;

// Uniform locations of the drawing programs.
struct XformUniforms {
    GLint shift, xoff, xhalf, xscale, xcenter;
};
struct Uniforms {
    XformUniforms geo, tex;
    GLint tex_vram, tex_semipass, tex_semimode, tex_twin, tex_maskset, tex_filter;
    GLint blit_shift, blit_src, blit_stp_pass, blit_maskset, blit_src_div, blit_src_off;
    GLint pack_hr, pack_scale;
    GLint stencil_src;
    GLint present_tex, present_uv_rect, present_tex_size, present_sharp_scale, present_sharp;
    GLint interp_prev, interp_curr, interp_alpha, interp_blend_mode, interp_uv_rect;
};
extern Uniforms s_u;

// Native-wide targets.
extern GLuint s_wide_fbo[kWideSlots], s_wide_tex[kWideSlots], s_wide_rb[kWideSlots];
extern int s_wide_base[kWideSlots];
extern int g_wide_w, g_wide_off, g_wide_cur_base;
extern GLuint g_wide_cur;
extern int s_wide_fast;
// Diagnostic ablation of the wide mirror (0 normal); set only by diagnostics.
extern int s_ablation_mode;

// Setter state of the drawing back end.
struct DrawState {
    int tex_filter = 0;
    int semi_en = 0, semi_mode = 0;
    int mask_set = 0, mask_check = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int pc_valid = 0;
    float pc_x[3] = {}, pc_y[3] = {};
    int pq_valid = 0;
    float pq[3] = {};
    int area_x1 = 0, area_y1 = 0, area_x2 = kVramW - 1, area_y2 = kVramH - 1;
    int wide_suppress = 0;
};
extern DrawState s_d;

// Upload queue, pack region, 24-bit band and present tiles.
extern Rect s_up_rects[kUpMax];
extern int s_up_nrects;
extern Rect s_pack;
extern int s_pack_valid;
extern int s_depth24_skip_up;
extern Rect s_d24_band;
extern int s_d24_band_valid;
extern uint64_t s_present_dirty[32];
extern uint64_t s_probe_skip, s_probe_swap, s_probe_dirty_marks;
extern int s_force_present_remaining;
extern int s_last_present_path;

// Batches.
extern float s_fb[kBatchMax * kFlatFloats];
extern int s_fb_n, s_fb_semi, s_fb_mask;
extern float s_tb[kBatchMax * kTexFloats];
extern int s_tb_n, s_tb_semi, s_tb_mask, s_tb_filter, s_tb_gate;
extern int s_tb_twin[4];
extern uint64_t s_batch_total;
extern uint64_t s_batch_flush_reason[7];
extern uint64_t s_scene_prims, s_scene_prims_tex;

// Programs and objects (gl_programs.cpp, gl_targets.cpp).
GLuint build_program_ex(const char* vs, const char* fs, int dual_source);
bool build_present_programs();
bool build_drawing_programs();
void lookup_uniforms();
bool make_vram_objects();
void make_vertex_arrays();
bool framebuffer_complete(GLuint fbo);
// Colour (0, 0, 0, 0) and stencil 0 over the whole framebuffer.
void clear_target(GLuint fbo);

// The context (gl_context.cpp), the back end's one file over the window layer: whether a game
// window was given, and the main context (null when none).
bool gl_has_window();
void* gl_main_context();
// The context current on the calling thread, or null.
void* current_context();
// A second context on the game window sharing objects with the one current now (null when it
// cannot be made); creating it may change the current context.
void* create_shared_context();
// Makes ctx (null: none) current on the calling thread over the game window; false on failure,
// with window_layer_error saying why.
bool make_current(void* ctx);
void delete_context(void* ctx);
const char* window_layer_error();
// The swap interval of the context current on the calling thread, as asked (no fallback).
void set_current_swap_interval(int n);
// Shows the back buffer of the context current on the calling thread.
void swap_window();
// The game window's size in pixels (0 x 0 without a window).
void window_size_in_pixels(int* w, int* h);
// True when the main context is current on the calling thread: GL objects may be deleted.
bool main_context_current();
// Applies the swap interval last asked for to the main context again.
void restore_swap_interval();

// Presentation (gl_present.cpp, gl_osd.cpp).
extern int s_aspect_num, s_aspect_den, s_fmv_filter_cfg;
extern int s_last_dx, s_last_dy, s_last_dw, s_last_dh;
extern GLuint s_bezel_tex, s_osd_tex;
extern int s_osd_tw, s_osd_th;
extern uint32_t s_bdg_applied, s_bdg_prims;
// The window's size in pixels; false when there is no window or it is empty.
bool window_pixels(int* w, int* h);
// Draws the present program's full-viewport triangle over (vx, vy, vw, vh) of the window,
// sampling the source rectangle of a tw x th texture with a half-texel inset; flip: row 0 of
// the texture is the top of the picture.
void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, bool linear,
                         int vx, int vy, int vw, int vh, bool flip);
// The present program over (vx, vy, vw, vh) of the window with u_uv_rect (u0, v_top, u1,
// v_bottom): v_top is sampled at the top of the viewport.
void present_draw(GLuint tex, bool linear, float u0, float v_top, float u1, float v_bottom, int vx,
                  int vy, int vw, int vh);
// The present program's state for window drawing: window framebuffer, no scissor, stencil,
// depth or blending.
void present_window_state();
void present_clear_black();
// Forgets every presentation object name (the context is gone or going).
void present_forget_objects();
// Deletes the presentation objects while the main context is current, else forgets them.
void present_release_objects();

// The on-screen images of one present, copied out of their owners on the main thread, so that
// the interpolation thread draws its own copy (handed over under its lock) and never reads
// the on-screen display's state.
struct OsdImage {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
};
struct OsdImages {
    OsdImage text, volume, rewind, menu;
    double rewind_slide = 0;
};
// Main thread: the current images into `out` (their buffers are reused), and the on-screen
// display told that they were taken.
void osd_gather(OsdImages* out);
// Draws the images over the back buffer of the current context and swaps the window.
void swap_with_osd_images(const OsdImages& images);

// Frame interpolation (gl_interp.cpp).
// Empties the capture history under the interpolation lock.
void interp_reset_history();
// The thread's own vertex array when the interpolation context is current, else 0.
GLuint interp_vertex_array_if_current();
// Stops and joins the thread, destroys its context and, on the main context, its fences.
void interp_shutdown();
// Test hooks: the next thread started fails to make its context current; the counter the
// captures and the thread read (null: the host layer's performance counter); the current blend
// length; true while a started thread has not failed.
void interp_inject_start_failure(bool fail);
void interp_set_clock(uint64_t (*now)(), uint64_t ticks_per_second);
uint64_t interp_duration();
bool interp_thread_running();

// Diagnostics (gl_diag.cpp).
void coh_log(int kind, int x1, int y1, int x2, int y2);
void pres_record(int kind, int sx, int sy, int sw, int sh, int vx, int vy, int vw, int vh);
void diag_reset();
extern uint64_t s_perf[6];

// Readback and wide targets (gl_targets.cpp).
void ensure_cpu();
GLuint wide_fbo_for(int base);
GLuint wide_fbo_find(int base);
void wide_free_all();
void wide_target_begin(int x_offset, GLint xoff_loc, GLint xhalf_loc);
void hold_ensure_tex(int w, int h);
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);
void hold_reset();
void hold_reset_kind();
void hold_capture_drawable();
void hold_capture_back_buffer(int w, int h);
// The held frame: kind 0 none, 1 window capture, 2 scaled-target rectangle.
struct HoldInfo {
    GLuint tex;
    int kind, tw, th, force_4_3, linear;
};
HoldInfo hold_info();
// The slot of the wide target keyed base, or -1.
int wide_slot_find(int base);
void reset_bookkeeping();

// Upload queue and pack region (gl_upload.cpp).
void up_reset();
void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_grow(int x1, int y1, int x2, int y2);
void pack_flush();
void present_tiles_mark(int x1, int y1, int x2, int y2);
void present_tiles_clear(int x1, int y1, int x2, int y2);
// True when a tile the rectangle touches is set.
bool present_tiles_dirty(int x1, int y1, int x2, int y2);
void present_invalidate();
void depth24_upload_policy();
void depth24_mark_scanout_band();
bool depth24_transfer_skipped(int x, int y, int w, int h);
void depth24_reset();

// Batches and draw state (gl_batches.cpp).
void batches_reset();
void flush_flat_batch();
void flush_tex_batch();
void flush_batches();
void tex_batch_draw_passes(int n, int semi);
void blend_state(int semi);
void stencil_state(int set_mask);
void bind_hr_target();
void restore_gl_state();
void wide_mirror(int gate, bool flat_or_line, const float* xs_min_max, void (*draw)(void*),
                 void* arg, GLuint prog, const XformUniforms& u);
void draw_arrays(GLenum mode, int first, int count);

// Drawing paths (gl_draw.cpp).
void mark_prim_dirty(const int* xs, const int* ys, int n);
void gpu_geometry(const int* xs, const int* ys, const uint16_t* colors, int n, int semi);
void gpu_textured_triangle(const int* xs, const int* ys, const int* us, const int* vs,
                           const float (*rgb)[3], int page, int clut_x, int clut_y, int raw,
                           int semi, const int* limits);
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                       int clut_y, int page, int semi);
void draw_flat_rect(int x, int y, int w, int h, uint16_t color);
int backdrop_gate(float xmin, float xmax);

// VRAM operations (gl_vram_ops.cpp).
void fill_rect(int x, int y, int w, int h, uint16_t color);
void copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void set_mask_bits(int set, int check);
void rebuild_target_stencil(GLuint fbo, int w, int h);

// The semi-transparency argument of the primitive paths: -1 off, else the mode.
inline int semi_arg() {
    return s_d.semi_en ? s_d.semi_mode : -1;
}

} // namespace glr
