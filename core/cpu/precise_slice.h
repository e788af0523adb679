#pragma once
/* The precise slice: native code asks before a block whether the block would run past the next
   device event (or an interrupt is already deliverable); then the block runs here in the
   interpreter's executor, one instruction at a time, and an interrupt that becomes deliverable
   is taken at the exact instruction. The caller then returns to the dispatcher, which continues
   at `pc`. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The feature switch (PSX_PRECISE_SLICE starting with "1"); tests set it directly. */
int psx_precise_slice_enabled(void);
void psx_precise_slice_set_enabled(int on);
/* Nonzero while a precise slice executes: interpreted calls become plain jumps and the idle and
   vertical-blank shortcuts stand down. Tests set it to see those paths stand down. */
int psx_precise_mode(void);
void psx_precise_mode_set(int on);

/* Why the last slice ended. */
enum {
    PSX_SLICE_EXIT_NONE = 0,
    PSX_SLICE_EXIT_TRANSFER = 1, /* a control transfer ended the block, or an interrupt was taken */
    PSX_SLICE_EXIT_UNSUPPORTED = 2,
    PSX_SLICE_EXIT_CALL_BAIL = 3,
    PSX_SLICE_EXIT_CAP = 4,
};
enum { PSX_SLICE_MAX_INSNS = 200000 };

/* What the slices did: counters since the machine's reset and the last slice's entry and exit,
   for the freeze check and the session's report. */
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

/* Reads PSX_PRECISE_SLICE once ("1" turns precise interrupt slicing on). */
void psx_precise_slice_init_from_env(void);
/* Forgets PSX_PRECISE_ALWAYS and PSX_PRECISE_MARGIN so the next request reads them again
   (tests). */
void psx_precise_slice_reset_tuning(void);
/* No slice running and its diagnostics zero; the switch and the tuning stay. */
void psx_precise_slice_reset(void);

/* 0: run the block natively. 1: the block (or its start) ran here and `pc` holds where to go
   on; the caller returns to the dispatcher. block_cycles is the block's native cost; force
   slices whatever the clock says. */
int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t block_cycles, int force);

#ifdef __cplusplus
}
#endif
