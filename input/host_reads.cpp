#include "input/host_reads.h"

#include <SDL.h>

namespace {

const uint8_t* sdl_keyboard_state() {
    return SDL_GetKeyboardState(nullptr);
}
uint32_t sdl_mouse_buttons() {
    return SDL_GetMouseState(nullptr, nullptr);
}
uint32_t sdl_ticks_ms() {
    return SDL_GetTicks();
}

constexpr HostInputReads kSdlReads = {sdl_keyboard_state, sdl_mouse_buttons, sdl_ticks_ms};
const HostInputReads* s_reads = &kSdlReads;

} // namespace

void host_input_set_reads(const HostInputReads* reads) {
    s_reads = reads ? reads : &kSdlReads;
}

const HostInputReads& host_input_reads() {
    return *s_reads;
}
