#include "frontend/window_report.h"

#include "debug/freeze_heartbeat.h"

#include <SDL.h>
#include <SDL_syswm.h>

uint64_t window_x11_id(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return uint64_t(info.info.x11.window);
}

void window_report_id(SDL_Window* window) {
    freeze_heartbeat_set_window(window_x11_id(window));
}
