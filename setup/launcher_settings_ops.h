/*
 * Gives the settings panels one C interface to the model: void operations change a setting, and
 * functions on a const model report it as text or as an int. An operation returns nothing, so a
 * row calls it and then asks the matching label, or reads the model, to learn what was chosen. The
 * name lookups at the end take an index instead of a model, so they depend on no setting. The
 * extern block keeps the names unmangled, which lets C and C++ screens link to the same functions.
 */
#pragma once
/* The settings panels' choice rows: each row advances, toggles or adjusts one setting of the
 * model's working copy through one of these, and shows the matching label. The value sets, the
 * configuration's offer switches and the couplings between settings are kept here. Labels with
 * a number live in one buffer per label operation, valid until its next call. */
#include "setup/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

void launcher_model_cycle_scale(LauncherModel* model);
/* A number label shares one buffer with later calls of the same function, so to show a value
   before and after a cycle, copy the first text before asking again. Labels from different
   functions can be held side by side. */
const char* launcher_model_scale_label(const LauncherModel* model);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
/* Takes the aspect as an argument instead of using the current one, so a caller can test a
   candidate without selecting it first. */
int launcher_model_aspect_offered(const LauncherModel* model, int aspect);
void launcher_model_cycle_aspect(LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
/* The step is signed and picked by the caller, so one function serves both directions. */
void launcher_model_ws_cells_delta(LauncherModel* model, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
void launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
/* No label function is declared for the volume, so its row has to format the value from the model. */
void launcher_model_volume_delta(LauncherModel* model, int delta);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
const char* launcher_model_renderer_label(const LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
/* Takes free text from the caller rather than stepping through a fixed set; clearing is a separate
   operation. */
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
void launcher_model_toggle_geometry_correction(LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
int launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
void launcher_model_cycle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
void launcher_model_toggle_skip_fmv(LauncherModel* model);
void launcher_model_toggle_turbo_loads(LauncherModel* model);
void launcher_model_cycle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
/* A second way to change fullscreen besides the cycle; both share one label, so refresh it after
   either. */
void launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);

/* Name tables the screens share; "?" out of range. */
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);
const char* launcher_view_name(int index);

#ifdef __cplusplus
}
#endif
