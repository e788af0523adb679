#pragma once
// The card panel's file actions: Browse and New, and the "More" menu of import, export,
// format and folder move, each served by the desktop dialog or the launcher's own browser; the
// question before a card file is replaced, and the outcome line under the cards.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

void draw_card_file_buttons(LauncherModel* model, const LauncherTheme& theme, int slot);
void draw_card_status(const LauncherTheme& theme);
// Whether an outcome line is to be drawn under the cards.
bool card_status_shown();
void draw_card_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
