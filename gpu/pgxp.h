#pragma once
/* Precise vertex tracking: a shadow beside every guest value that holds a GTE screen position,
   carrying its 16.16 sub-pixel position through registers and memory to the GPU. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"
#include "core/enhancement_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PGXP_VALID_X = 1,
    PGXP_VALID_Y = 2,
    PGXP_VALID_Z = 4,
};

/* The precise shadow of one 32-bit guest value; trusted only while gen is the current
   generation and each half of word still holds what its component describes. */
typedef struct PGXPValue {
    int32_t x; /* 16.16, the low halfword's position */
    int32_t y; /* 16.16, the high halfword's position */
    int16_t z;
    uint16_t flags; /* PGXP_VALID_* */
    uint32_t word;
    uint32_t gen;
} PGXPValue;

typedef struct PGXPStats {
    uint64_t lookups;
    uint64_t dataflow_hit;
    uint64_t fallback_hit;
    uint64_t native;
    uint64_t value_mismatch;
    uint64_t trunc_reject;
    uint64_t tolerance_reject;
    uint64_t w_valid;
    uint64_t produced;
    uint64_t swc2_stores;
} PGXPStats;

/* `g_pgxp_active` (core/enhancement_hooks.h): enabled and not suppressed; every hook tests it
   first. */

/* Control. */
int pgxp_set_enabled(int on);
uint32_t pgxp_enabled(void);
void pgxp_set_cpu_mode(int on);
uint32_t pgxp_cpu_mode(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
void pgxp_invalidate_all(void);
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);
void pgxp_get_stats(PGXPStats* out);

/* Hooks run after guest instructions (cpu unused, word the instruction). */
void psx_pgxp_load(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs,
                     uint32_t rt);
void psx_pgxp_cop2(CPUState* cpu, uint32_t word, uint32_t value, uint32_t address);

typedef struct PGXPHooks {
    void (*load)(CPUState*, uint32_t, uint32_t, uint32_t);
    void (*store)(CPUState*, uint32_t, uint32_t, uint32_t);
    void (*alu)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*muldiv)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*cop2)(CPUState*, uint32_t, uint32_t, uint32_t);
} PGXPHooks;
/* The hooks in the order native overlays receive them. */
extern const PGXPHooks pgxp_hooks_table;

/* GTE side. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t packed_sxy);
int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
/* The GPU's query for a vertex word read from address (0xFFFFFFFF: unknown) that it will draw
   at (sx, sy): 2 from a shadow, 1 from the geometry-correction cache, 0 whole pixels. */
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t* x,
                            int32_t* y, int16_t* z);

/* Debug and test access. */
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t word, int32_t x, int32_t y, int16_t z,
                            int live);
void pgxp_test_get_gte_sxy(uint32_t index, uint32_t* word, int32_t* x, int32_t* y, int16_t* z,
                           int* valid);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t gen);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

#ifdef __cplusplus
}
#endif
