#pragma once
/* Precise vertices and widescreen sites, as tables their own folders fill: the CPU never
   includes enhancement code, and a run without them pays one flag test per hooked instruction. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Precise vertices: each runs after its guest instruction (word) has taken effect. */
typedef struct PsxVertexHooks {
    void (*load)(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
    void (*store)(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
    void (*alu)(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo, uint32_t rs,
                   uint32_t rt);
    void (*cop2)(CPUState* cpu, uint32_t word, uint32_t value, uint32_t address);
    /* SWC2 of GTE data register reg to address, before the cop2 note. */
    void (*gte_store_word)(uint32_t address, uint32_t reg);
} PsxVertexHooks;

/* Each takes the plain result and returns the one to keep. */
typedef struct PsxWidescreenSiteHooks {
    uint32_t (*addi)(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain);
    uint32_t (*slt)(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t plain);
    uint32_t (*sltu)(uint32_t pc, uint32_t word, uint32_t plain);
    uint32_t (*slti)(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs_value,
                     uint32_t plain);
    uint32_t (*sltiu)(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain);
    /* SUB/SUBU with rs = r0. */
    uint32_t (*negsub)(uint32_t pc, uint32_t rt_value, uint32_t plain);
    int (*bltz)(uint32_t pc, uint32_t rs_value, int plain_taken);
    uint32_t (*lui)(uint32_t pc, uint32_t word, uint32_t plain);
    uint32_t (*lw)(uint32_t pc, uint32_t loaded);
    uint32_t (*sh)(uint32_t pc, uint32_t value);
    /* ADDI, ADDIU, ADDU and OR: 1 when the hook wrote the destination itself. */
    int (*backdrop)(CPUState* cpu, uint32_t pc, uint32_t word);
} PsxWidescreenSiteHooks;

typedef struct PsxEnhancementHooks {
    PsxVertexHooks vertex;
    PsxWidescreenSiteHooks ws;
} PsxEnhancementHooks;

/* Installed as the program loads, not as tracking switches on: the GTE keeps the shadows in step
   (stale after a register write, reset or bank load) whether or not tracking is on. */
typedef struct PsxGteVertexHooks {
    /* Unrounded 16.16 position; only while `g_pgxp_active`. */
    void (*push_sxy)(int32_t x, int32_t y, int16_t z, uint32_t packed_sxy);
    /* 1 when the precise position behind FIFO entry index (0-3) is known. */
    int (*screen_xy)(uint32_t index, int32_t* x, int32_t* y);
    /* Not called inside a verification replay. */
    void (*reg_written)(uint32_t reg, uint32_t value);
    /* Deferred while suppressed. */
    void (*invalidate_all)(void);
    /* A speculative span: the shadows neither change nor age inside it. */
    int (*suppress_begin)(void);
    int (*suppress_end)(void);
    void (*store_reg)(uint32_t address, uint32_t reg);
    /* 1 with a depth, else 0. */
    int (*load_word)(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
} PsxGteVertexHooks;

/* Installed as the program loads: projected vertices are counted, switched on or not, to tell
   gameplay from menus. */
typedef struct PsxGteWidescreenHooks {
    /* Nonzero while the picture is shown at 4:3 (no squash, whatever the ratio). */
    int (*present_native_43)(void);
    int (*precise_nclip)(void);
    void (*note_projection)(int vertices);
} PsxGteWidescreenHooks;

typedef struct PsxGteEnhancementHooks {
    PsxGteVertexHooks vertex;
    PsxGteWidescreenHooks ws;
} PsxGteEnhancementHooks;

/* Read inline at each hooked instruction and GTE command. */
extern PsxEnhancementHooks g_enhancement_hooks;
extern PsxGteEnhancementHooks g_gte_enhancement_hooks;
/* Enabled and not suppressed. */
extern int g_pgxp_active;
/* 1 while any widescreen site table, automatic recognition or backdrop site is configured. */
extern uint8_t g_ws_interp_hooks;

/* NULL: entries that change nothing. */
void psx_enhancement_vertex_hooks_install(const PsxVertexHooks* hooks);
void psx_enhancement_ws_hooks_install(const PsxWidescreenSiteHooks* hooks);
void psx_gte_vertex_hooks_install(const PsxGteVertexHooks* hooks);
void psx_gte_ws_hooks_install(const PsxGteWidescreenHooks* hooks);

#ifdef __cplusplus
}
#endif
