#pragma once
// The ImGui renderer's two lists, shared by its single- and two-pane layouts.
#include "launcher/runtime_ui.h"
#include "setup/launcher_theme.h"

// One selectable per section; hovering selects it, a click selects it and, with enter, shows
// its items.
void draw_sections(RecompRuntimeUi* ui, const LauncherTheme& th, bool enter);
// The selected section's items: label, value, description, steppers and the text field.
void draw_items(RecompRuntimeUi* ui, const LauncherTheme& th, bool touch);
