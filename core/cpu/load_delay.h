#pragma once
/* The load-delay bookkeeping every instruction performs, shared by the instruction step and the
   timed loads. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"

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

/* The latency of every register in regs_mask ends (register 0 never has any). A mask known when
   compiling (generated code) becomes its few stores. */
static inline __attribute__((always_inline)) void psx_ld_clear(CPUState* cpu, uint32_t regs_mask) {
    if (__builtin_constant_p(regs_mask)) {
#pragma GCC unroll 32
        for (uint32_t r = 1; r < 32; ++r)
            if ((regs_mask >> r) & 1) cpu->ld_credit[r] = 0;
        return;
    }
    for (uint32_t m = regs_mask & ~1u; m; m &= m - 1)
        cpu->ld_credit[__builtin_ctz(m)] = 0;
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
static inline __attribute__((always_inline)) void psx_ld_issue(CPUState* cpu, uint32_t regs_mask,
                                                               uint32_t cancel_reg) {
    psx_ld_absorb(cpu);
    psx_ld_clear(cpu, regs_mask);
    psx_ld_retire(cpu, cancel_reg);
}

/* One instruction's step (loads time themselves): its issue cycle and the end of the latency of
   every register in regs_mask. */
static inline __attribute__((always_inline)) void psx_cyc_step(CPUState* cpu, uint32_t regs_mask) {
    psx_ld_issue(cpu, regs_mask, PSX_LD_NO_CANCEL);
}

/* psx_cyc_step for each of k masks (the variadic arguments), in order. */
void psx_cyc_steps_each(CPUState* cpu, uint32_t k, ...);

/* The steps of k (>= 2) instructions with nothing between them that reads or moves the clock or
   the record, as one: `first` is the first instruction's mask, `lead` the union of the masks of
   the second to the next-to-last, `rest` of the second to the last. After the first step nothing
   is pending, so the others all absorb into one register's credit until it runs out or one of
   them reads that register; `span` is how many of them absorb when that register is `reg` (the
   destination of a load just before), and for any other register no mask in `lead` may hold it
   unless its credit is 0. Always makes the first step; returns 1 when it made all k, the record
   and the clock exactly as k psx_cyc_step calls leave them, else 0 (the caller makes steps 2..k).
 */
static inline __attribute__((always_inline)) int psx_cyc_steps(CPUState* cpu, uint32_t k,
                                                               uint32_t first, uint32_t lead,
                                                               uint32_t rest, uint32_t reg,
                                                               uint32_t span) {
    if (!psx_cyc_charge_defers(k)) {
        psx_cyc_step(cpu, first);
        return 0;
    }
    uint8_t* const credit = cpu->ld_credit;
    uint32_t charged = 0;
    uint8_t* const absorb = &credit[cpu->ld_absorb_reg];
    if (*absorb > 0)
        --*absorb;
    else
        charged = 1;
    psx_ld_clear(cpu, first);
    psx_ld_retire(cpu, PSX_LD_NO_CANCEL);
    const uint32_t a = cpu->ld_absorb_reg, c = credit[a];
    uint32_t absorbing = k - 1;
    if (a == reg) {
        absorbing = span;
    } else if (a > 31 || (c != 0 && ((lead >> a) & 1))) {
        __atomic_store_n(&g_psx_cyc_batch, g_psx_cyc_batch + charged, __ATOMIC_RELAXED);
        return 0;
    }
    const uint32_t absorbed = c < absorbing ? c : absorbing;
    credit[a] = (uint8_t)(c - absorbed);
    psx_ld_clear(cpu, rest);
    credit[PSX_LD_NO_REG] = cpu->ld_pending_credit;
    cpu->ld_last_reg = PSX_LD_NO_REG;
    __atomic_store_n(&g_psx_cyc_batch, g_psx_cyc_batch + charged + (k - 1 - absorbed),
                     __ATOMIC_RELAXED);
    return 1;
}

#ifdef __cplusplus
}
#endif
