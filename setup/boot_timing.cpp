#include "setup/setup_host.h"
#include "config/env_switch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The older name is read only while the newer one is unset or empty.
bool timing_on() {
    return psx_switch_truth(psx_env_live("PSX_LAUNCHER_BOOT_TIMING"),
                            psx_switch_truth(psx_env_live("ZOR_BOOT_TIMING"), 0)) != 0;
}

} // namespace

extern "C" void launcher_boot_timing_mark(const char* label) {
    using clock = std::chrono::steady_clock;
    static const bool on = timing_on();
    if (!on) return;
    static clock::time_point first;
    static clock::time_point previous;
    static bool started = false;
    const clock::time_point now = clock::now();
    if (!started) {
        first = previous = now;
        started = true;
    }
    const auto ms = [](clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::fprintf(stderr, "[boot] +%.1f ms (%.1f ms total) %s\n", ms(now - previous),
                 ms(now - first), label ? label : "");
    previous = now;
}
