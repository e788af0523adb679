#pragma once
// The in-game settings overlay of the windowed session: its key (SettingsMenu, F1 by default)
// opens it over the game, guest time stands still while it is open, the arrow keys, Return and
// Escape drive it, and every presented frame is built on the CPU with the overlay painted on it
// for either presenter. Main thread only.
#include <SDL.h>

#include <cstdint>

// Opens the overlay (made on first use) or closes it.
void settings_overlay_toggle();
bool settings_overlay_is_open();
// One key-down while the overlay is open (auto-repeats included).
void settings_overlay_key(SDL_Keycode key, bool repeat, uint16_t mod);
// While the overlay is open: events, the frozen picture with the overlay, every 8 ms.
void settings_overlay_run_modal();
// Closes and frees the overlay with the window it showed in (a later toggle makes a new one).
void settings_overlay_release();
// Paints the open overlay over a presented frame of w x h 0xAARRGGBB pixels.
void settings_overlay_draw(uint32_t* pixels, int w, int h);
