#pragma once
/* The launcher's entry for the host programme: one launcher run in its own window. */
#include "setup/launcher_c_api.h"
#include "setup/launcher_relaunch.h" /* the run records what to relaunch into there */
#include "setup/launcher_result.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A LauncherResult other than kLauncherRunning: play and relaunch write the settings and the
 * media path back, closed and no window write nothing. */
int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCConfig* config, void* reserved,
                               const char* initial_media_path, char* out_media_path,
                               size_t out_media_path_size);
/* Non-zero: closing the launcher window leaves SDL running for the host. */
void recomp_launcher_set_preserve_sdl(int preserve);

#ifdef __cplusplus
}
#endif
