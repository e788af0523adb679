#include "platform/host_sleep.h"

#include "platform/host_timing.h"

extern "C" void psx_host_sleep_ms(unsigned ms) {
    if (ms == 0) return;
    if (ms > 1000000u) ms = 1000000u;
    psx_host_sleep_micros(ms * 1000u);
}
