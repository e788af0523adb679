#pragma once
/* The idle-loop skip: the interrupt check points feed a detector that recognises a guest loop
   spinning (or counting one register down) without touching memory or devices, and jumps the
   clock over whole iterations up to the next event that could raise an interrupt. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The idle-loop skip: -1 not decided yet, then 0 or 1 as the start-up chose. Written only
   through psx_idle_skip_set, which keeps the mask below in step. */
extern int32_t g_idle_skip_enabled;
/* Which quiet checks must take the full path: those where the quiet-check count masked by this
   is zero. The periodic polls' turn, and with the skip on the detector's too (a sample now and
   then; 0, every one, while it watches a loop), so a check point tests one value. */
extern uint32_t g_idle_check_mask;
void psx_idle_skip_set(int32_t enabled);
typedef struct IdleSkipState {
    /* While nonzero the detector ignores check points (nested checks of native overlay code). */
    int32_t note_suppress;
} IdleSkipState;
IdleSkipState* psx_idle_skip(void);

/* Skips made, cycles skipped, the check point and cycles per iteration of the last one, and
   the check points the detector has looked at. */
typedef struct IdleSkipStats {
    uint64_t skip_count;
    uint64_t skip_cycles;
    uint32_t last_pc;
    uint32_t last_quantum;
    uint64_t note_visits;
} IdleSkipStats;
IdleSkipStats* psx_idle_skip_stats(void);

/* Forgets the watched pattern after a savestate load; its last visit becomes `cycle`. */
void psx_idle_detector_reset(uint64_t cycle);

/* Whether check points feed the idle detector: never under netplay or the rollback self-check;
   otherwise g_idle_skip_enabled, decided from PSX_IDLE_SKIP ("1..." on) while still -1. */
int psx_idle_skip_is_enabled(void);
/* A check point with nothing pending, resuming at pc. */
void psx_idle_note_check(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
