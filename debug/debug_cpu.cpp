/*
 * Holds the one CPU pointer the debug layer shares; registering again replaces it.
 */
#include "debug/debug_cpu.h"

extern "C" {

CPUState* debug_cpu_ptr = nullptr;

void debug_server_set_cpu(CPUState* cpu) {
    debug_cpu_ptr = cpu;
}

} // extern "C"
