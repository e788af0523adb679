// The keyboard and mouse over SDL: its key state array, mouse state and key names.
#include "platform/host_keys.h"

#include <SDL.h>

static_assert(int(kHostScancodeCount) == int(SDL_NUM_SCANCODES));
static_assert(int(kHostModShift) == int(KMOD_SHIFT) && int(kHostModCtrl) == int(KMOD_CTRL) &&
              int(kHostModAlt) == int(KMOD_ALT));

extern "C" {

const uint8_t* host_keyboard_state(void) {
    return SDL_GetKeyboardState(nullptr);
}

uint32_t host_mouse_buttons(void) {
    return SDL_GetMouseState(nullptr, nullptr);
}

const char* host_scancode_name(int32_t scancode) {
    return SDL_GetScancodeName(SDL_Scancode(scancode));
}

int32_t host_scancode_from_name(const char* name) {
    return int32_t(SDL_GetScancodeFromName(name)); // SDL_SCANCODE_UNKNOWN is 0
}

const char* host_keycode_name(int32_t keycode) {
    return SDL_GetKeyName(SDL_Keycode(keycode));
}

} // extern "C"
