#pragma once
// The host's own keyboard shortcuts, read from the "KeyMap" section of config.ini with built-in
// defaults for every action the file leaves unbound.
#include <SDL.h>

#include "core/host_services.h" // HostKeyAction

#include <cstddef>
#include <cstdint>

// Clears every binding, reads the file (null or unreadable: none), then gives every action left
// without a binding its defaults. Unknown key names are reported on standard error.
int host_keymap_load(const char* path);
// Whether a key event (key code, modifier state) fires the action: one of its bindings has this
// key and exactly the same Shift/Ctrl/Alt groups held.
bool host_keymap_match(int action, SDL_Keycode key, uint16_t mods);
// The same against the keyboard's state array (indexed by scan code).
bool host_keymap_down(int action, const uint8_t* keys, uint16_t mods);
// The display text of the action's first binding ("Alt+RETURN", "EQUAL"), cut to the buffer.
const char* host_keymap_label(int action, char* buffer, size_t size);
