#pragma once
// The contents of the settings view's display and audio panels, and the controller view.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);
// label_column 0: the control follows the label after the theme's gap.
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float label_column);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);

// Dashboard pieces the controller view shares.
void draw_source_selectables(LauncherModel* model, int player);
void draw_tpak_tile(LauncherModel* model, const LauncherTheme& theme, int player);

// A label in the muted colour aligned to the frame padding, the control following on the row.
void settings_row_label(const char* label, const LauncherTheme& theme);
// Continues the line at x (cursor units of the window): inside a table cell SameLine's own
// offset counts from the table's first column, not from the cell.
void same_line_at(float x);
