#pragma once
/* System calls, faults that end the run, the unknown-dispatch trap and the ledger of abandoned
   calls. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
#define PSX_NORETURN [[noreturn]]
extern "C" {
#else
#define PSX_NORETURN _Noreturn
#endif

/* SYSCALL with its code in a0 and `pc` at the instruction: 0 continue with the next
   instruction, nonzero return to the dispatcher, which continues at `pc`. */
int psx_syscall(CPUState* cpu);

/* Fault reports; they end the run. */
PSX_NORETURN void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
PSX_NORETURN void psx_arith_overflow(CPUState* cpu);
PSX_NORETURN void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);

/* Nothing could run `target` (its dispatch key is `key`): returns with `pc` set, or not at all. */
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t key);

/* Where control landed after the dispatcher abandoned a nested call. */
void psx_bail_record(uint32_t site, uint32_t sp, uint32_t target, uint32_t ra);

#ifdef __cplusplus
}
#endif
