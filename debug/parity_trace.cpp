#include "debug/parity_trace.h"

// No word can be watched yet.
extern "C" void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}

// The trace cannot be armed yet, so nothing is ever recorded.
extern "C" int parity_trace_is_armed(void) {
    return 0;
}
extern "C" void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ParityReadFn,
                                    CPUState*) {}
