#pragma once
// The whole launcher screen, drawn once per frame between ImGui's new-frame and render steps.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

void draw_ui(LauncherModel* model, const LauncherTheme& theme, int window_width, int unused = 0);
