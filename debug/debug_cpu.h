#pragma once
/* The CPU record registered with the debug layer at start-up. */
#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null until registered. */
extern CPUState* debug_cpu_ptr;
void debug_server_set_cpu(CPUState* cpu);

#ifdef __cplusplus
}
#endif
