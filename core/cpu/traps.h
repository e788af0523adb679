#pragma once
/* System calls, faults that end the run, the unknown-dispatch trap and the ledger of abandoned
   calls. */
#include "core/cpu/cpu_state.h"
#include "core/trap_crash.h"

#include <stdint.h>

#ifdef __cplusplus
#define PSX_NORETURN [[noreturn]]
extern "C" {
#else
#define PSX_NORETURN _Noreturn
#endif

enum {
    PSX_EXCEPTION_SENTINEL = 0x80000048u, /* EPC of a handler with nowhere to return to */
    PSX_BAIL_LEDGER_SLOTS = 1024,
};

/* `pc` at the instruction. Nonzero: return to the dispatcher, which continues at `pc`. */
int psx_syscall(CPUState* cpu);

/* The guest's overflow exception: `pc` becomes the vector SR's BEV selects; the caller returns
   to the dispatcher. epc is the branch, with CAUSE.BD, for a faulting delay slot. */
void psx_overflow_exception(CPUState* cpu, uint32_t epc, int in_delay_slot);

/* They end the run. */
PSX_NORETURN void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
PSX_NORETURN void psx_arith_overflow(CPUState* cpu);
PSX_NORETURN void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);

/* Nothing could run `target`: returns with `pc` set, or not at all. */
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t key);
int psx_is_dispatchable(uint32_t address);

/* Where control landed after the dispatcher abandoned a nested call. */
typedef struct PsxBailSlot {
    uint32_t site; /* the last native function dispatched before the bail */
    uint32_t target;
    uint32_t sp;
    uint32_t ra;
    uint64_t count;
    uint32_t frame; /* when first seen */
    uint8_t used;
} PsxBailSlot;
void psx_bail_record(uint32_t site, uint32_t sp, uint32_t target, uint32_t ra);
/* The first slot with the highest count (zeros when empty). Every output may be null. */
void psx_bail_ledger_top(uint32_t* site, uint32_t* target, uint32_t* sp, uint32_t* ra,
                         uint64_t* count, uint32_t* unique);
void psx_bail_ledger_reset(void);
/* Latched until the ledger's reset. */
typedef struct BailFirst {
    uint32_t site_ra, wild_pc, site_sp, guest_sp, frame, in_exc;
} BailFirst;
BailFirst* psx_bail_first(void);

/* Latches once, the first time ra is 1 at a site other than 1. */
void psx_ra_tripwire(CPUState* cpu, uint32_t site, uint32_t prev_ra, uint32_t pc);
typedef struct RaTripwire {
    uint32_t latched, site, prev_ra, pc, frame, in_exc, sp;
} RaTripwire;
RaTripwire* psx_ra_tripwire_record(void);

uint32_t traps_parity_rw(CPUState* cpu, uint32_t address);

#ifdef __cplusplus
}
#endif
