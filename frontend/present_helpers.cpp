#include "frontend/present_helpers.h"

#include "frontend/frame_pacing.h"
#include "frontend/frontend_state.h"
#include "frontend/presenter_state.h"
#include "frontend/window_report.h"
#include "gpu/gpu.h"
#include "media/mdec.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Smooth60State g_smooth_60_state;

namespace {

int s_d24_cutover_blank = 0; // frames still to black out
bool s_d24_saw_gap = false;  // MDEC was idle long enough since the last movie
bool s_d24_prev_mdec = false;

constexpr uint64_t kHashSeed = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
// A sample differing by more than this sum of channel steps counts as changed.
constexpr int kCutSampleDiff = 320;
constexpr uint64_t kCutMeanDiff = 360;

uint64_t sample_step(uint64_t n) {
    return std::max<uint64_t>(n / 4096, 1);
}

int channel_diff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

uint32_t half_blend(uint32_t a, uint32_t b) {
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

void store_frame(Smooth60State& s, const uint32_t* pixels, uint64_t n) {
    if (s.capacity < n) {
        std::free(s.pixels);
        s.pixels = static_cast<uint32_t*>(std::malloc(n * 4));
        s.capacity = s.pixels ? n : 0;
    }
    if (s.pixels) std::memcpy(s.pixels, pixels, n * 4);
}

// Most samples changed a lot: a new scene, not the next step of a 30 fps motion.
bool scene_cut(const uint32_t* now, const uint32_t* before, uint64_t n) {
    const uint64_t step = sample_step(n);
    uint64_t samples = 0, changed = 0, sum = 0;
    for (uint64_t i = 0; i < n; i += step) {
        const int d = channel_diff(now[i], before[i]);
        sum += uint64_t(d);
        if (d > kCutSampleDiff) changed++;
        samples++;
    }
    return changed * 4 > 3 * samples && sum > kCutMeanDiff * samples;
}

void set_sw_scale_mode(SDL_Texture* texture) {
    SDL_SetTextureScaleMode(texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

} // namespace

PresentSize sw_present_logical_size(int scale, int num, int den) {
    PresentSize s{};
    s.h = 480 * std::max(1, scale);
    s.w = num > 0 && den > 0 ? num * s.h / den : 640;
    if (s.w <= 0) s.w = 640;
    return s;
}

extern "C" int ensure_sw_sdl_present(void) {
    if (!sdl_window) return -1;
    const int m = std::max(1, int(g_video_scale));
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        const int interval = present_effective_swap_interval();
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
        if (!sdl_renderer) {
            std::fprintf(stderr, "corvane: netplay SW present: SDL_CreateRenderer failed: %s\n",
                         SDL_GetError());
            return -1;
        }
        if (interval != 0) SDL_RenderSetVSync(sdl_renderer, 1);
        const PresentSize logical =
            sw_present_logical_size(m, g_video_aspect_num, g_video_aspect_den);
        g_logical_w = logical.w;
        SDL_RenderSetLogicalSize(sdl_renderer, logical.w, logical.h);
        window_report_id(sdl_window);
    }
    if (!sdl_texture) {
        sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, 640 * m, 512 * m);
        if (!sdl_texture) {
            std::fprintf(stderr, "corvane: netplay SW present: SDL_CreateTexture failed: %s\n",
                         SDL_GetError());
            return -1;
        }
        set_sw_scale_mode(sdl_texture);
    }
    if (!sdl_pixel_buf) {
        sdl_pixel_buf = static_cast<uint32_t*>(std::calloc(size_t(m) * m * 327680u, 4));
        g_staging_pixels = sdl_pixel_buf ? uint64_t(m) * m * 327680u : 0;
        g_staging_scale = sdl_pixel_buf ? m : 0;
        if (!sdl_pixel_buf) {
            std::fprintf(stderr, "corvane: netplay SW present: staging alloc failed\n");
            return -1;
        }
    }
    return 0;
}

extern "C" void psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture,
                                    const SDL_Rect* src, const SDL_Rect* dst) {
    if (!dst) {
        SDL_RenderCopyF(renderer, texture, src, nullptr);
        return;
    }
    const SDL_FRect d{float(dst->x), float(dst->y), float(dst->w), float(dst->h)};
    SDL_RenderCopyF(renderer, texture, src, &d);
}

extern "C" uint64_t smooth_60_sample_hash(const uint32_t* pixels, uint64_t n) {
    uint64_t h = kHashSeed;
    const uint64_t step = sample_step(n);
    for (uint64_t i = 0; i < n; i += step)
        h = (h ^ pixels[i]) * kHashPrime;
    return (h ^ n) * kHashPrime;
}

extern "C" void smooth_60_reset(void) {
    Smooth60State& s = g_smooth_60_state;
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = s.repeat = false;
}

extern "C" void smooth_60_present(uint32_t* pixels, unsigned width, unsigned height, bool enabled) {
    Smooth60State& s = g_smooth_60_state;
    const uint64_t n = uint64_t(width) * height;
    if (!enabled || !pixels || !g_smooth_60fps || n == 0) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const uint64_t h = smooth_60_sample_hash(pixels, n);
    if (!s.valid || s.width != width || s.height != height) {
        store_frame(s, pixels, n);
        s.hash = h;
        s.width = width;
        s.height = height;
        s.valid = s.pixels != nullptr;
        s.repeat = false;
        return;
    }
    if (h == s.hash && std::memcmp(pixels, s.pixels, n * 4) == 0) {
        s.repeat = true;
        return;
    }
    if (!s.repeat || scene_cut(pixels, s.pixels, n)) {
        store_frame(s, pixels, n);
        s.hash = h;
        s.repeat = false;
        return;
    }
    s.repeat = false;
    s.hash = h;
    if (!s.logged) {
        s.logged = true;
        std::printf("corvane: 60 FPS smoothing active (guest timing preserved)\n");
    }
    for (uint64_t i = 0; i < n; i++) {
        const uint32_t old = s.pixels[i];
        s.pixels[i] = pixels[i];
        pixels[i] = half_blend(pixels[i], old);
    }
}

extern "C" void depth24_cutover_step(bool depth24, bool recent, bool long_active) {
    if (!depth24) {
        s_d24_prev_mdec = false;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = true;
        return;
    }
    bool trigger;
    if (!long_active) {
        s_d24_saw_gap = true;
        trigger = recent;
    } else {
        trigger = recent && s_d24_saw_gap;
    }
    if (trigger && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = false;
    }
    s_d24_prev_mdec = recent;
}

extern "C" void depth24_cutover_tick(bool depth24) {
    if (!depth24) {
        depth24_cutover_step(false, false, false);
        return;
    }
    depth24_cutover_step(true, mdec_recently_active(3) != 0, mdec_recently_active(30) != 0);
}

extern "C" int depth24_cutover_pending(void) {
    return s_d24_cutover_blank;
}

extern "C" void depth24_cutover_cancel_blank(void) {
    s_d24_cutover_blank = 0;
}

extern "C" void depth24_cutover_after_load(bool depth24_now) {
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = false;
    s_d24_prev_mdec = depth24_now;
}

extern "C" void depth24_cutover_reset(void) {
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = false;
    s_d24_prev_mdec = false;
}

extern "C" unsigned depth24_first_blank_column(int limit, unsigned width) {
    if (limit > 0 && unsigned(limit) + 8 < width) return unsigned(limit);
    return width - 8;
}

extern "C" void depth24_fix_trailing_margin(uint32_t* pixels, unsigned width, unsigned height,
                                            unsigned display_x) {
    if (!pixels || height == 0 || width < 8) return;
    if (s_d24_cutover_blank > 0) {
        s_d24_cutover_blank--;
        std::fill(pixels, pixels + size_t(width) * height, 0xFF000000u);
        return;
    }
    const unsigned c =
        depth24_first_blank_column(gpu_depth24_rgb_limit(int(display_x), int(width)), width);
    for (unsigned y = 0; y < height; y++)
        std::fill(pixels + size_t(y) * width + c, pixels + size_t(y + 1) * width, 0xFF000000u);
}
