#include "core/idle_skip.h"

// No pattern is watched yet.
extern "C" void psx_idle_detector_reset(uint64_t cycle) {
    (void)cycle;
}
