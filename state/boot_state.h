#pragma once
/* The boot-state capture: a savestate written once, at game start, when a path was armed. */
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void boot_state_trigger_capture(CPUState* cpu);

#ifdef __cplusplus
}
#endif
