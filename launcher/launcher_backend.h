#pragma once
/* The launcher's frame loop: runs until the model's exit_request is set and returns it
 * (1 play, 2 close, 3 relaunch). */
#include "setup/launcher_model.h"
#include "setup/launcher_platform.h"
#include "setup/launcher_theme.h"

#ifdef __cplusplus
extern "C" {
#endif

int launcher_backend_run(LauncherPlatform* window, LauncherModel* model,
                         const LauncherTheme* theme);

#ifdef __cplusplus
}
#endif
