#pragma once
// The first-run setup dialog (build tools, then BIOS and disc) and the progress dialog of the
// model's setup jobs. What may be done and when is the model's; these only show and call it.
#include "setup/launcher_model.h"
#include "setup/launcher_theme.h"

#include <string>

enum SetupFamily { kFamilyOther, kFamilyPlayStation, kFamilyGba, kFamilySnes };

// The console family by the platform name (case-insensitive; empty or null: other).
SetupFamily setup_platform_family(const char* platform_name);
// The media step's title and its explanation under it.
std::string setup_media_title(const LauncherModel* model);
std::string setup_media_intro(const LauncherModel* model);
// Why the finish button is disabled; empty for no tooltip.
std::string setup_finish_tooltip(const LauncherModel* model);
// The warning for a PlayStation disc picked by its track image; empty when none applies.
std::string setup_track_image_warning(const LauncherModel* model);
// Whether the progress dialog draws a status text as a warning.
bool setup_status_is_warning(const char* status);

// True for an http or https address with a host and nothing that a shell or a browser's
// command line could take for a separate argument.
bool setup_url_is_web_address(const char* url);
// Where accepted link requests go; null means the system browser. Tests record them.
extern void (*g_setup_open_url)(const char* url);
// A text link to a web page, with the address as its tooltip.
void setup_url_link(const char* label, const char* url);

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
