#pragma once
/* The idle-loop skip: check points feed a detector of guest loops that spin (or count one
   register down) touching no memory or device; the clock jumps whole iterations to the next
   event that could raise an interrupt. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* -1: not decided yet. Written only through psx_idle_skip_set, which keeps the mask in step. */
extern int32_t g_idle_skip_enabled;
/* Quiet checks whose count masked by this is zero take the full path: the polls' turn and the
   detector's (0 while it watches a loop), so a check point tests one value. */
extern uint32_t g_idle_check_mask;
void psx_idle_skip_set(int32_t enabled);
typedef struct IdleSkipState {
    /* Nested checks of native overlay code are ignored while nonzero. */
    int32_t note_suppress;
} IdleSkipState;
IdleSkipState* psx_idle_skip(void);

typedef struct IdleSkipStats {
    uint64_t skip_count;
    uint64_t skip_cycles;
    uint32_t last_pc;
    uint32_t last_quantum;
    uint64_t note_visits;
} IdleSkipStats;
IdleSkipStats* psx_idle_skip_stats(void);

/* After a savestate load. */
void psx_idle_detector_reset(uint64_t cycle);

/* Never under netplay or the rollback self-check. */
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
