// The host layer's clocks, read from the system so that a run without a window never loads SDL
// for them. The monotonic raw clock is the one SDL's own counters read on Linux.
#include "platform/host_clock.h"

#include <time.h>

namespace {

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The origin of host_ticks_ms: its first reading, as SDL counts from its first.
uint64_t ticks_origin_ns() {
    static const uint64_t origin = monotonic_ns();
    return origin;
}

} // namespace

extern "C" {

uint32_t host_ticks_ms(void) {
    return uint32_t((monotonic_ns() - ticks_origin_ns()) / 1000000u);
}

uint64_t host_perf_counter(void) {
    return monotonic_ns();
}

uint64_t host_perf_frequency(void) {
    return 1000000000u;
}

} // extern "C"
