#include "frontend/message_box.h"

#include "frontend/frontend_state.h"
#include "platform/host_message_box.h"
#include "platform/process_env.h"

#include <cstdio>
#include <cstdlib>

bool message_box_display_available() {
    const char* x11 = platform::env_read("DISPLAY");
    const char* wayland = platform::env_read("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

void show_startup_box(const char* caption, const char* text) {
    if (g_headless || !message_box_display_available()) return;
    host_show_warning_box(caption, text);
}

void show_startup_problem(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    show_startup_box(caption, text);
}
