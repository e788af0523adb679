// The launcher window over SDL and OpenGL, and its texture loader over stb_image.
#include "launcher/launcher_platform.h"

#include "setup/setup_host.h"

#include "platform/artwork_image.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool s_quit_sdl = true;

void quit_sdl_if_owned() {
    if (s_quit_sdl) SDL_Quit();
}

LauncherTexture load_texture(const char* path, int tolerance) {
    LauncherTexture t{};
    if (path == nullptr) return t;
    int w = 0, h = 0;
    uint8_t* pixels = platform::load_artwork_file(path, &w, &h);
    if (pixels == nullptr) return t;
    launcher_texture_apply_colorkey(pixels, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    platform::free_artwork(pixels);
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

// The first display's usable area (without panels and docks), or its whole bounds when the
// video driver cannot tell the difference.
bool usable_area(SDL_Rect* area) {
    if (SDL_GetDisplayUsableBounds(0, area) == 0 && area->w > 0 && area->h > 0) return true;
    return SDL_GetDisplayBounds(0, area) == 0 && area->w > 0 && area->h > 0;
}

// The usable area holds the window's frame too: a title bar the desktop adds above a window
// as tall as that area would push its bottom rows off the screen. The frame is known only once
// the desktop has framed the window, some frames after it opened; false until then.
bool fit_with_frame(SDL_Window* window, int width, int height) {
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_Rect area{};
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 ||
        top + bottom + left + right <= 0 || !usable_area(&area))
        return false;
    const LauncherWindowPlace place = launcher_window_fit(
        width, height, area.x + left, area.y + top, area.w - left - right, area.h - top - bottom);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (place.w >= w && place.h >= h) return true;
    SDL_SetWindowSize(window, place.w, place.h);
    SDL_SetWindowPosition(window, place.x, place.y);
    return true;
}

} // namespace

extern "C" {

LauncherWindowPlace launcher_window_fit(int width, int height, int area_x, int area_y, int area_w,
                                        int area_h) {
    LauncherWindowPlace place{};
    place.w = std::max(1, std::min(width, area_w));
    place.h = std::max(1, std::min(height, area_h));
    place.x = area_x + (area_w - place.w) / 2;
    place.y = area_y + (area_h - place.h) / 2;
    return place;
}

LauncherWindowPlace launcher_window_place(int width, int height) {
    SDL_Rect area{};
    if (!usable_area(&area)) {
        LauncherWindowPlace place{};
        place.x = place.y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
        place.w = width;
        place.h = height;
        return place;
    }
    return launcher_window_fit(width, height, area.x, area.y, area.w, area.h);
}

void launcher_platform_set_quit_sdl(int quit) {
    s_quit_sdl = quit != 0;
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (p == nullptr) return 0;
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("lmk:platform_open:begin");
    SDL_SetMainReady();
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    const LauncherWindowPlace place = launcher_window_place(width, height);
    p->window =
        SDL_CreateWindow(title != nullptr ? title : "Launcher", place.x, place.y, place.w, place.h,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (p->window == nullptr) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (p->gl_context == nullptr) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_owned();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    p->asked_width = width;
    p->asked_height = height;
    launcher_platform_refresh_metrics(p);
    launcher_boot_timing_mark("lmk:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (p == nullptr || p->window == nullptr) return;
    if (!p->frame_fitted && p->asked_height > 0)
        p->frame_fitted = fit_with_frame(p->window, p->asked_width, p->asked_height) ? 1 : 0;
    SDL_GetWindowSize(p->window, &p->width, &p->height);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    // SDL 2 has no per-window scale: the drawable-to-window ratio is the same figure.
    const float scale = p->width > 0 ? static_cast<float>(p->pixel_width) / p->width : 0.0f;
    p->display_scale = scale > 0.0f ? scale : 1.0f;
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p != nullptr && p->window != nullptr) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (p == nullptr) return;
    if (p->gl_context != nullptr) SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window != nullptr) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_owned();
}

LauncherTexture launcher_texture_load(const char* path) {
    return load_texture(path, -1);
}

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return load_texture(path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* t) {
    if (t == nullptr || t->id == 0) return;
    const GLuint id = t->id;
    glDeleteTextures(1, &id);
    t->id = 0;
}

void launcher_texture_apply_colorkey(unsigned char* rgba, int width, int height, int tolerance) {
    if (rgba == nullptr || tolerance < 0 || width < 1 || height < 1) return;
    const int key[3] = {rgba[0], rgba[1], rgba[2]};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* px = rgba + i * 4;
        if (std::abs(px[0] - key[0]) <= tolerance && std::abs(px[1] - key[1]) <= tolerance &&
            std::abs(px[2] - key[2]) <= tolerance)
            px[3] = 0;
    }
}

} // extern "C"
