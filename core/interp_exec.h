#pragma once
/* The interpreter's instruction executor: one R3000A instruction of main-RAM code at a time, with
   the same cycle charge, instruction-cache model, load timing and bus as generated code. */
#include "core/cpu_state.h"
#include "core/memory.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set when the executor meets an instruction it does not execute (with where, what and why);
   the caller clears it before it executes. */
extern uint8_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;

/* Executes `word`, the instruction at `pc`. 0: continue sequentially at *next (pc + 4, or the
   return address of a completed call); 1: control transfer or stop, `pc` holds the next
   address. A branch or jump runs its delay slot within the same call. */
int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next);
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
int interp_ld_delay_pending(void);

#ifdef __cplusplus
}
#endif
