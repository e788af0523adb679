// The host layer's clocks over SDL's timers.
#include "platform/host_clock.h"

#include <SDL.h>

extern "C" {

uint32_t host_ticks_ms(void) {
    return SDL_GetTicks();
}

uint64_t host_perf_counter(void) {
    return SDL_GetPerformanceCounter();
}

uint64_t host_perf_frequency(void) {
    return SDL_GetPerformanceFrequency();
}

} // extern "C"
