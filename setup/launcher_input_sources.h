#pragma once
/* Where each player's input comes from (nothing, keyboard, keyboard and mouse, a gamepad), the
 * pad modes, mouse and motion settings, the skip-launcher confirmation, and the capture states
 * the frame loop feeds with key and pad events: key or pad capture of one button, the map-all
 * walk over the pad, assist shortcuts, hotkeys and camera bindings. At most one of key/pad,
 * hotkey and camera capture is active. */
#include "setup/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kLmSourceNone = 0, kLmSourceKeyboard = 1, kLmSourceGamepad = 2 };

/* The pad's 24 button names in index order, and the map-all order over them. */
extern const char* const kPsxPadButtons[24];
extern const int kPsxGamepadBindOrder[24];

void launcher_model_set_source(LauncherModel* model, int player, int type, int instance_id,
                               const char* name, const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int player);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int mouse_button, int pad_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);

void launcher_model_begin_capture(LauncherModel* model, int button);
void launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int button);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int shortcut, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int key_code);
void launcher_model_set_captured_pad(LauncherModel* model, int pad_code);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int hotkey);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int index);
void launcher_model_cancel_camera_capture(LauncherModel* model);

#ifdef __cplusplus
}
#endif
