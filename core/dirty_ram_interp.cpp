#include "core/dirty_ram_interp.h"

#include "core/relaxed_atomic.h"

extern "C" {

uint32_t g_exec_phase = 0;

uint32_t psx_exec_phase(void) {
    return PSX_RELAXED_LOAD(&g_exec_phase);
}

// Neither the overlay loader nor the interpreter can run RAM code yet.
int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) {
    return 0;
}

// The interpreter keeps no pending state yet.
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}

} // extern "C"
