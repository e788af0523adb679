// Frame interpolation: the VRAM and wide presents copy each guest frame into a small ring of
// textures, and the thread "psx-gl-interp", on a second context sharing objects with the main
// one, draws mix(previous, current, a) with a rising over the interval measured between
// captures, draws the on-screen images and swaps. One mutex guards every field; fences, not
// glFinish, order the copies against the blends.
#include "render/gl_interp.h"

#include "config/env_switch.h"
#include "core/util/log.h"
#include "platform/host_sleep.h"
#include "platform/host_clock.h"
#include "render/gl_diag.h"
#include "render/gl_internal.h"
#include "render/gl_present.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace glr {

namespace {

void* s_interp_ctx = nullptr;
// On the heap: a thread still running when the process ends must not end it from a destructor.
std::thread* s_interp_thread = nullptr;
std::atomic<int> s_interp_thread_run{0};
// Recursive: a locked section may call a function that takes the lock again.
std::recursive_mutex s_interp_mutex;

// Guarded by s_interp_mutex.
int s_interp_enabled = 0, s_interp_suspended = 0;
double s_interp_host_hz = 0, s_interp_target_hz = 0;
int s_interp_blend_mode = 0;
GLsync s_interp_fence[3] = {};
GLsync s_interp_draw_fence = nullptr;
int s_interp_valid = 0, s_interp_prev = 0, s_interp_cur = 0;
int s_interp_w = 0, s_interp_h = 0;
int s_interp_source_path = -1, s_interp_force_4_3 = 0, s_interp_linear = 0;
// The display aspect of the captured frames: the thread never reads the presenter's settings.
int s_interp_aspect_num = 4, s_interp_aspect_den = 3;
uint64_t s_interp_last_capture = 0, s_interp_start = 0, s_interp_duration = 1;
uint64_t s_interp_captures = 0, s_interp_swaps = 0;
// The on-screen images of the newest capture, copied by the main thread when it hands the frame
// over; the thread draws these, never the on-screen display's own state.
OsdImages s_interp_osd;

// The thread's own vertex array (vertex arrays are not shared between contexts).
GLuint s_interp_thread_vao = 0;
// Set by a thread that could not start; the next enable joins it and tries again.
std::atomic<int> s_thread_failed{0};
std::atomic<bool> s_inject_failure{false};

uint64_t (*s_clock_now)() = nullptr;
uint64_t s_clock_freq = 1;

uint64_t now_ticks() {
    return s_clock_now ? s_clock_now() : host_perf_counter();
}

uint64_t ticks_per_second() {
    return s_clock_now ? s_clock_freq : host_perf_frequency();
}

bool diag_on() {
    static const bool on = psx_env_flag("PSX_GL_INTERP_DIAG") != 0;
    return on;
}

class Lock {
  public:
    Lock() : guard_(s_interp_mutex) {}

  private:
    std::lock_guard<std::recursive_mutex> guard_;
};

void reset_history_locked() {
    s_interp_valid = 0;
    s_interp_w = s_interp_h = 0;
    s_interp_last_capture = 0;
    s_interp_start = 0;
    s_interp_duration = 1;
    s_interp_source_path = -1;
}

void bind_capture(GLenum unit, GLuint tex, bool linear) {
    gl.ActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// One blend of the two valid captures, then the on-screen images and the swap. Lock held.
bool blend_and_swap(uint64_t now) {
    int W = 0, H = 0;
    if (!window_pixels(&W, &H)) return false;
    const GlPresentBox box =
        gl_present_box(W, H, s_interp_aspect_num, s_interp_aspect_den, s_interp_force_4_3);
    present_window_state();
    glViewport(0, 0, W, H);
    if (box.x != 0 || box.y != 0 || box.w != W || box.h != H) present_clear_black();
    for (int slot : {s_interp_prev, s_interp_cur})
        if (s_interp_fence[slot]) gl.WaitSync(s_interp_fence[slot], 0, GL_TIMEOUT_IGNORED);
    glViewport(box.x, box.y, box.w, box.h);
    const bool linear = s_interp_linear != 0;
    bind_capture(GL_TEXTURE0, s_interp_tex[s_interp_prev], linear);
    bind_capture(GL_TEXTURE1, s_interp_tex[s_interp_cur], linear);
    gl.UseProgram(s_prog.interp);
    gl.Uniform1i(s_u.interp_prev, 0);
    gl.Uniform1i(s_u.interp_curr, 1);
    const double a =
        static_cast<double>(now - s_interp_start) / static_cast<double>(s_interp_duration);
    gl.Uniform1f(s_u.interp_alpha, static_cast<float>(std::min(1.0, a)));
    gl.Uniform1i(s_u.interp_blend_mode, s_interp_blend_mode);
    gl.Uniform4f(s_u.interp_uv_rect, 0, 0, 1, 1);
    gl.BindVertexArray(s_interp_thread_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.UseProgram(0);
    if (s_interp_draw_fence) gl.DeleteSync(s_interp_draw_fence);
    s_interp_draw_fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    pres_record(GL_PRES_INTERP, 0, 0, s_interp_w, s_interp_h, box.x, box.y, box.w, box.h);
    swap_with_osd_images(s_interp_osd);
    ++s_interp_swaps;
    return true;
}

// Waits for the next present deadline: whole-millisecond sleeps while at least 2 ms remain,
// then a spin. More than five periods late starts a new cadence instead of a burst.
void pace(uint64_t* deadline, double target, uint64_t f) {
    uint64_t period = static_cast<uint64_t>(static_cast<double>(f) / (target < 50 ? 60 : target));
    if (period < 1) period = 1;
    uint64_t now = now_ticks();
    *deadline = now > *deadline + 5 * period ? now + period : *deadline + period;
    while (s_interp_thread_run.load()) {
        now = now_ticks();
        if (now >= *deadline) break;
        const uint64_t ms = (*deadline - now) * 1000 / f;
        if (ms >= 2) psx_host_sleep_ms(static_cast<unsigned>(ms - 1));
    }
}

void interp_thread_main() {
    if (s_inject_failure.exchange(false) || !make_current(s_interp_ctx)) {
        // Without this thread nothing would show the captured frames: presentation goes back
        // to the main thread.
        psx_log_warn("GL frame interpolation thread could not start (%s); interpolation "
                     "disabled\n",
                     window_layer_error());
        {
            Lock lock;
            s_interp_enabled = 0;
            s_interp_target_hz = 0;
            reset_history_locked();
            s_thread_failed = 1;
        }
        return;
    }
    set_current_swap_interval(0);
    gl.GenVertexArrays(1, &s_interp_thread_vao);
    const uint64_t f = ticks_per_second();
    uint64_t deadline = now_ticks();
    uint64_t diag_t0 = deadline, diag_caps = 0, diag_swaps = 0;
    while (s_interp_thread_run.load()) {
        double target;
        {
            Lock lock;
            target = s_interp_target_hz;
        }
        if (target >= 0) pace(&deadline, target, f);
        bool drew = false;
        {
            Lock lock;
            const uint64_t now = now_ticks();
            if (s_interp_thread_run.load() && s_interp_enabled && gl_main_context() &&
                !s_interp_suspended && s_interp_valid == 2 && now > s_interp_start &&
                s_interp_duration != 0)
                drew = blend_and_swap(now);
            if (diag_on() && now - diag_t0 >= 5 * f) {
                const double span = static_cast<double>(now - diag_t0) / static_cast<double>(f);
                psx_log_info("GL interpolation cadence: %.2f captures/s, %.2f presents/s\n",
                             static_cast<double>(s_interp_captures - diag_caps) / span,
                             static_cast<double>(s_interp_swaps - diag_swaps) / span);
                std::fflush(stdout);
                diag_t0 = now;
                diag_caps = s_interp_captures;
                diag_swaps = s_interp_swaps;
            }
        }
        if (target < 0 && !drew) psx_host_sleep_ms(1);
    }
    gl.BindVertexArray(0);
    s_interp_thread_vao = 0;
    make_current(nullptr);
}

// Waits for the thread to end and forgets it.
void join_thread() {
    if (!s_interp_thread) return;
    s_interp_thread->join();
    delete s_interp_thread;
    s_interp_thread = nullptr;
}

// Joins a thread that failed to start and drops its context, so a new enable starts afresh.
void reap_failed_thread() {
    if (!s_thread_failed || !s_interp_thread) return;
    join_thread();
    s_interp_thread_run = 0;
    delete_context(s_interp_ctx);
    s_interp_ctx = nullptr;
    s_thread_failed = 0;
    restore_swap_interval();
}

// The second context and the thread; false when either cannot be made.
bool start_thread() {
    s_interp_ctx = create_shared_context();
    make_current(gl_main_context());
    // The thread paces presentation from now on.
    set_current_swap_interval(0);
    if (s_interp_ctx) {
        s_interp_thread_run = 1;
        try {
            s_interp_thread = new std::thread(interp_thread_main);
            pthread_setname_np(s_interp_thread->native_handle(), "psx-gl-interp");
        } catch (const std::system_error&) {
            // No thread could be made: the main thread presents, as without a context.
        }
    }
    if (s_interp_ctx && s_interp_thread) return true;
    s_interp_thread_run = 0;
    delete_context(s_interp_ctx);
    s_interp_ctx = nullptr;
    // No thread paces presentation: the main thread keeps the swap interval it was given.
    restore_swap_interval();
    return false;
}

} // namespace

void interp_reset_history() {
    Lock lock;
    reset_history_locked();
}

GLuint interp_vertex_array_if_current() {
    if (s_interp_ctx && current_context() == s_interp_ctx) return s_interp_thread_vao;
    return 0;
}

void interp_shutdown() {
    s_interp_thread_run = 0;
    join_thread();
    delete_context(s_interp_ctx);
    s_interp_ctx = nullptr;
    if (gl_main_context()) make_current(gl_main_context());
    // Fences are deleted on the main context only; without it their names are forgotten.
    const bool current = main_context_current();
    if (s_interp_draw_fence && current) gl.DeleteSync(s_interp_draw_fence);
    s_interp_draw_fence = nullptr;
    for (GLsync& fence : s_interp_fence) {
        if (fence && current) gl.DeleteSync(fence);
        fence = nullptr;
    }
    s_interp_enabled = s_interp_suspended = 0;
    s_interp_host_hz = s_interp_target_hz = 0;
    s_interp_blend_mode = 0;
    s_interp_prev = s_interp_cur = 0;
    s_interp_force_4_3 = s_interp_linear = 0;
    s_interp_captures = s_interp_swaps = 0;
    s_thread_failed = 0;
    reset_history_locked();
}

void interp_inject_start_failure(bool fail) {
    s_inject_failure = fail;
}

void interp_set_clock(uint64_t (*now)(), uint64_t ticks_per_second) {
    s_clock_now = now;
    s_clock_freq = ticks_per_second ? ticks_per_second : 1;
}

uint64_t interp_duration() {
    Lock lock;
    return s_interp_duration;
}

bool interp_thread_running() {
    return s_interp_thread && !s_thread_failed;
}

} // namespace glr

using namespace glr;

extern "C" unsigned long long gl_interp_clamp_duration(unsigned long long elapsed,
                                                       unsigned long long freq) {
    return std::clamp(elapsed, freq / 240, freq / 10);
}

extern "C" double gl_interp_target_rate(int on, double host_hz, double target_fps) {
    const double t = target_fps < 0 ? -1.0 : target_fps >= 60 ? target_fps : host_hz;
    return on && (t >= 50 || t < 0) ? t : 0.0;
}

extern "C" void gl_renderer_set_interpolation(int on, double host_hz, double target_fps,
                                              int blend_mode) {
    (void)diag_on();
    const double t = target_fps < 0 ? -1.0 : target_fps >= 60 ? target_fps : host_hz;
    bool wanted = gl_interp_target_rate(on, host_hz, target_fps) != 0.0;
    reap_failed_thread();
    if (wanted && !s_interp_ctx && gl_main_context()) start_thread();
    if (wanted && (!s_interp_ctx || !s_interp_thread)) wanted = false;
    {
        Lock lock;
        // A thread that failed meanwhile has switched interpolation off for good.
        if (s_thread_failed) wanted = false;
        if ((s_interp_enabled != 0) != wanted) reset_history_locked();
        s_interp_enabled = wanted ? 1 : 0;
        s_interp_host_hz = host_hz;
        s_interp_target_hz = wanted ? t : 0;
        s_interp_blend_mode = blend_mode == 1 ? 1 : 0;
    }
    const char* blend = blend_mode == 1 ? "motion-adaptive" : "linear";
    if (wanted && t < 0)
        psx_log_info("GL frame interpolation enabled: uncapped target on %.1f Hz display (%s "
                     "blend)\n",
                     host_hz, blend);
    else if (wanted)
        psx_log_info("GL frame interpolation enabled: %.1f FPS target on %.1f Hz display (%s "
                     "blend)\n",
                     t, host_hz, blend);
    else
        psx_log_info("GL frame interpolation disabled (host %.1f Hz)\n", host_hz);
}

extern "C" void gl_renderer_set_interpolation_suspended(int suspended) {
    Lock lock;
    const int v = suspended ? 1 : 0;
    if (v != s_interp_suspended) reset_history_locked();
    s_interp_suspended = v;
}

extern "C" void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid,
                                               double* host_hz, double* target_hz,
                                               unsigned long long* swaps) {
    Lock lock;
    if (enabled) *enabled = s_interp_enabled;
    if (suspended) *suspended = s_interp_suspended;
    if (valid) *valid = s_interp_valid;
    if (host_hz) *host_hz = s_interp_host_hz;
    if (target_hz) *target_hz = s_interp_target_hz;
    if (swaps) *swaps = s_interp_swaps;
}

extern "C" int interp_capture(unsigned fbo, int x, int y, int w, int h, int linear, int force_4_3,
                              int source_path) {
    if (h < 1 || w < 1 || fbo == 0) return 0;
    Lock lock;
    if (!s_interp_enabled || s_interp_suspended) return 0;
    // The blend that last read the textures must be done before one is overwritten.
    if (s_interp_draw_fence) {
        gl.WaitSync(s_interp_draw_fence, 0, GL_TIMEOUT_IGNORED);
        gl.DeleteSync(s_interp_draw_fence);
        s_interp_draw_fence = nullptr;
    }
    const int S = s_scale < 1 ? 1 : s_scale, cw = w * S, ch = h * S;
    if (cw != s_interp_w || ch != s_interp_h || source_path != s_interp_source_path ||
        force_4_3 != s_interp_force_4_3) {
        s_interp_valid = 0;
        s_interp_w = cw;
        s_interp_h = ch;
        s_interp_prev = s_interp_cur = 0;
        for (GLuint tex : s_interp_tex) {
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cw, ch, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    const int slot = s_interp_valid == 0   ? 0
                     : s_interp_valid == 1 ? (s_interp_cur == 0 ? 1 : 0)
                                           : s_interp_prev;
    if (s_interp_fence[slot]) gl.DeleteSync(s_interp_fence[slot]);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindTexture(GL_TEXTURE_2D, s_interp_tex[slot]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * S, y * S, cw, ch);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    s_interp_fence[slot] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();

    const uint64_t now = now_ticks(), f = ticks_per_second();
    int result = 0;
    if (s_interp_valid >= 1 && s_interp_last_capture != 0 && now > s_interp_last_capture) {
        s_interp_duration = gl_interp_clamp_duration(now - s_interp_last_capture, f);
        s_interp_start = s_interp_last_capture = now;
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
        result = 1;
    } else {
        s_interp_last_capture = s_interp_start = now;
        if (s_interp_valid >= 1) {
            s_interp_prev = s_interp_cur;
            s_interp_valid = 2;
            result = 1;
        } else {
            s_interp_valid = 1;
        }
    }
    s_interp_cur = slot;
    s_interp_linear = linear;
    s_interp_force_4_3 = force_4_3;
    s_interp_source_path = source_path;
    s_interp_aspect_num = s_aspect_num;
    s_interp_aspect_den = s_aspect_den;
    // The thread presents this frame: it takes the on-screen images with it.
    if (result) osd_gather(&s_interp_osd);
    ++s_interp_captures;
    return result;
}
