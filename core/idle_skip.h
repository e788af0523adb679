#pragma once
/* The idle-skip detector of the interrupt check points. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The idle-loop skip: -1 not decided yet, then 0 or 1 as the start-up chose. */
extern int32_t g_idle_skip_enabled;

/* Forgets the watched pattern after a savestate load; its last visit becomes `cycle`. */
void psx_idle_detector_reset(uint64_t cycle);

/* Whether check points feed the idle detector (decided on first use). */
int psx_idle_skip_is_enabled(void);
/* A check point with nothing pending, resuming at pc. */
void psx_idle_note_check(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
