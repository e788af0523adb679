#include "frontend/mod_setters.h"

#include "frontend/frontend_state.h"
#include "frontend/widescreen_projection.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The bezel itself is drawn elsewhere; this is the choice it reads.
std::string g_bezel_artwork;
// What the interpolation thread is started with.
int g_interpolation_blend = 0;

// 4:3 to 32:9 with small terms: anything narrower would squash the picture, anything wider has
// no game content to show.
bool aspect_in_bounds(uint32_t num, uint32_t den) {
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4 &&
           num * 9 <= den * 32;
}

// 0 stands for "as fast as the display" or "uncapped"; otherwise 60 to 1000 frames a second.
bool rate_ok(uint32_t fps) {
    return fps == 0 || (fps >= 60 && fps <= 1000);
}

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Created on first use, so a hook may be registered from a static initialiser.
std::vector<void (*)(void)>& frame_hooks() {
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

} // namespace

extern "C" int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr,
                     "corvane: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = static_cast<int32_t>(multiplier);
    g_mod_load_release_frames = static_cast<int32_t>(release_frames);
    return 1;
}

extern "C" int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    const bool paced = divisor >= 1 && divisor <= 1024;
    const bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!paced && !instant) {
        std::fprintf(stderr, "corvane: mod rejected disc speed (divisor %u, instant budget %u)\n",
                     divisor, instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = static_cast<int32_t>(divisor);
    g_mod_disc_instant_rate = paced ? 0 : static_cast<int32_t>(instant_budget);
    return 1;
}

extern "C" int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "corvane: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_artwork = path;
    g_video_renderer = 1; // only the OpenGL presenter draws a bezel
    std::printf("corvane: mod selected bezel artwork %s\n", path);
    std::fflush(stdout);
    return 1;
}

extern "C" const char* psx_mod_bezel_artwork(void) {
    return g_bezel_artwork.c_str();
}

extern "C" void psx_mod_clear_bezel_artwork(void) {
    g_bezel_artwork.clear();
}

extern "C" int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_in_bounds(num, den)) {
        std::fprintf(stderr, "corvane: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = int32_t(num);
    g_video_aspect_den = int32_t(den);
    g_ws_adaptive_view = false;
    std::printf("corvane: mod selected fixed display aspect %u:%u\n", num, den);
    std::fflush(stdout);
    return 1;
}

extern "C" int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
    if (!aspect_in_bounds(num, den)) {
        std::fprintf(stderr, "corvane: mod rejected invalid adaptive display aspect %u:%u\n", num,
                     den);
        return 0;
    }
    g_ws_adaptive_view = true;
    g_ws_adaptive_max_num = int32_t(num);
    g_ws_adaptive_max_den = int32_t(den);
    std::printf("corvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through "
                "%u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, num, den);
    std::fflush(stdout);
    return 1;
}

extern "C" int psx_mod_set_native_vblank_rate(uint32_t fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "corvane: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    if (fps == 0) {
        g_frame_period_ms = 0;
        g_video_vsync = 0;
        say("corvane: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    g_frame_period_ms = 1000.0 / double(fps);
    // At 60 the display's own refresh still paces; faster rates must not wait for it.
    if (fps != 60) g_video_vsync = 0;
    std::printf("corvane: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                g_frame_period_ms);
    std::fflush(stdout);
    return 1;
}

extern "C" int psx_mod_set_frame_interpolation(uint32_t fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "corvane: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_video_renderer = 1; // the interpolation thread is the OpenGL presenter's
    g_video_vsync = 0;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = int32_t(fps);
    if (fps == 0)
        say("corvane: mod selected display-refresh presentation-only interpolation; guest timing "
            "remains stock\n");
    else {
        std::printf("corvane: mod selected presentation-only interpolation at %u FPS; guest timing "
                    "remains stock\n",
                    fps);
        std::fflush(stdout);
    }
    return 1;
}

extern "C" int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
    if (mode > 1) {
        std::fprintf(stderr, "corvane: mod rejected invalid frame-interpolation blend %u\n", mode);
        return 0;
    }
    g_interpolation_blend = int(mode);
    std::printf("corvane: frame-interpolation blend = %s\n",
                mode == 0 ? "linear crossfade" : "motion-adaptive clarity");
    std::fflush(stdout);
    return 1;
}

extern "C" int psx_mod_frame_interpolation_blend(void) {
    return g_interpolation_blend;
}

extern "C" int psx_mod_set_auto_skip_fmv(int on) {
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "corvane: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_auto_skip_fmv = on;
    std::printf("corvane: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    std::fflush(stdout);
    return 1;
}

extern "C" int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
    if (player > 1 || mode > 2) {
        std::fprintf(stderr,
                     "corvane: mod rejected controller-mode override (player %u, mode %u)\n",
                     player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = int32_t(mode);
    return 1;
}

extern "C" int psx_smooth_60fps_set(int on) {
    g_smooth_60fps = on != 0 ? 1 : 0;
    return g_smooth_60fps;
}

extern "C" void psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on != 0 ? 1 : 0;
    g_ws_projection_mode = -1; // recomputed even when nothing else changed
    refresh_widescreen_projection();
}

extern "C" int psx_ws_get_native_wide(void) {
    return g_ws_native_wide;
}

extern "C" void mod_register_frame_hook(void (*fn)(void)) {
    if (fn) frame_hooks().push_back(fn);
}

extern "C" void mod_frame_hooks_run(void) {
    // By index: a hook may register another, which then runs from the next frame on.
    const size_t n = frame_hooks().size();
    for (size_t i = 0; i < n; ++i)
        frame_hooks()[i]();
}

extern "C" void mod_frame_hooks_clear(void) {
    frame_hooks().clear();
}
