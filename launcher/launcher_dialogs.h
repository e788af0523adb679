#pragma once
// The launcher's confirmation dialogs. Each is a view over one model flag: a model operation
// raises it, the dialog's buttons call the model's accept or cancel operations.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

#include <SDL2/SDL.h>

// How the player brings a skipped launcher back; only ways that really open it are named.
extern const char* const kSkipLauncherWayBack;

/* A popup open while its model flag is set, centred when it appears; width 0 sizes to content.
   Ends the popup itself when the flag has cleared. */
bool begin_flag_modal(const char* name, unsigned char flag, float width = 0);
void draw_bios_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_play_prompt_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_pgo_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_fmv_timing_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_skip_confirm_modal(LauncherModel* model);
void draw_restore_defaults_modal(LauncherModel* model);
// The refusal the model holds, with "Open Mods" when it came from the mods check.
void draw_notice_modal(LauncherModel* model);

// The frame loop shows each event it gives ImGui: Escape becomes the front dialog's Cancel.
void launcher_dialogs_note_event(const SDL_Event& event);
// Forgets an Escape no dialog took, so it cannot close a dialog opened later.
void launcher_dialogs_frame_end();
// Inside a dialog: whether Escape was pressed and this dialog is in front (takes the press).
bool dialog_escape();
