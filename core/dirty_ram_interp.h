#pragma once
/* The RAM-code interpreter: running guest code that has no valid native function (the native
   overlay loader first, then the interpreter), and its hooks into the guest clock. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the emulation thread executes now; other threads read it through psx_exec_phase. */
enum {
    PSX_PHASE_INTERPRETER = 1,
    PSX_PHASE_OVERLAY = 2,
    PSX_PHASE_COMPILED_NESTED = 3, /* compiled code entered from elsewhere than the dispatcher */
    PSX_PHASE_GP0 = 4,
};
extern uint32_t g_exec_phase;
uint32_t psx_exec_phase(void);

/* 1: the target was handled and `pc` says where to continue (0 = back to the caller of this
   dispatch); 0: nothing could run it. `ret` is the return address the dispatcher's caller
   expects, 0 for none. */
int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t ret);

/* Drops the executor's pending load delay without writing it. */
void dirty_ram_ld_delay_discard(void);
/* Resynchronises the interpreter's interrupt pump after a savestate load. */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif
