// The OpenGL and Vulkan presenter tables, and which table is active. The software presenter's
// table lives with its SDL drawing (present_software.cpp).
#include "frontend/present_backend.h"

#include "frontend/frontend_state.h"
#include "gpu/gpu.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/vk_renderer.h"

#include <climits>

namespace {

const PresentBackend* s_active = nullptr;

void nothing() {}
void no_suspend(bool) {}
void no_filter(int) {}
int nothing_to_open(SDL_Window*, int) {
    return 0;
}
bool no_vram(const GPUDisplayInfo&, bool, int, int, bool) {
    return false;
}
bool no_hold() {
    return false;
}
int no_cpu_frames(int) {
    return 0;
}

void gl_suspend(bool suspended) {
    gl_renderer_set_interpolation_suspended(suspended ? 1 : 0);
}

bool gl_vram(const GPUDisplayInfo& info, bool wide, int present_w, int linear, bool force_43) {
    if (g_gl_fbo_present) return false; // this mode takes CPU frames
    if (wide) return gl_renderer_present_wide_fbo(info.x, info.y, info.height, linear) != 0;
    gl_renderer_present_vram(info.x, info.y, present_w, info.height, linear, force_43 ? 1 : 0);
    return true;
}

void gl_cpu_frame(const uint32_t* pixels, int w, int h, bool fit43, bool, int) {
    gl_renderer_present(pixels, w, h, g_video_aa, fit43 ? 1 : 0, 0);
}

// Any width: the presenter's texture follows the frame.
int gl_width(int) {
    return INT_MAX;
}

bool gl_hold() {
    return gl_renderer_present_hold_last() != 0;
}

// The context is made by the window set-up before the table is chosen (it decides whether
// OpenGL can present at all): nothing more to open.
const PresentBackend kOpenGl{
    "opengl",
    nothing_to_open,
    gl_renderer_shutdown,
    gl_renderer_set_swap_interval,
    gl_renderer_present_blank,
    gl_renderer_flush_cpu_uploads,
    gl_suspend,
    gl_vram,
    gl_renderer_sync_cpu,
    gl_renderer_set_fmv_filter,
    gl_cpu_frame,
    gl_width,
    gl_hold,
    false,
    true,
};

// The Vulkan entry points of this build present nothing but a blank frame.
const PresentBackend kVulkan{
    "vulkan",
    nothing_to_open,
    nothing,
    vk_renderer_set_present_mode,
    vk_renderer_present_blank,
    nothing,
    no_suspend,
    no_vram,
    nothing,
    no_filter,
    nullptr,
    no_cpu_frames,
    no_hold,
    false,
    false,
};

} // namespace

const PresentBackend& present_backend() {
    return s_active ? *s_active : present_backend_software();
}

void present_backend_set(const PresentBackend* backend) {
    s_active = backend;
}

const PresentBackend& present_backend_opengl() {
    return kOpenGl;
}

const PresentBackend& present_backend_vulkan() {
    return kVulkan;
}
