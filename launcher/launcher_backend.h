#pragma once
/* The launcher's frame loop: runs until the model's exit_request leaves kLauncherRunning and
 * returns it (play, closed or relaunch). */
#include "setup/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "setup/launcher_theme.h"

#ifdef __cplusplus
extern "C" {
#endif

LauncherResult launcher_backend_run(LauncherPlatform* window, LauncherModel* model,
                                    const LauncherTheme* theme);

#ifdef __cplusplus
}

/* One frame of a running ImGui context: the back ends' new frame, draw_ui, render, clear to
 * the theme's background and draw (no present). */
void launcher_frame_draw(LauncherPlatform* window, LauncherModel* model, const LauncherTheme& theme,
                         bool force_scale);
/* Whether the gamepad of that SDL instance id was connected at the last frame's poll. */
bool launcher_pad_connected(int instance_id);
/* The fonts and style of the theme into the current context. */
void launcher_fonts_and_style(const LauncherTheme& theme);
#endif
