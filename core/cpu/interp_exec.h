#pragma once
/* The reference executor: one instruction of RAM code at a time, timed as generated code is. */
#include "core/cpu/cpu_state.h"
#include "core/memory.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InterpUnsupported {
    uint32_t pc;
    uint32_t insn;
    const char* reason;
} InterpUnsupported;
InterpUnsupported* interp_unsupported(void);

/* Callers test the flags after every call: one record at an address the compiler knows. */
typedef struct InterpExecState {
    uint8_t unsupported_seen; /* the caller clears it */
    /* The executor's own load delay (BIOS and low-RAM code only). */
    uint8_t ld_pend_armed;
    uint8_t ld_pend_age;
    /* So a branch whose delay slot faulted keeps the exception. */
    uint8_t exception_raised;
    uint32_t ld_pend_rt;
    uint32_t ld_pend_val;
    uint32_t outer_dest; /* of the branch whose slot runs next; 1: unknown */
    InterpUnsupported unsupported;
} InterpExecState;
extern InterpExecState g_interp_exec;
static inline __attribute__((always_inline)) InterpExecState* interp_exec_state(void) {
    return &g_interp_exec;
}
void interp_exec_reset(void);

/* 0: go on at *next (pc + 4, or the return address of a completed call); 1: `pc` holds the
   next address. A branch runs its delay slot within the same call. */
int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next);
enum {
    PSX_STRAIGHT_SEQUENTIAL = 0,
    PSX_STRAIGHT_TRANSFER = 1,
    PSX_STRAIGHT_UNSUPPORTED = 2, /* that instruction is not counted */
};
/* As exec_one_fetched, repeated (through decoded blocks when on). Stops after a transfer, at an
   unsupported instruction or a fetch outside RAM, or when *next is `stop` (unless 0) or leaves
   the 4 KiB page `page`, or after `limit` instructions. */
int exec_run_straight(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page, uint32_t limit,
                      uint32_t* ran, uint32_t* next);
/* For a caller that just found blocks off: a short loop's every pass comes here. */
int exec_run_straight_reference(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page,
                                uint32_t limit, uint32_t* ran, uint32_t* next);
/* A transfer `word` in the delay slot of the transfer at pc to dest, as the R3000A runs it: the
   instruction at dest is its delay slot, then `pc` is its target if taken, else dest + 4. A call
   there, or a third transfer at dest, is recorded as unsupported. */
void exec_slot_transfer(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t dest, int fetched,
                        uint32_t dest_word);
void exec_delay_slot(CPUState* cpu, uint32_t pc);
/* Modulo the RAM size. */
uint32_t fetch_word(uint32_t ram_offset);
/* 0 outside main RAM and its mirrors: no fetch reads past the RAM array, whatever the pc. */
static inline int interp_fetch(uint32_t pc, uint32_t* word) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= 0x800000u) return 0; /* main RAM repeats through the first 8 MiB */
    memcpy(word, ram + (phys & PSX_RAM_MASK & ~3u), 4);
    return 1;
}

static inline int interp_ld_delay_pending(void) {
    return interp_exec_state()->ld_pend_armed;
}

#ifdef __cplusplus
}
#endif
