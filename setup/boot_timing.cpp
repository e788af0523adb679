#include "setup/setup_host.h"

#include "platform/process_env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

bool switch_on(const char* name) {
    const char* v = platform::env_read(name);
    return v && v[0] && v[0] != '0';
}

} // namespace

extern "C" void launcher_boot_timing_mark(const char* label) {
    using clock = std::chrono::steady_clock;
    static const bool on = switch_on("PSX_LAUNCHER_BOOT_TIMING") || switch_on("ZOR_BOOT_TIMING");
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
