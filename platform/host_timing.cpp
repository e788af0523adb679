#include "platform/host_timing.h"

#include <cerrno>
#include <ctime>

extern "C" uint64_t psx_host_mono_ms(void) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// A relative sleep on the monotonic clock, resumed after a signal for the time left: each thread
// sleeps on its own, so two sleepers never share (or steal) one timer.
extern "C" void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    timespec left{time_t(us / 1000000u), long(us % 1000000u) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}
