#pragma once
/* Decoded blocks for the RAM-code interpreter: straight-line RAM code decoded once, run with
   exactly the reference executor's registers, memory, exceptions and cycles. A store or DMA word
   into a covered word drops the block. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int interp_blocks_enabled(void);
/* Off drops every block. */
void interp_blocks_set_enabled(int on);

/* exec_run_straight through a block; -1 when declined: the caller runs the reference executor. */
int interp_blocks_run(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit, uint32_t* ran,
                      uint32_t* next);

/* Block runs back to back. after_run gets what exec_run_straight would have reported and does the
   interpreter's work between blocks; it returns PSX_CHAIN_GO_ON to go on at pc (PSX_CHAIN_QUIET
   when nothing outside the interpreter ran, so no switch changed), 0 when the dispatch is over. */
typedef struct InterpChain {
    int (*after_run)(struct InterpChain* chain, int how, uint32_t ran, uint32_t next);
    void* ctx;
    uint32_t pc;
    uint32_t limit;
    /* Set when after_run took its quiet path (a check point with nothing to do): the loop may
       take that step itself between blocks of the page for up to quiet_left instructions, and
       after_run counts `repeated` first. 1: none. */
    uint32_t quiet_pc;
    uint32_t quiet_left;
    uint32_t repeated;
    uint64_t repeat_mark;
} InterpChain;
enum {
    PSX_CHAIN_DECLINED = 0, /* the executor goes on at chain->pc */
    PSX_CHAIN_FINISHED = 1,
    PSX_CHAIN_GO_ON = 1,
    PSX_CHAIN_QUIET = 2,
};
int interp_blocks_chain(CPUState* cpu, uint32_t stop, InterpChain* chain);

/* One bit per RAM word covered by a block (word w: bit w & 31 of u32 w >> 5). */
extern uint32_t g_interp_block_words[0x200000 / 4 / 32];
void interp_blocks_invalidate_range(uint32_t ram_offset, uint32_t length);
void interp_blocks_flush(void);
/* After a long jump to the scheduler no block run is left on the host stack: dropped blocks may
   be freed. */
void interp_blocks_after_escape(void);

static inline void interp_blocks_note_store(uint32_t ram_offset, uint32_t width) {
    const uint32_t w = ram_offset >> 2;
    if (g_interp_block_words[w >> 5] & (1u << (w & 31)))
        interp_blocks_invalidate_range(ram_offset, width);
}

/* Since the machine's reset. */
typedef struct InterpBlockStats {
    uint64_t built;
    uint64_t dropped;
    uint64_t runs;
} InterpBlockStats;
InterpBlockStats* interp_block_stats(void);
void interp_blocks_stats_reset(void);

#ifdef __cplusplus
}
#endif
