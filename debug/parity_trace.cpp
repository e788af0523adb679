#include "debug/parity_trace.h"

// No word can be watched yet.
extern "C" void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
