#include "frontend/mods_commit.h"

#include "frontend/command_line.h"
#include "frontend/frontend_state.h"
#include "frontend/mod_setters.h"
#include "frontend/user_settings_apply.h"
#include "gpu/widescreen.h"
#include "mods/mod_runtime_session.h"
#include "state/netplay.h"

#include <cstdio>
#include <string>

namespace {

void reset_mod_choices() {
    g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_loads_enabled = 0;
    psx_mod_clear_bezel_artwork();
}

} // namespace

void apply_mod_load_acceleration() {
    if (g_mod_load_wall_multiplier < 0) return;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier >= 2 ? 1 : 0;
    if (g_mod_load_wall_multiplier == 0)
        std::printf("corvane: mod selected uncapped load acceleration (%d release frames)\n",
                    g_turbo_load_release_frames);
    else
        std::printf("corvane: mod selected %dx load acceleration (%d release frames)\n",
                    g_turbo_load_wall_multiplier, g_turbo_load_release_frames);
}

// Showing only the local half of a split screen widens that half to the chosen aspect.
void apply_netplay_local_viewport_aspect(bool netplay_enabled) {
    const int aspect = g_netplay_local_viewport_aspect;
    if (!netplay_enabled || g_netplay_local_viewport != 1 || aspect < 1 || aspect > 3) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    if (aspect == 2) {
        psx_mod_set_fixed_display_aspect(21, 9);
        return;
    }
    psx_mod_set_fixed_display_aspect(16, 9);
    if (aspect == 3) psx_mod_set_adaptive_display_aspect(21, 9);
}

bool commit_mods_for_launch(const PsxNetplayConfig& netplay, SessionValues& session) {
    std::string error;
    if (netplay.enabled) {
        if (!CorvaneV4::mod_runtime_clear_for_netplay(error)) {
            std::fprintf(stderr, "corvane: cannot clear mods for netplay: %s\n", error.c_str());
            return false;
        }
    } else {
        const std::string disc = session.disc_path ? session.disc_path->string() : std::string();
        if (!CorvaneV4::mod_runtime_commit(disc, error)) {
            std::fprintf(stderr, "corvane: cannot launch with selected mods: %s\n", error.c_str());
            return false;
        }
    }
    reset_mod_choices();
    mod_runtime_activate_plugins();
    apply_netplay_local_viewport_aspect(netplay.enabled != 0);
    for (int p = 0; p < 2; ++p)
        if (g_mod_controller_mode_override[p] >= 0)
            session.pad_mode[p] = g_mod_controller_mode_override[p];
    apply_mod_load_acceleration();
    text_xlate_set_language(session.language.c_str());
    return true;
}

void reapply_command_line(const StartupOptions& options, const std::filesystem::path& base,
                          SessionValues& session) {
    if (options.renderer >= 0) g_video_renderer = options.renderer;
    if (options.window_title) session.window_title = *options.window_title;
    if (options.memcard_dir) apply_memcard_dir_option(*options.memcard_dir, base, session, false);
}
