#pragma once
// The decisions the settings, dashboard and controller panels draw from, kept apart from the
// drawing so that one rule serves the panel, the window layout around it and the tests: grid
// sizes, what a memory card is known to hold, which hotkeys and audio rows show, the gamepads a
// player may choose, why a button is disabled and what a running capture asks for.
#include "setup/launcher_input.h"
#include "setup/launcher_model.h"

#include <string>
#include <vector>

// Columns of a grid of cards: as many cards at least `min_card` wide as fit, at most `count`.
struct CardGrid {
    int columns = 1;
    float card_width = 0;
};
CardGrid launcher_player_card_grid(float avail_w, float gap, int players);
CardGrid launcher_memcard_grid(float avail_w, float gap, int slots);

// Blocks in use among the card's 15, or -1 when nobody has read the card (a card just made
// by "New" holds none).
int launcher_memcard_blocks(const LauncherModel* model, int slot);
// "%d / 15", or "? / 15" for a card whose usage is unknown.
std::string launcher_memcard_usage_text(int blocks);
// The verdict line of a console without disc checks: "%s verified", "%s not recognized" or
// "No %s loaded" with the media noun; *good says whether it is drawn as a good state.
std::string launcher_media_verdict_text(const LauncherModel* model, bool* good);

// The hotkeys the hotkeys panel shows (one bit per hotkey) and its table's column count.
int launcher_hotkey_shown_mask(const LauncherModel* model);
int launcher_hotkey_columns(float avail_w);

// Whether the video and audio panels grow to their content (the settings columns follow).
bool launcher_video_panel_grows(const LauncherModel* model);
bool launcher_audio_panel_grows(const LauncherModel* model);
// The audio panel's row labels in drawing order.
std::vector<const char*> launcher_audio_rows(const LauncherModel* model);

// Why a button cannot act, or null while it can.
const char* launcher_pgo_disabled_reason(const LauncherModel* model);
// "Use Corvane BIOS": disabled without a retail BIOS path; its tooltip either way.
bool launcher_use_openbios_enabled(const LauncherModel* model);
const char* launcher_use_openbios_tooltip(const LauncherModel* model);
// FMV filtering is fixed to "Nearest" while antialiasing is offered and off.
bool launcher_fmv_filter_forced_nearest(const LauncherModel* model);
// Rename and Delete of a gamepad profile need a gamepad source with a GUID.
bool launcher_pad_profile_editable(const LauncherModel* model, int player);

// One entry of a player's input-source list of gamepads.
struct PadCandidate {
    std::string guid;
    std::string name;
    int instance_id = 0;
    bool connected = false;
    bool selected = false;
    bool disabled = false; // another visible player has it
};
std::vector<PadCandidate> launcher_pad_candidates(const LauncherModel* model, int player,
                                                  const LauncherPadInfo* pads, int pad_count);
// "%s", or "%s (disconnected)", at most 95 characters.
std::string launcher_pad_candidate_text(const PadCandidate& candidate);

// The PSX binding grid: 8 rows of 3 buttons in the map-all order.
int launcher_psx_pad_grid_button(int row, int column);
// The line under the PSX grid while a pad capture runs; empty otherwise.
std::string launcher_psx_capture_prompt(const LauncherModel* model);

bool launcher_profile_is(const LauncherModel* model, const char* system);
