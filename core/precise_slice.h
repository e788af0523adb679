#pragma once
/* The precise slice: native code asks before a block whether the block would run past the next
   device event (or an interrupt is already deliverable); then the block runs here in the
   interpreter's executor, one instruction at a time, and an interrupt that becomes deliverable
   is taken at the exact instruction. The caller then returns to the dispatcher, which continues
   at `pc`. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The feature switch (PSX_PRECISE_SLICE starting with "1"). */
extern int g_psx_precise_slice;
/* Nonzero while a precise slice executes: interpreted calls become plain jumps and the idle and
   vertical-blank shortcuts stand down. */
extern int g_precise_mode;

/* Why the last slice ended. */
enum {
    PSX_SLICE_EXIT_NONE = 0,
    PSX_SLICE_EXIT_TRANSFER = 1, /* a control transfer ended the block, or an interrupt was taken */
    PSX_SLICE_EXIT_UNSUPPORTED = 2,
    PSX_SLICE_EXIT_CALL_BAIL = 3,
    PSX_SLICE_EXIT_CAP = 4,
};
enum { PSX_SLICE_MAX_INSNS = 200000 };

/* Diagnostics of the slices. */
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern uint64_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_committed;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_sr;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_in_text;
extern uint32_t g_slice_exit_want;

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
