#pragma once
// The savestate menu's input: the hotkey that opens it, the modal loop that runs while it is
// open (guest time stands still), and the submit that saves or loads the selected slot.
#include <SDL.h>

#include <stdint.h>

struct SavestateMenuInput {
    bool open = false;
    int slot = 0;
    SDL_Keycode open_key = 0;           // the key that opened it, ignored until released
    bool ignore_toggle_release = false; // the pad chord that opened it, until released
    bool pad_load = false, pad_save = false, pad_cancel = false, pad_toggle = false;
    int held_dir = 0;
    uint32_t last_step_ms = 0;
    bool hotkey_was = false; // the pad hotkey's edge outside the menu
};
extern SavestateMenuInput g_savestate_menu;

// Closed, slot 0 (tests, a new session).
void savestate_menu_input_reset();
// Opens the menu (remembering the key, 0 from the pad) or closes it with its toast.
void savestate_menu_toggle(SDL_Keycode key);
// Saves to (save) or loads from the selected slot, then closes the menu; an empty slot is
// refused with a toast and the menu stays open.
void savestate_menu_submit(bool save);
// One key-down inside the menu (auto-repeats already dropped by the caller).
void savestate_menu_key(SDL_Keycode key, uint16_t mod);
// A key-up, wherever it was read: the release of the key that opened the menu lets that key
// close it again. A quick tap's release is usually read by the frame's own event pass, before
// the menu's loop runs.
void savestate_menu_key_up(SDL_Keycode key);
// One pass of the pad: direction (-1, 0, +1) and the newly seen buttons; steps the selection
// at once on a new direction and every 160 ms while it is held.
void savestate_menu_pad(int dir, bool load, bool save, bool cancel, bool toggle, uint32_t now_ms);
// While the menu is open: events, pad, the frozen picture with the menu, every 8 ms; then the
// input guard.
void savestate_menu_run_modal();
// The pad hotkeys of a frame outside the menu (the chord opens or closes it).
void savestate_menu_pad_hotkey();
