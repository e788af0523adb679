#include "frontend/frame_pacing.h"

#include "trace/latency_ring.h"
#include "frontend/frontend_state.h"
#include "frontend/netplay_hooks.h"
#include "platform/host_sleep.h"
#include "debug/present_stats.h"
#include "frontend/present_backend.h"
#include "frontend/presenter_state.h"
#include "state/netplay.h"
#include "platform/host_clock.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

extern "C" {
FramePacer s_frame_pacer = {0};
}

namespace {

// Periods late after which the pacer gives up catching up (a pause, a modal menu, a debugger).
constexpr uint64_t kRebasePeriods = 12;

uint64_t host_counter() {
    return host_perf_counter();
}
uint64_t host_frequency() {
    return host_perf_frequency();
}
void host_sleep_ms(uint32_t ms) {
    psx_host_sleep_ms(ms);
}

const PacerClock kHostClock = {host_counter, host_frequency, host_sleep_ms};

// A 60 Hz panel: driver vsync can carry the console's 59.94 Hz.
bool panel_near_60(double hz) {
    return hz >= 58.8 && hz <= 61.2;
}

// The conditions under which the driver's vsync paces instead of the wall clock.
bool driver_vsync_paces() {
    return g_frame_period_ms > 0 && g_video_vsync != 0 && !g_present_vsync_disabled &&
           !g_frame_interpolation && !g_netplay_vsync_forced_off && !netplay_session_active() &&
           panel_near_60(g_host_refresh_hz);
}

} // namespace

extern "C" uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                                          uint64_t period_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    const uint64_t ms = std::min(deadline - now, period_ticks) * 1000u / frequency;
    return ms >= 2 ? uint32_t(ms - 1) : 0;
}

extern "C" void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const PacerClock* clock) {
    const uint64_t f = clock->frequency();
    const uint64_t period = uint64_t(period_ms / 1000.0 * double(f));
    uint64_t now = clock->counter();
    const uint64_t deadline = pacer->deadline;
    if (deadline == 0 || now >= deadline + kRebasePeriods * period) {
        pacer->deadline = now + period;
        return;
    }
    if (now < deadline) {
        // Sleep in steps of at most one period, so a deadline moved meanwhile (a state load) is
        // noticed, then spin the last millisecond or two for an exact release.
        while (now < deadline) {
            const uint32_t ms = frame_pacing_sleep_ms(now, deadline, f, period);
            if (ms == 0) break;
            clock->sleep_ms(ms);
            now = clock->counter();
        }
        while (clock->counter() < deadline) {
        }
    }
    pacer->deadline = deadline + period;
}

extern "C" void frame_pacer_wait(FramePacer* pacer, double period_ms) {
    frame_pacer_wait_on(pacer, period_ms, &kHostClock);
}

extern "C" int present_should_wall_pace(void) {
    if (g_frame_period_ms <= 0) return 0;
    if (g_video_vsync == 0 || g_present_vsync_disabled || g_frame_interpolation ||
        g_netplay_vsync_forced_off || netplay_session_active())
        return 1;
    return panel_near_60(g_host_refresh_hz) ? 0 : 1;
}

extern "C" int present_effective_swap_interval(void) {
    return driver_vsync_paces() ? g_video_vsync : 0;
}

extern "C" void apply_present_cadence(void) {
    const int interval = present_effective_swap_interval();
    present_backend().set_swap_interval(interval);
    if (sdl_renderer) SDL_RenderSetVSync(sdl_renderer, interval != 0);
    latency_ring_set_present_mode(interval);
}

extern "C" void present_cadence_text(char* buf, int size) {
    if (!buf || size <= 0) return;
    if (driver_vsync_paces())
        std::snprintf(buf, size_t(size),
                      "corvane: present cadence: driver vsync (%.1f Hz panel, wall-clock pacer "
                      "skipped)\n",
                      g_host_refresh_hz);
    else if (g_frame_period_ms <= 0)
        std::snprintf(buf, size_t(size),
                      "corvane: present cadence: uncapped (no pacer, no vsync)\n");
    else if (g_video_vsync == 0 || g_frame_interpolation || g_netplay_vsync_forced_off)
        std::snprintf(buf, size_t(size),
                      "corvane: present cadence: wall-clock pacer (%.4f ms/frame)\n",
                      g_frame_period_ms);
    else if (g_host_refresh_hz > 0)
        std::snprintf(buf, size_t(size),
                      "corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync "
                      "off on %.0f Hz panel\n",
                      g_frame_period_ms, g_host_refresh_hz);
    else
        std::snprintf(buf, size_t(size),
                      "corvane: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync "
                      "off (host refresh unknown)\n",
                      g_frame_period_ms);
}

extern "C" void log_present_cadence(void) {
    char line[192];
    present_cadence_text(line, int(sizeof line));
    std::fputs(line, stdout);
}
