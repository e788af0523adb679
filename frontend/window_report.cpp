#include "frontend/window_report.h"

#include "debug/freeze_heartbeat.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

uint64_t window_x11_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return uint64_t(info.info.x11.window);
}

void window_report_id(SDL_Window* window) {
    const uint64_t id = window_x11_id(window);
    freeze_heartbeat_set_window(id);
    // Also said on standard output, for a player's own scripts and the tests that read it there.
    if (id != 0) std::printf("corvane: window 0x%llx\n", static_cast<unsigned long long>(id));
}
