#include "core/interrupt_checks.h"

#include "debug/fatal_halt.h"

// No interrupt check records its clock yet, and no exception is ever entered by the runtime
// (psx_get_in_exception is always 0), so the escape has no frame to return to.
extern "C" int psx_interrupts_checked_at_current_cycle(uint32_t) {
    return 0;
}

extern "C" void psx_exception_longjmp(void) {
    psx_fatal_halt("exception escape outside a runtime-entered exception");
}
