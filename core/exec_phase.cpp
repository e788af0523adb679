#include "core/exec_phase.h"

#include "core/relaxed_atomic.h"

extern "C" {
uint32_t g_exec_phase = 0;
}

extern "C" uint32_t psx_exec_phase(void) {
    return PSX_RELAXED_LOAD(&g_exec_phase);
}
