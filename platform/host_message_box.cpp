// The warning box over SDL's own message box.
#include "platform/host_message_box.h"

#include <SDL.h>

extern "C" int host_show_warning_box(const char* title, const char* text) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}
