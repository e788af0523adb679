#pragma once
// The launcher's footer: the view's left-hand control and the PLAY button, with the rules that
// decide whether PLAY may be pressed, what its tooltip says and what pressing it does.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

#include <SDL2/SDL.h>

#include <string>

// PLAY's size; it sits at the right end of the footer row.
constexpr float kPlayWidth = 210.0f;
constexpr float kPlayHeight = 46.0f;

// Whether PLAY is pressable: the media is ready, or a BIOS needs a decision first.
bool launcher_play_enabled(const LauncherModel* model);
// Why PLAY is disabled, for its tooltip.
std::string launcher_play_disabled_reason(const LauncherModel* model);
// PLAY pressed while enabled: the BIOS prompt, the mod commit, or play.
void launcher_press_play(LauncherModel* model);

void draw_footer(LauncherModel* model, const LauncherTheme& theme);
// The frame loop shows the footer each event: a pad's face-right or Start button, or
// Backspace, moves focus to the footer's next button (NETPLAY when shown, else PLAY).
void launcher_footer_note_event(const SDL_Event& event);
