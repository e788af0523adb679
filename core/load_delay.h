#pragma once
/* The load-delay bookkeeping every instruction performs, shared by the instruction step and the
   timed loads. */
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/cycle_clock.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_LD_NO_CANCEL = 0x100 /* no register is a load's destination */ };

/* The issue cycle, absorbed by the credit of `ld_absorb_reg` when there is one. */
static inline __attribute__((always_inline)) void psx_ld_absorb(CPUState* cpu) {
    uint8_t* absorb = &cpu->ld_credit[cpu->ld_absorb_reg];
    if (*absorb > 0)
        (*absorb)--;
    else
        psx_cyc_charge_inline(1);
}

/* The pending load retires; one into `cancel_reg` is overtaken by the new load: its credit goes
   to register 0. */
static inline __attribute__((always_inline)) void psx_ld_retire(CPUState* cpu,
                                                                uint32_t cancel_reg) {
    if (cpu->ld_pending_reg == PSX_LD_NO_REG && cancel_reg != PSX_LD_NO_REG) {
        /* Nothing pending (the common case): the sink keeps the credit, adds nothing to the
           absorbing register, and nothing stays pending. */
        cpu->ld_credit[PSX_LD_NO_REG] = cpu->ld_pending_credit;
        cpu->ld_last_reg = PSX_LD_NO_REG;
        return;
    }
    const uint8_t p = cpu->ld_pending_reg == cancel_reg ? 0 : cpu->ld_pending_reg;
    cpu->ld_credit[p] = cpu->ld_pending_credit;
    cpu->ld_last_reg = p;
    cpu->ld_absorb_reg |= p & 31;
    cpu->ld_pending_reg = PSX_LD_NO_REG;
}

/* The issue cycle (absorbed by a credit when there is one), the end of the latency of every
   register the instruction touches, and the retirement of the pending load. A pending load into
   `cancel_reg` is overtaken by the new load: its credit goes to register 0. */
static inline void psx_ld_issue(CPUState* cpu, uint32_t regs_mask, uint32_t cancel_reg) {
    psx_ld_absorb(cpu);
    for (uint32_t m = regs_mask & ~1u; m; m &= m - 1)
        cpu->ld_credit[__builtin_ctz(m)] = 0;
    psx_ld_retire(cpu, cancel_reg);
}

#ifdef __cplusplus
}
#endif
