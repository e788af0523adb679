#pragma once
/* The instruction cache model: native code fetches nothing, so fetch costs come from here. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_ICACHE_WORDS = 1024,
    PSX_ICACHE_TAG_BYTES = PSX_ICACHE_WORDS * 4, /* the savestate section */
};

/* One entry per cached word: the word's full guest address when valid; bit 0 or 1 set when not. */
extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
/* -1 undecided, 0 model off, 1 on. */
extern int32_t g_psx_icache_active;
/* Changes whenever a tag may have changed (never 0): code that found its tags present need not
   look again while it stays the same. */
extern uint32_t g_psx_icache_gen;
/* For whatever writes g_psx_icache_tv outside this model (a state load). */
void psx_icache_tags_changed(void);

void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);
/* The whole model; callers that test the hit inline call this on a mismatch. */
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
int psx_icache_enabled(void);
void psx_icache_reset(void);

int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

/* The tag entry a fetch at pc is tested against. */
static inline uint32_t psx_icache_index(uint32_t pc) {
    return (pc & 0xFFC) >> 2;
}

/* A fetch at pc: the model off, or a hit, changes nothing and costs nothing (a lockstep replay
   included); everything else is psx_icache_fetch_miss's. */
static inline __attribute__((always_inline)) void psx_icache_fetch(CPUState* cpu, uint32_t pc) {
    const int32_t active = g_psx_icache_active;
    if (active == 0 || (active > 0 && g_psx_icache_tv[psx_icache_index(pc)] == pc)) return;
    psx_icache_fetch_miss(cpu, pc);
}

#ifdef __cplusplus
}
#endif
