// The OpenGL context on the game window: creation, entry points, swap interval, shutdown.
#include "render/gl_internal.h"

#include "core/util/log.h"

#include <SDL.h>

#include <cstdlib>

namespace glr {

// Owns the window's GL context and the flags that tell the rest of the back end whether GL can
// draw. Initialisation creates the context, loads entry points, builds programs and VRAM objects,
// and only then resets the bookkeeping and raises s_raster_ok; a failure on the way drops the
// context and leaves drawing to software. Shutdown goes the other way, saving GL's VRAM to the CPU
// side before the context is deleted. Small helpers wrap SDL so that other code can share, switch
// and swap contexts.
int s_req_scale = 1, s_scale = 1;
int s_raster_ok = 0, s_gpu_dirty = 0, s_cpu_auth_dual = 0, s_stencil_valid = 0;
// A buffer of four bytes per native VRAM pixel, allocated by build_pipeline and freed on failed
// initialisation or at shutdown.
uint8_t* s_conv = nullptr;
GlRendererCounts s_counts;

namespace {

SDL_Window* s_win = nullptr;
SDL_GLContext s_ctx = nullptr;
int s_swap_interval = 1;
void* (*s_lookup)(const char*) = nullptr;

void* sdl_lookup(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

void apply_swap_interval() {
    // A negative interval asks for adaptive sync, which some drivers refuse. The fallback to 1 is
    // stored, so later calls do not try it again.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        s_swap_interval = 1;
        SDL_GL_SetSwapInterval(1);
    }
}

// Returns 0 so that initialisation can return its result directly. It does not free s_conv; the
// caller does that.
int fail_context() {
    psx_log_info("GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    if (s_ctx) SDL_GL_DeleteContext(s_ctx);
    s_ctx = nullptr;
    s_raster_ok = 0;
    return 0;
}

// Everything after the context exists; false when the pipeline cannot be built.
bool build_pipeline() {
    // Must come first, because the calls made through gl need their entry points loaded.
    if (gl_api_load(s_lookup ? s_lookup : sdl_lookup) != 0) return false;
    glGenTextures(1, &s_present_tex);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!build_present_programs()) return false;
    gl.GenVertexArrays(1, &s_present_vao);
    glGenTextures(3, s_interp_tex);
    for (GLuint t : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The requested scale takes effect here, before the drawing programs and VRAM objects are
    // made, so everything built afterwards uses one scale.
    s_scale = s_req_scale;
    if (!build_drawing_programs()) return false;
    s_conv = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kVramW) * kVramH * 4));
    if (!s_conv) return false;
    if (!make_vram_objects()) return false;
    lookup_uniforms();
    make_vertex_arrays();
    return true;
}

} // namespace

// The bookkeeping of a freshly built pipeline: nothing drawn, the whole VRAM waiting for upload.
void reset_bookkeeping() {
    clear_target(s_hr_fbo);
    s_pack_valid = 0;
    up_reset();
    batches_reset();
    s_gpu_dirty = 0;
    s_stencil_valid = 0;
    present_invalidate();
    // Only forgets the names and deletes nothing: objects from an earlier context mean nothing in
    // this one. A base of -1 marks a slot that holds no picture.
    for (int i = 0; i < kWideSlots; ++i) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
    }
    g_wide_w = g_wide_off = g_wide_cur_base = 0;
    g_wide_cur = 0;
    s_raster_ok = 1;
    // Software VRAM may already hold data from before the pipeline existed, so all of it is
    // queued, with inclusive corners.
    up_add(0, 0, kVramW - 1, kVramH - 1);
}

} // namespace glr

using namespace glr;

bool glr::gl_has_window() {
    return s_win != nullptr;
}

void* glr::gl_main_context() {
    return s_ctx;
}

void glr::restore_swap_interval() {
    // SDL applies the interval to the context current on the calling thread, so this does nothing
    // while another one is current.
    if (s_ctx && main_context_current()) apply_swap_interval();
}

bool glr::main_context_current() {
    return s_ctx && SDL_GL_GetCurrentContext() == s_ctx;
}

void* glr::current_context() {
    return SDL_GL_GetCurrentContext();
}

// SDL shares with the context current on the calling thread, so that must be the main one.
// Creation also makes the new context current, so the caller has to switch back if it still needs
// the old one. The attribute is cleared so that later contexts are not shared by accident.
void* glr::create_shared_context() {
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    void* ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return ctx;
}

bool glr::make_current(void* ctx) {
    return SDL_GL_MakeCurrent(s_win, ctx) == 0;
}

void glr::delete_context(void* ctx) {
    if (ctx) SDL_GL_DeleteContext(ctx);
}

const char* glr::window_layer_error() {
    return SDL_GetError();
}

void glr::set_current_swap_interval(int n) {
    SDL_GL_SetSwapInterval(n);
}

void glr::swap_window() {
    SDL_GL_SwapWindow(s_win);
}

void glr::window_size_in_pixels(int* w, int* h) {
    *w = *h = 0;
    if (s_win) SDL_GetWindowSizeInPixels(s_win, w, h);
}

extern "C" int gl_renderer_init_context(SDL_Window* window) {
    s_win = window;
    s_present_tex = 0;
    // Old object names are dropped, not deleted, since they do not belong to the context about to
    // be made.
    present_forget_objects();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!s_ctx) {
        psx_log_info("GL context creation failed (%s)\n", SDL_GetError());
        return fail_context();
    }
    if (SDL_GL_MakeCurrent(window, s_ctx) != 0) {
        psx_log_info("MakeCurrent failed (%s)\n", SDL_GetError());
        return fail_context();
    }
    apply_swap_interval();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    psx_log_info("OpenGL context created (%s)\n", version ? version : "?");
    if (!build_pipeline()) {
        std::free(s_conv);
        s_conv = nullptr;
        return fail_context();
    }
    reset_bookkeeping();
    if (s_cpu_auth_dual)
        psx_log_info("GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no "
                     "FBO readback)\n",
                     s_scale);
    else
        psx_log_info("GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, "
                     "GPU copy/upload)\n",
                     s_scale);
    return 1;
}

extern "C" void gl_renderer_set_swap_interval(int n) {
    // Remembered even without a context; initialisation applies it once one exists.
    s_swap_interval = n;
    if (s_ctx) apply_swap_interval();
}

extern "C" void gl_renderer_shutdown(void) {
    // The interpolation thread presents on its own context: it stops before anything goes.
    interp_shutdown();
    if (s_ctx) {
        // The context must be current for the readback and for releasing objects. ensure_cpu comes
        // before deletion because what GL drew would be lost with the context.
        SDL_GL_MakeCurrent(s_win, s_ctx);
        ensure_cpu();
        present_release_objects();
        SDL_GL_DeleteContext(s_ctx);
        s_ctx = nullptr;
    }
    present_forget_objects();
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_present_tex = 0;
    depth24_reset();
    hold_reset();
    g_wide_cur = 0;
    g_wide_w = g_wide_off = 0;
}

// Has to be called before initialisation, as the lookup is used only while the pipeline is built.
// Null selects SDL's own lookup.
extern "C" void gl_renderer_set_proc_lookup(void* (*lookup)(const char* name)) {
    s_lookup = lookup;
}

namespace glr {

// A copy of the whole back buffer, taken just before a swap.
void hold_capture_drawable() {
    if (!s_ctx || !s_win) return;
    int w = 0, h = 0;
    // The size is asked for in pixels, which on a high-density display can exceed the window size.
    SDL_GL_GetDrawableSize(s_win, &w, &h);
    if (w <= 0 || h <= 0) return;
    hold_capture_back_buffer(w, h);
}

} // namespace glr
