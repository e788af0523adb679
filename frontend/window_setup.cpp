#include "frontend/window_setup.h"

#include "trace/latency_ring.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_osd.h"
#include "frontend/mod_setters.h"
#include "frontend/present_backend.h"
#include "frontend/present_helpers.h"
#include "frontend/presenter_state.h"
#include "frontend/window_report.h"
#include "platform/runtime_paths.h"
#include "input/player_input.h"
#include "media/audio_trace.h"
#include "platform/artwork_image.h"
#include "platform/sdl_library.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/gr_select.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kDefaultDeadzone = 3277;
constexpr int32_t kMaxDeadzone = 32767;

int32_t deadzone_or(int32_t value, int32_t fallback) {
    return value >= 0 ? std::min(value, kMaxDeadzone) : fallback;
}

// The whole file, or nothing when it cannot be read completely.
std::vector<unsigned char> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return bytes;
}

void set_hints() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

void set_deadzones(const WindowSetupInputs& in) {
    const int32_t global = deadzone_or(in.global_deadzone, kDefaultDeadzone);
    for (int p = 0; p < 2; p++)
        g_players[p].deadzone = deadzone_or(in.deadzone[p], global);
    controller_deadzone = g_players[0].deadzone;
}

// The panel's refresh rate decides whether frames are paced to it or to the console's 59.94 Hz.
void choose_refresh_pacing(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return;
    const float r = float(mode.refresh_rate);
    double period = g_frame_period_ms;
    const int paced = host_refresh_pacing(r, &period);
    if (paced < 0) return;
    g_host_refresh_hz = double(r);
    if (paced == 1) {
        g_frame_period_ms = period;
        std::printf("corvane: sync-to-host-refresh: pacing to %d Hz panel (%.4f ms/frame)\n",
                    int(r), g_frame_period_ms);
    } else {
        std::printf("corvane: host panel %d Hz not ~60 Hz; keeping PSX 59.94 Hz pacing\n", int(r));
    }
}

void load_bezel(const char* path) {
    if (!path || !path[0]) return;
    const std::vector<unsigned char> bytes = read_whole_file(path);
    int w = 0, h = 0;
    uint8_t* rgba = platform::decode_artwork(bytes.data(), bytes.size(), &w, &h);
    if (rgba && w > 0 && h > 0 && gl_renderer_set_bezel(rgba, w, h)) {
        std::printf("corvane: bezel artwork %dx%d from %s\n", w, h, path);
    } else {
        std::printf("corvane: bezel artwork not loaded: %s\n", path);
    }
    if (rgba) platform::free_artwork(rgba);
}

// The OpenGL presenter, or the software rasterizer when no context can be made; true for
// OpenGL.
bool set_up_gl_presenter(SDL_Window* window, const WindowSetupInputs& in) {
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    const bool gl = gl_renderer_init_context(window) == 1;
    if (gl) {
        load_bezel(in.bezel_path);
    } else {
        gr_set_backend(0);
        gl_renderer_set_cpu_auth_dual(0);
        g_gl_fbo_present = true;
    }
    g_video_scale = gr_scale();
    gl_renderer_set_interpolation(g_frame_interpolation, g_host_refresh_hz,
                                  double(g_frame_interpolation_fps),
                                  psx_mod_frame_interpolation_blend());
    return gl;
}

int fail(const char* what) {
    std::fprintf(stderr, "%s failed: %s\n", what, SDL_GetError());
    return 1;
}

} // namespace

extern "C" void configure_core_gl_context_attributes(void) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

extern "C" void clamp_window_aspect_in(int* w, int* h, int num, int den, int have_bounds,
                                       int usable_w, int usable_h) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int w0 = *w;
    int width;
    if (have_bounds && usable_w > 0 && usable_h > 0) {
        width = w0 <= 0 ? usable_w : w0;
        width = std::max(width, 640);
        width = std::min(width, usable_w); // a display narrower than 640 wins
        if (int64_t(width) * den / num > usable_h) width = int(int64_t(usable_h) * num / den);
    } else {
        width = w0 <= 0 ? 1280 : std::max(w0, 640);
    }
    *w = width;
    *h = int(int64_t(den) * width / num);
}

extern "C" void clamp_window_aspect(int* w, int* h, int num, int den) {
    SDL_Rect usable{};
    const int have = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    clamp_window_aspect_in(w, h, num, den, have, usable.w, usable.h);
}

extern "C" int psx_sdl_get_current_display_mode(int display, SDL_DisplayMode* mode) {
    if (!mode) return -1;
    return SDL_GetCurrentDisplayMode(display, mode) == 0 ? 0 : -1;
}

extern "C" SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int vsync) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    if (r && vsync >= 2) SDL_RenderSetVSync(r, 1);
    return r;
}

extern "C" int host_refresh_pacing(float refresh_hz, double* period_ms) {
    if (!(refresh_hz > 0.0f)) return -1;
    const double r = double(refresh_hz);
    if (r < 58.8 || r > 61.2) return 0;
    if (period_ms) *period_ms = 1000.0 / r;
    return 1;
}

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    fs::path dir = exe_dir_from_argv(argv0);
    if (dir == ".") dir.clear(); // no directory found; SDL's base path comes next
    if (dir.empty()) {
        if (char* base = SDL_GetBasePath()) {
            dir = base;
            SDL_free(base);
        }
    }
    if (dir.empty()) dir = ".";
    std::error_code ec;
    fs::path icon;
    for (const fs::path& c : {dir / "assets" / "corvane.png", dir / "corvane.png",
                              dir / ".." / "assets" / "corvane.png"})
        if (fs::is_regular_file(c, ec)) {
            icon = c;
            break;
        }
    if (icon.empty()) return;
    const std::vector<unsigned char> bytes = read_whole_file(icon);
    if (bytes.empty()) return;
    int w = 0, h = 0;
    uint8_t* rgba = platform::decode_artwork(bytes.data(), bytes.size(), &w, &h);
    if (!rgba) return;
    if (w > 0 && h > 0) {
        // RGBA bytes in memory are ABGR8888 in SDL's packed naming on a little-endian host.
        if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, w * 4,
                                                                SDL_PIXELFORMAT_ABGR8888)) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
    }
    platform::free_artwork(rgba);
}

// The window's X id on standard output, so whatever drives the window from outside (a test, a
// script) finds the program's own window rather than searching the display for a title.
Uint32 window_fullscreen_flag(int32_t setting) {
    if (setting == 1) return SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (setting == 2) return SDL_WINDOW_FULLSCREEN;
    return 0;
}

// Switches the window and says so on standard output; false when SDL refused.
static bool set_fullscreen(Uint32 flag) {
    if (SDL_SetWindowFullscreen(sdl_window, flag) != 0) {
        std::fprintf(stderr, "corvane: the window cannot change its fullscreen state: %s\n",
                     SDL_GetError());
        return false;
    }
    std::printf("corvane: window %s\n", flag == SDL_WINDOW_FULLSCREEN_DESKTOP
                                            ? "fullscreen borderless"
                                        : flag == SDL_WINDOW_FULLSCREEN ? "fullscreen exclusive"
                                                                        : "windowed");
    return true;
}

void window_fullscreen_toggle(void) {
    if (!sdl_window) return;
    if (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) {
        if (set_fullscreen(0)) host_osd_push("Windowed", 1500);
        return;
    }
    const Uint32 flag = g_fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (set_fullscreen(flag)) host_osd_push("Fullscreen", 1500);
}

int host_window_setup(const WindowSetupInputs& in) {
    // SDL is first loaded here: without it there is no window, and the run stops saying why.
    if (!host_sdl_load()) {
        std::fprintf(stderr, "corvane: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    set_hints();
    const Uint32 wanted = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    if (SDL_WasInit(wanted) != wanted && SDL_Init(wanted) != 0) return fail("SDL_Init");
    load_input_config(in.argv0);
    set_deadzones(in);
    refresh_player_devices();
    audio_trace_init();
    host_audio_open(); // a failure leaves the game silent, nothing more

    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (g_video_renderer == 1) {
        configure_core_gl_context_attributes();
        flags |= SDL_WINDOW_OPENGL;
    }
    int width = g_video_win_w, height = 0;
    clamp_window_aspect(&width, &height, g_video_aspect_num, g_video_aspect_den);
    sdl_window = SDL_CreateWindow(in.title ? in.title : "", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (!sdl_window) return fail("SDL_CreateWindow");
    psx_apply_window_icon(sdl_window, in.argv0);
    // Made windowed, then switched: the window's size is then the one SDL reports, which a
    // window made fullscreen at creation does not get from every desktop.
    if (window_fullscreen_flag(g_fullscreen) != 0)
        set_fullscreen(window_fullscreen_flag(g_fullscreen));
    else if (!g_video_win_w_explicit)
        SDL_MaximizeWindow(sdl_window);
    choose_refresh_pacing(sdl_window);

    const bool gl = g_video_renderer == 1 && set_up_gl_presenter(sdl_window, in);
    const PresentBackend& backend = gl ? present_backend_opengl() : present_backend_software();
    present_backend_set(&backend);
    latency_ring_set_backend(backend.name);
    latency_ring_set_present_mode(present_effective_swap_interval());

    const int s = std::max(1, int(g_video_scale));
    if (backend.open(sdl_window, s) != 0) return 1;
    sdl_pixel_buf = static_cast<uint32_t*>(std::calloc(size_t(s) * s * 640 * 512, 4));
    g_staging_pixels = sdl_pixel_buf ? uint64_t(s) * s * 640 * 512 : 0;
    g_staging_scale = sdl_pixel_buf ? s : 0;
    if (!sdl_pixel_buf) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        return 1;
    }
    log_present_cadence();
    // Said once the presenter is up: SDL makes the window anew when its renderer needs another
    // kind of surface.
    window_report_id(sdl_window);
    return 0;
}

void host_window_teardown(void) {
    window_report_id(nullptr);
    present_backend().close();
    present_backend_set(nullptr);
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    std::free(sdl_pixel_buf);
    sdl_pixel_buf = nullptr;
    g_staging_pixels = 0;
    g_staging_scale = 0;
}
