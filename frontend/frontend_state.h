#pragma once
/* Process-wide frontend state: the session's presentation, audio, rewind, hotkey, movie-skip,
 * load-acceleration and pad values, laid down by the project file, the player's settings,
 * the environment, the launcher and the mods, in that order, during start-up. */
#include "input/pad_settings.h" // the pad values start-up lays down
#include "media/disc/disc_identity.h"

#include <stdint.h>
#include <string>

extern "C" {

extern bool g_headless; /* no window, no audio device, no message boxes */
extern const char* g_active_config_path;
extern int32_t s_emu_session;

extern int32_t g_video_renderer; /* 0 software, 1 OpenGL, 2 Vulkan */
extern int32_t g_video_scale;
extern bool g_video_aa;
extern int32_t g_video_texfilter;
extern int32_t g_video_fmv_filter;
extern int32_t g_video_screen;
extern int32_t g_video_pgxp_cpu_mode;
extern int32_t g_video_geometry_correction;
extern int32_t g_video_perspective_texturing;
extern float g_video_pgxp_tolerance;
extern int32_t g_video_aspect_num, g_video_aspect_den;
extern bool g_ws_adaptive_view; /* the aspect follows the window's shape */
extern int32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern int32_t g_ws_projection_num, g_ws_projection_den;
extern int32_t g_ws_projection_mode;
extern int32_t g_ws_native_wide;
extern int32_t g_video_vsync; /* negative adaptive, 0 immediate, positive on */
extern int32_t g_video_win_w;
extern bool g_video_win_w_explicit;
extern int32_t g_fullscreen;
extern int32_t g_logical_w;
extern double g_frame_period_ms;
extern int32_t g_low_latency_input;
extern int32_t g_smooth_60fps;
extern int32_t g_frame_interpolation, g_frame_interpolation_fps;
extern int32_t g_audio_freq, g_audio_host_rate;
extern bool g_audio_spu_hq;
extern int32_t g_rewind_depth, g_rewind_interval;
extern int32_t g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu;
extern int32_t g_auto_skip_fmv;
extern uint32_t g_fmv_skip_total_table, g_fmv_skip_movie_id;
extern int32_t g_fmv_skip_no_xa;
extern uint32_t g_fmv_skip_end_total, g_fmv_skip_no_xa_hold;
extern uint32_t g_ws_anchor_addr;
extern bool g_ws_hud_sprt;

/* Load acceleration: what the project opted into, and what is in force. */
extern int32_t g_turbo_loads_enabled;
extern int32_t g_turbo_audio_sink_enabled, g_turbo_audio_sink_config_enabled;
extern int32_t g_turbo_load_wall_multiplier, g_turbo_load_release_frames;

/* Values mods and built-in plugins choose through their setters; -1 means none chose. */
extern int32_t g_mod_load_wall_multiplier, g_mod_load_release_frames;
extern int32_t g_mod_disc_speed_divisor, g_mod_disc_instant_rate;
extern int32_t g_mod_controller_mode_override[2];

extern bool s_openbios_allowed;
extern bool g_ws_engaged;     /* the display aspect is not 4:3 (widescreen waits for the game) */
extern bool g_gl_fbo_present; /* the OpenGL presenter takes the CPU staging path */
extern int32_t g_netplay_local_viewport, g_netplay_local_viewport_aspect;
extern int32_t g_netplay_from_lobby;

/* Host volume, 0..100. */
void host_volume_set(int32_t volume);
int32_t host_volume_get(void);

} // extern "C"

/* The netplay disc requirements of the project. */
extern CorvaneV4::NetplayDiscExpect g_netplay_disc_expect;

/* Game name in picker captions; the project's name replaces it. */
extern std::string s_picker_game_name;
/* The BIOS image that ships with the program, relative to its folder. */
extern const char* const s_bundled_bios_rel;
// The name earlier versions shipped the bundled image under: still taken when it is the
// bundled image and the new name is absent (a copy updated by its program alone).
extern const char* const s_bundled_bios_legacy_rel;

/* Puts every value above back to its initial value (tests and a fresh start). */
void frontend_state_reset();
