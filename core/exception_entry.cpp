#include "core/exception_entry.h"

// No interrupt is delivered yet and no exception is ever entered, so every check point and
// every escape finds nothing to do.
extern "C" {

void psx_check_interrupts(CPUState*) {}
void psx_check_interrupts_at(CPUState*, uint32_t) {}
void psx_rfe_mark_escape(void) {}
void psx_rfe_escape_check(CPUState*) {}
void psx_restore_state_escape(void) {}

} // extern "C"
