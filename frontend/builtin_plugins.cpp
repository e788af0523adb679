// The trusted plugins built into the program. Each registers and reads its settings through the
// plugin C interface, the options of its own mod package, and hands them to the frontend's
// `psx_mod_set_` entry points or the GPU; none keeps state of its own.
#include "frontend/builtin_plugins.h"

#include "core/cpu/gte/gte_side_controls.h"
#include "frontend/frontend_state.h"
#include "frontend/mod_setters.h"
#include "gpu/gpu_captures.h"
#include "gpu/pgxp.h"
#include "mods/mod_plugin_interface.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool option_switch(const char* package, const char* feature, const char* option) {
    char value[16] = {};
    return psx_mod_option_value(package, feature, option, value, sizeof value) &&
           std::strcmp(value, "true") == 0;
}

// A positive decimal number, else the default (no value, trailing characters, zero or less).
uint32_t option_number(const char* package, const char* feature, const char* option,
                       uint32_t fallback) {
    char value[32] = {};
    if (!psx_mod_option_value(package, feature, option, value, sizeof value) || !value[0])
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    if (errno != 0 || *end != 0 || number <= 0 || number > 0xFFFFFFFFll) return fallback;
    return static_cast<uint32_t>(number);
}

void builtin_fast_loading_activate() {
    const char* pkg = "psx.enhancement.fast-loading";
    if (option_switch(pkg, "fast-loading", "uncapped"))
        psx_mod_set_load_acceleration(0, 0);
    else
        psx_mod_set_load_acceleration(option_number(pkg, "fast-loading", "multiplier", 4), 0);
}

void builtin_cd_speed_activate() {
    const char* pkg = "psx.enhancement.cd-speed";
    if (option_switch(pkg, "cd-speed", "instant"))
        psx_mod_set_disc_speed(0, option_number(pkg, "cd-speed", "instant_budget", 32));
    else
        psx_mod_set_disc_speed(option_number(pkg, "cd-speed", "multiplier", 4), 0);
}

void builtin_pgxp_activate() {
    const int cpu_mode = option_switch("psx.enhancement.pgxp", "pgxp", "cpu_mode") ? 1 : 0;
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(1);
    pgxp_set_cpu_mode(cpu_mode);
    // The renderer's set-up after the launch applies the video settings again; without these
    // the plugin's choice would be undone before the game's first frame.
    g_video_geometry_correction = 1;
    g_video_perspective_texturing = 1;
    g_video_pgxp_cpu_mode = cpu_mode;
}

void builtin_bezel_activate() {
    char path[1024] = {};
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        psx_mod_set_bezel_artwork(path);
    else {
        std::printf("corvane: bezel artwork enabled with no image selected\n");
        std::fflush(stdout);
    }
}

// "N:D" with decimal terms; anything else leaves the default.
void option_aspect(const char* package, const char* feature, const char* option, uint32_t* num,
                   uint32_t* den) {
    char value[32] = {};
    if (!psx_mod_option_value(package, feature, option, value, sizeof value)) return;
    unsigned n = 0, d = 0;
    char tail = 0;
    if (std::sscanf(value, "%u:%u%c", &n, &d, &tail) != 2) return;
    *num = n;
    *den = d;
}

void builtin_widescreen_activate() {
    const char* pkg = "psx.enhancement.widescreen";
    uint32_t num = 16, den = 9;
    option_aspect(pkg, "widescreen", "aspect", &num, &den);
    if (option_switch(pkg, "widescreen", "adaptive"))
        psx_mod_set_adaptive_display_aspect(num, den);
    else
        psx_mod_set_fixed_display_aspect(num, den);
}

// -1 when the switch has no value (the frontend's own setting stays), else 0 or 1.
int option_tristate(const char* package, const char* feature, const char* option) {
    char value[16] = {};
    if (!psx_mod_option_value(package, feature, option, value, sizeof value)) return -1;
    return std::strcmp(value, "true") == 0 ? 1 : 0;
}

void builtin_frame_rate_activate() {
    const char* pkg = "psx.enhancement.frame-rate";
    if (option_switch(pkg, "frame-rate", "uncapped"))
        psx_mod_set_native_vblank_rate(0);
    else
        psx_mod_set_native_vblank_rate(option_number(pkg, "frame-rate", "fps", 60));
    const int smooth = option_tristate(pkg, "frame-rate", "smooth_60fps");
    if (smooth >= 0) psx_smooth_60fps_set(smooth);
}

void builtin_frame_interpolation_activate() {
    const char* pkg = "psx.enhancement.frame-interpolation";
    // 0 (the default) interpolates at the display's refresh.
    if (psx_mod_set_frame_interpolation(option_number(pkg, "frame-interpolation", "fps", 0)))
        psx_mod_set_frame_interpolation_blend(
            option_number(pkg, "frame-interpolation", "blend", 0));
}

void builtin_fmv_skip_activate() {
    psx_mod_set_auto_skip_fmv(1);
}

// "hybrid", "analog" or "digital"; another text is passed on as an invalid mode and refused.
void controller_mode(const char* pkg, const char* option, uint32_t player) {
    char value[16] = {};
    if (!psx_mod_option_value(pkg, "controller-mode", option, value, sizeof value)) return;
    const uint32_t mode = std::strcmp(value, "hybrid") == 0    ? 0
                          : std::strcmp(value, "analog") == 0  ? 1
                          : std::strcmp(value, "digital") == 0 ? 2
                                                               : 3;
    psx_mod_set_controller_mode_override(player, mode);
}

void builtin_controller_mode_activate() {
    controller_mode("psx.enhancement.controller-mode", "player1", 0);
    controller_mode("psx.enhancement.controller-mode", "player2", 1);
}

} // namespace

// Each registers its plugins; a second call changes nothing (the first registration stays).
extern "C" int psx_register_builtin_speed_plugins(void) {
    return psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate) &
           psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

extern "C" int psx_register_builtin_pgxp_plugin(void) {
    return psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}

extern "C" int psx_register_builtin_bezel_plugin(void) {
    return psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}

extern "C" int psx_register_builtin_widescreen_plugin(void) {
    return psx_mod_register_activation_plugin("psx.widescreen", builtin_widescreen_activate);
}

extern "C" int psx_register_builtin_presentation_plugins(void) {
    return psx_mod_register_activation_plugin("psx.frame-rate", builtin_frame_rate_activate) &
           psx_mod_register_activation_plugin("psx.frame-interpolation",
                                              builtin_frame_interpolation_activate) &
           psx_mod_register_activation_plugin("psx.fmv-skip", builtin_fmv_skip_activate) &
           psx_mod_register_activation_plugin("psx.controller-mode",
                                              builtin_controller_mode_activate);
}

// Registered before main; the runtime's start refers to the anchor, which keeps this unit in
// every program that can run mods.
static const int g_builtin_plugins_registered =
    psx_register_builtin_speed_plugins() + psx_register_builtin_pgxp_plugin() +
    psx_register_builtin_bezel_plugin() + psx_register_builtin_widescreen_plugin() +
    psx_register_builtin_presentation_plugins();

extern "C" int mod_builtin_plugins_linked(void) {
    return g_builtin_plugins_registered;
}
