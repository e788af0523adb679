// The warning box over SDL's own message box, in a process that ends with the program.
#include "platform/host_message_box.h"

#include "platform/warning_box_child.h"

#include <SDL.h>

extern "C" int host_show_warning_box(const char* title, const char* text) {
    if (warning_box_child_begin() != 0) return -1;
    const int rc = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
    warning_box_child_end();
    return rc;
}
