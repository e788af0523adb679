#include "core/idle_skip.h"

extern "C" {
int32_t g_idle_skip_enabled = -1;
}

// No pattern is watched yet.
extern "C" void psx_idle_detector_reset(uint64_t cycle) {
    (void)cycle;
}

// The detector is not built yet: idle skip stays off and notes are dropped.
extern "C" int psx_idle_skip_is_enabled(void) {
    return 0;
}
extern "C" void psx_idle_note_check(CPUState*, uint32_t) {}
