#include "frontend/host_sleep.h"

#include <chrono>
#include <thread>

extern "C" void psx_host_sleep_ms(unsigned ms) {
    if (ms == 0) return;
    if (ms > 1000000u) ms = 1000000u;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
