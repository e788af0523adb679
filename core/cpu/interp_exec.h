#pragma once
/* The interpreter's instruction executor: one R3000A instruction of main-RAM code at a time, with
   the same cycle charge, instruction-cache model, load timing and bus as generated code. */
#include "core/cpu/cpu_state.h"
#include "core/memory.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where, what and why of the last instruction the executor met and does not execute. */
typedef struct InterpUnsupported {
    uint32_t pc;
    uint32_t insn;
    const char* reason;
} InterpUnsupported;
InterpUnsupported* interp_unsupported(void);

/* The executor's state, one process-wide record. Its callers and the decoded-block loop test the
   flags after every call into it: inline, at an address the compiler knows. */
typedef struct InterpExecState {
    /* Set when the executor meets an instruction it does not execute; the caller clears it
       before it executes. */
    uint8_t unsupported_seen;
    /* The executor's own load delay (BIOS and low-RAM code only): 1 while one is pending, the
       register, the value it gets, and whether the delay slot has passed. */
    uint8_t ld_pend_armed;
    uint8_t ld_pend_age;
    /* Set by a guest exception an instruction raised (address error, overflow), so that a branch
       whose delay slot faulted keeps the exception. */
    uint8_t exception_raised;
    uint32_t ld_pend_rt;
    uint32_t ld_pend_val;
    /* Where the branch whose delay slot runs next goes (taken or not); 1 when its caller does
       not know. */
    uint32_t outer_dest;
    InterpUnsupported unsupported;
} InterpExecState;
extern InterpExecState g_interp_exec;
static inline __attribute__((always_inline)) InterpExecState* interp_exec_state(void) {
    return &g_interp_exec;
}
/* The executor at rest: no unsupported word latched, no load delay pending. */
void interp_exec_reset(void);

/* Executes `word`, the instruction at `pc`. 0: continue sequentially at *next (pc + 4, or the
   return address of a completed call); 1: control transfer or stop, `pc` holds the next
   address. A branch or jump runs its delay slot within the same call. */
int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next);
/* How exec_run_straight ended. */
enum {
    PSX_STRAIGHT_SEQUENTIAL = 0,  /* execution goes on sequentially at *next */
    PSX_STRAIGHT_TRANSFER = 1,    /* the last instruction returned 1: `pc` holds the next address */
    PSX_STRAIGHT_UNSUPPORTED = 2, /* unsupported_seen is set; that instruction is not counted */
};
/* Runs main-RAM code from pc exactly as exec_one_fetched would (through a decoded block while
   interp_blocks_enabled, core/cpu/interp_blocks.h), one instruction after the other,
   each counted into g_dirty_ram_insns_run and *ran. Stops after an instruction that returns 1,
   at an unsupported instruction or a fetch outside RAM, or when the next sequential address
   (*next) equals `stop` (unless 0), lies outside the physical 4 KiB page `page`, or `limit`
   instructions have run. */
int exec_run_straight(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page, uint32_t limit,
                      uint32_t* ran, uint32_t* next);
/* exec_run_straight for a caller that has just found interp_blocks_enabled() false: the
   executor alone, without asking again (a short loop's every pass comes here). */
int exec_run_straight_reference(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t page,
                                uint32_t limit, uint32_t* ran, uint32_t* next);
/* The branch or jump `word` at pc + 4, in the delay slot of the transfer at pc that goes to
   dest, run as the R3000A runs it: the instruction at dest (dest_word; fetched 0 when there was
   none to read) is its delay slot, then `pc` is its target when it is taken, else dest + 4 (the
   exception vector when one of the two faulted). A call there, or a third transfer at dest, is
   recorded as unsupported. For callers that fetch the code themselves (ROM as well as RAM). */
void exec_slot_transfer(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t dest, int fetched,
                        uint32_t dest_word);
/* Runs the word at pc as a delay slot, or records a control transfer found there. */
void exec_delay_slot(CPUState* cpu, uint32_t pc);
/* The little-endian word at a main-RAM byte offset (taken modulo the RAM size). */
uint32_t fetch_word(uint32_t ram_offset);
/* 1 and the word at guest address pc when pc lies in main RAM or its mirrors, else 0: no fetch
   ever reads past the RAM array, whatever the pc. */
static inline int interp_fetch(uint32_t pc, uint32_t* word) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys >= 0x800000u) return 0; /* main RAM repeats through the first 8 MiB */
    memcpy(word, ram + (phys & PSX_RAM_MASK & ~3u), 4);
    return 1;
}

/* The executor's own load delay (BIOS and low-RAM code only): 1 while one is pending. */
static inline int interp_ld_delay_pending(void) {
    return interp_exec_state()->ld_pend_armed;
}

#ifdef __cplusplus
}
#endif
