#pragma once
// The launcher's images and asset paths: every image and font is opened through `asset`, and
// the frame loop loads the textures once per run into these globals (a zero name = no image).
#include "setup/launcher_model.h"
#include "launcher/launcher_platform.h"

#include <string>

extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;
extern LauncherTexture g_cart[5];
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

// A relative asset path beside the executable; absolute and drive paths, and the empty path,
// come back as they are (backslashes become '/').
std::string asset(const char* relative_path);
// The same rule with the executable's folder given (SDL's base path in `asset`).
std::string asset_from_base(const char* relative_path, const char* base_path);

void launcher_textures_load(const LauncherModel* model);
void launcher_textures_free();

const char* launcher_backend_name();
