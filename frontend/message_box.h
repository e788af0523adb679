#pragma once
// A start-up problem shown to the player.

// Writes "caption: text" to standard error and, in a session with a window and a display to
// show it on, also shows a warning box. A headless run, or one without a display, never waits
// for a click.
void show_startup_problem(const char* caption, const char* text);
// Whether a message box could be shown at all (a display is named in the environment).
bool message_box_display_available();
// The box alone, for what standard error has already been told in its own words.
void show_startup_box(const char* caption, const char* text);
