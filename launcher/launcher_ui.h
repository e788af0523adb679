#pragma once
// The whole launcher screen, drawn once per frame between ImGui's new-frame and render steps.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

// From this window width (logical pixels) the dashboard has two columns.
constexpr int kDashboardTwoColumnWidth = 820;
constexpr float kDashboardLeftWidth = 400.0f;

// Set while the game panel should fill its column's height, and while the save panel should
// fill what the right column has left; the panels read them.
extern bool g_game_fill_h;
extern bool g_save_fill_h;

void draw_ui(LauncherModel* model, const LauncherTheme& theme, int window_width, int unused = 0);
