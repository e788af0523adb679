#include "frontend/frontend_state.h"

#include "frontend/host_services.h"
#include "input/pad_settings.h"

#include <algorithm>

extern "C" {

bool g_headless;
const char* g_active_config_path;
int32_t s_emu_session;

int32_t g_video_renderer;
int32_t g_video_scale;
bool g_video_aa;
int32_t g_video_texfilter;
int32_t g_video_fmv_filter;
int32_t g_video_screen;
int32_t g_video_pgxp_cpu_mode;
int32_t g_video_geometry_correction;
int32_t g_video_perspective_texturing;
float g_video_pgxp_tolerance;
int32_t g_video_aspect_num, g_video_aspect_den;
bool g_ws_adaptive_view;
int32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;
int32_t g_ws_projection_num, g_ws_projection_den;
int32_t g_ws_projection_mode;
int32_t g_ws_native_wide;
int32_t g_video_vsync;
int32_t g_video_win_w;
bool g_video_win_w_explicit;
int32_t g_fullscreen;
int32_t g_logical_w;
double g_frame_period_ms;
int32_t g_low_latency_input;
int32_t g_smooth_60fps;
int32_t g_frame_interpolation, g_frame_interpolation_fps;
int32_t g_audio_freq, g_audio_host_rate;
bool g_audio_spu_hq;
int32_t g_rewind_depth, g_rewind_interval;
int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu;
int32_t g_auto_skip_fmv;
uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id;
int32_t g_fmv_skip_no_xa;
uint32_t g_fmv_skip_end_total, g_fmv_skip_no_xa_hold;
uint32_t g_ws_anchor_addr;
bool g_ws_hud_sprt;

int32_t g_turbo_loads_enabled;
int32_t g_turbo_audio_sink_enabled, g_turbo_audio_sink_config_enabled;
int32_t g_turbo_load_wall_multiplier, g_turbo_load_release_frames;

int32_t g_mod_load_wall_multiplier, g_mod_load_release_frames;
int32_t g_mod_disc_speed_divisor, g_mod_disc_instant_rate;
int32_t g_mod_controller_mode_override[2];

bool s_openbios_allowed;
bool g_ws_engaged;
bool g_gl_fbo_present;
int32_t g_netplay_local_viewport, g_netplay_local_viewport_aspect;
int32_t g_netplay_from_lobby;

} // extern "C"

CorvaneV4::NetplayDiscExpect g_netplay_disc_expect;
std::string s_picker_game_name;
const char* const s_bundled_bios_rel = "bios/corvane_bios.bin";
const char* const s_bundled_bios_legacy_rel = "bios/openbios.bin";

namespace {
int32_t s_host_volume = 100;
} // namespace

void frontend_state_reset() {
    g_headless = false;
    g_active_config_path = nullptr;
    s_emu_session = 0;
    g_video_renderer = 1;
    g_video_scale = 1;
    g_video_aa = true;
    g_video_texfilter = 0;
    g_video_fmv_filter = 0;
    g_video_screen = 0;
    g_video_pgxp_cpu_mode = 0;
    g_video_geometry_correction = 0;
    g_video_perspective_texturing = 0;
    g_video_pgxp_tolerance = 0.5f;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_ws_adaptive_view = false;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    g_ws_projection_num = 4;
    g_ws_projection_den = 3;
    g_ws_projection_mode = -1;
    g_ws_native_wide = 1;
    g_video_vsync = 1;
    g_video_win_w = 0;
    g_video_win_w_explicit = false;
    g_fullscreen = 0;
    g_logical_w = 640;
    g_frame_period_ms = 1000.0 / 59.94;
    g_low_latency_input = 1;
    g_smooth_60fps = 0;
    g_frame_interpolation = 0;
    g_frame_interpolation_fps = 0;
    g_audio_freq = 44100;
    g_audio_host_rate = 44100;
    g_audio_spu_hq = false;
    g_rewind_depth = 50;
    g_rewind_interval = 15;
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_auto_skip_fmv = 0;
    g_fmv_skip_total_table = 0;
    g_fmv_skip_movie_id = 0;
    g_fmv_skip_no_xa = 0;
    g_fmv_skip_end_total = 3;
    g_fmv_skip_no_xa_hold = 4;
    g_ws_anchor_addr = 0;
    g_ws_hud_sprt = false;
    pad_settings_reset();
    g_turbo_loads_enabled = 0;
    g_turbo_audio_sink_enabled = 0;
    g_turbo_audio_sink_config_enabled = 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    g_mod_controller_mode_override[0] = -1;
    g_mod_controller_mode_override[1] = -1;
    s_openbios_allowed = true;
    g_ws_engaged = false;
    g_gl_fbo_present = false;
    g_netplay_local_viewport = 0;
    g_netplay_local_viewport_aspect = 0;
    g_netplay_from_lobby = 0;
    g_netplay_disc_expect = CorvaneV4::NetplayDiscExpect{};
    s_picker_game_name = "Corvane";
    s_host_volume = 100;
}

namespace {
// The initial values are the reset's, so that one list states them.
const bool s_initialised = (frontend_state_reset(), true);
// The layers below the program reach it through the host table; wherever the frontend's state is
// part of a program, so are the services they ask of it.
const bool s_host_services_installed = (psx_host_services_install(frontend_host_services()), true);
} // namespace

// The audio output applies the volume when it exists; until then it is only kept.
extern "C" void host_volume_set(int32_t volume) {
    s_host_volume = std::clamp(volume, 0, 100);
}

extern "C" int32_t host_volume_get(void) {
    return s_host_volume;
}
