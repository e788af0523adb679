#pragma once
/* The unattended driver of the launcher: ZOR_SCRIPT holds commands separated by ';' and the
 * frame loop runs one per frame, after drawing and before the swap (view, player, capture,
 * size, click, key, wait, shot, the window's geometry, the font's glyphs, a close request,
 * a file made or waited for, a screen waited for, quit). Main thread only. */
#include "setup/launcher_model.h"
#include "launcher/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

void launcher_debug_init(void);
int launcher_debug_active(void);
void launcher_debug_step(LauncherPlatform* window, LauncherModel* model);
/* Saves the bottom-left width x height pixels of the current read buffer as an RGB PNG. */
int launcher_capture_png(const char* path, int width, int height);
void synth_click(LauncherPlatform* window, float x, float y);
void synth_key(int key_code);

#ifdef __cplusplus
}
#endif
