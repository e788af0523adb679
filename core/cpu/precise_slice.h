#pragma once
/* A native block that would run past the next device event (or with an interrupt already
   deliverable) runs in the executor instead, so an interrupt is taken at its exact instruction. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_precise_slice_enabled(void);
void psx_precise_slice_set_enabled(int on);
/* While a slice executes, interpreted calls become plain jumps and the idle and vertical-blank
   shortcuts stand down. */
int psx_precise_mode(void);
void psx_precise_mode_set(int on);

enum {
    PSX_SLICE_EXIT_NONE = 0,
    PSX_SLICE_EXIT_TRANSFER = 1, /* or an interrupt was taken */
    PSX_SLICE_EXIT_UNSUPPORTED = 2,
    PSX_SLICE_EXIT_CALL_BAIL = 3,
    PSX_SLICE_EXIT_CAP = 4,
};
enum { PSX_SLICE_MAX_INSNS = 200000 };

typedef struct PreciseSliceStats {
    uint64_t fired;
    uint64_t irq_taken;
    uint64_t entry_deliverable;
    uint32_t last_block;
    uint32_t last_first_pc;
    uint32_t last_first_insn;
    uint32_t last_committed;
    uint32_t last_istat;
    uint32_t last_imask;
    uint32_t last_sr;
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t exit_iter;
    uint32_t exit_dispatchable;
    uint32_t exit_dirty;
    uint32_t exit_in_text;
    uint32_t exit_want;
} PreciseSliceStats;
const PreciseSliceStats* psx_precise_slice_stats(void);

/* PSX_PRECISE_SLICE by the one truth rule of flag switches (config/env_switch.h). */
void psx_precise_slice_init_from_env(void);
void psx_precise_slice_reset_tuning(void);
/* The switch and the tuning stay. */
void psx_precise_slice_reset(void);

/* 0: run the block natively. 1: it (or its start) ran here; the caller returns to the
   dispatcher, which goes on at `pc`. */
int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t block_cycles, int force);

#ifdef __cplusplus
}
#endif
