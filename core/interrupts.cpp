#include "core/interrupts.h"

extern "C" {

uint32_t i_stat = 0;
uint32_t i_mask = 0;

// Exception entry does not exist yet, so the CPU is never inside a handler.
int psx_get_in_exception(void) {
    return 0;
}

} // extern "C"
