#pragma once
/* Decoded blocks for the RAM-code interpreter: straight-line main-RAM code is decoded once into
   operations (handler, operand registers, the registers whose load latency it ends) and run many
   times with exactly the registers, memory, exceptions and cycles of the instruction executor,
   which stays the reference path. A CPU store or DMA word into a word a block covers drops that
   block; a store into data beside code drops nothing. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while blocks are used: PSX_INTERP_BLOCKS (on unless "0") until interp_blocks_set_enabled. */
int interp_blocks_enabled(void);
/* 0 selects the reference executor (and drops every block), 1 the blocks. */
void interp_blocks_set_enabled(int on);

/* exec_run_straight through a block from pc (plain RAM code, no load delay pending). -1 when the
   block path declines (a hook is on, the run would stop inside the block): the caller runs the
   reference executor instead. */
int interp_blocks_run(CPUState* cpu, uint32_t pc, uint32_t stop, uint32_t limit, uint32_t* ran,
                      uint32_t* next);

/* Runs of decoded blocks back to back. After each block run the caller's after_run gets what
   exec_run_straight would have reported for it (how it ended, the instructions it ran, the next
   sequential address) and does the interpreter's work there (interrupt check points, the page,
   the return address, the guard); it returns PSX_CHAIN_GO_ON to go on at pc with at most limit
   instructions more (PSX_CHAIN_QUIET when it ran nothing outside the interpreter's own state:
   no switch can have changed), 0 when the dispatch is over. */
typedef struct InterpChain {
    int (*after_run)(struct InterpChain* chain, int how, uint32_t ran, uint32_t next);
    void* ctx;
    uint32_t pc;
    uint32_t limit;
    /* Set by after_run when it went on at quiet_pc through its quiet path (a check point with
       nothing to do): a block run from there that branches to a block of the same page with
       nothing but blocks' own ops run since may take that same step itself, folding the batch and
       counting the check, while the instructions so run (`repeated`) stay within quiet_left.
       after_run counts them first, with g_dirty_ram_insns_run as it was at the last such step
       (`repeat_mark`). quiet_pc 1: none (every entry into the chain starts so). */
    uint32_t quiet_pc;
    uint32_t quiet_left;
    uint32_t repeated;
    uint64_t repeat_mark;
} InterpChain;
enum {
    PSX_CHAIN_DECLINED = 0, /* no block runs at chain->pc: the executor goes on from there */
    PSX_CHAIN_FINISHED = 1, /* after_run ended the dispatch */
    PSX_CHAIN_GO_ON = 1,
    PSX_CHAIN_QUIET = 2,
};
int interp_blocks_chain(CPUState* cpu, uint32_t stop, InterpChain* chain);

/* One bit per RAM word covered by a block (word w: bit w & 31 of u32 w >> 5). */
extern uint32_t g_interp_block_words[0x200000 / 4 / 32];
/* Drops the blocks covering any byte of [ram_offset, ram_offset + length). */
void interp_blocks_invalidate_range(uint32_t ram_offset, uint32_t length);
/* Drops every block (RAM replaced wholesale: boot, savestate load). */
void interp_blocks_flush(void);
/* The scheduler took control back by a long jump: no block run is left on the host stack, so
   the blocks dropped while one ran are freed at the next lookup. */
void interp_blocks_after_escape(void);

/* The code-coherence test of a store of `width` bytes at a RAM offset below 0x200000. */
static inline void interp_blocks_note_store(uint32_t ram_offset, uint32_t width) {
    const uint32_t w = ram_offset >> 2;
    if (g_interp_block_words[w >> 5] & (1u << (w & 31)))
        interp_blocks_invalidate_range(ram_offset, width);
}

/* The block path's counters since the machine's reset: blocks decoded, blocks dropped by a write
   into their words, block runs. */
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
