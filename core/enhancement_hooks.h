#pragma once
/* The enhancements the CPU consults while it runs guest code, as one table of functions: precise
   vertices (a sub-pixel shadow carried beside every value that holds a GTE screen position) and
   the widescreen sites (the game's own on-screen tests, widened). The executor calls a row only
   while its flag is set; the enhancement's own folder installs its row as it switches itself on,
   so the CPU never includes enhancement code and a run without enhancements pays one flag test
   per hooked instruction. Until a row is installed its entries leave every value as it is. */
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

/* Widescreen sites: each takes the plain result the instruction computed and returns the one to
   keep. */
typedef struct PsxWidescreenSiteHooks {
    uint32_t (*addi)(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain);
    uint32_t (*slt)(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t plain);
    uint32_t (*sltu)(uint32_t pc, uint32_t word, uint32_t plain);
    uint32_t (*slti)(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs_value,
                     uint32_t plain);
    uint32_t (*sltiu)(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain);
    /* SUB/SUBU with rs = r0. */
    uint32_t (*negsub)(uint32_t pc, uint32_t rt_value, uint32_t plain);
    /* The branch decision of a BLTZ. */
    int (*bltz)(uint32_t pc, uint32_t rs_value, int plain_taken);
    uint32_t (*lui)(uint32_t pc, uint32_t word, uint32_t plain);
    /* The word an LW loaded. */
    uint32_t (*lw)(uint32_t pc, uint32_t loaded);
    /* The halfword an SH stores. */
    uint32_t (*sh)(uint32_t pc, uint32_t value);
    /* ADDI, ADDIU, ADDU and OR: 1 when the hook wrote the destination itself (the instruction is
       complete), else 0. */
    int (*backdrop)(CPUState* cpu, uint32_t pc, uint32_t word);
} PsxWidescreenSiteHooks;

typedef struct PsxEnhancementHooks {
    PsxVertexHooks vertex;
    PsxWidescreenSiteHooks ws;
} PsxEnhancementHooks;

/* What the GTE tells precise vertices and asks of them. The GTE keeps the shadows in step
   whether or not tracking is on (a register write, a reset or a bank load makes them stale), so
   precise vertices install this row as the program loads rather than as tracking switches on. */
typedef struct PsxGteVertexHooks {
    /* A placed vertex's unrounded 16.16 position and depth, and the screen word the GTE kept;
       called only while `g_pgxp_active` is set. */
    void (*push_sxy)(int32_t x, int32_t y, int16_t z, uint32_t packed_sxy);
    /* The precise position behind screen FIFO entry index (0-3): 1 when it is known. */
    int (*screen_xy)(uint32_t index, int32_t* x, int32_t* y);
    /* A guest write of GTE data register reg (outside a verification replay). */
    void (*reg_written)(uint32_t reg, uint32_t value);
    /* Every shadow becomes stale (deferred while suppressed). */
    void (*invalidate_all)(void);
    /* A speculative span opens or closes: the shadows neither change nor age inside it. */
    int (*suppress_begin)(void);
    int (*suppress_end)(void);
    /* SWC2 of screen register reg to address. */
    void (*store_reg)(uint32_t address, uint32_t reg);
    /* The precise position kept for the word at address (1 with a depth, else 0). */
    int (*load_word)(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
} PsxGteVertexHooks;

/* What the GTE asks of the widescreen layer, installed as the program loads: it counts the
   projected vertices of every frame, switched on or not, to tell gameplay from menus. */
typedef struct PsxGteWidescreenHooks {
    /* Nonzero while the picture is shown at 4:3 (no squash, whatever the ratio). */
    int (*present_native_43)(void);
    /* Nonzero while NCLIP should use the precise positions of its three vertices. */
    int (*precise_nclip)(void);
    /* A perspective command projected this many vertices. */
    void (*note_projection)(int vertices);
} PsxGteWidescreenHooks;

typedef struct PsxGteEnhancementHooks {
    PsxGteVertexHooks vertex;
    PsxGteWidescreenHooks ws;
} PsxGteEnhancementHooks;

/* Read inline by the executor and the decoded blocks at each hooked instruction. */
extern PsxEnhancementHooks g_enhancement_hooks;
/* Read inline by the GTE's commands and register writes. */
extern PsxGteEnhancementHooks g_gte_enhancement_hooks;
/* Precise vertices enabled and not suppressed: every vertex hook tests it first. */
extern int g_pgxp_active;
/* 1 while any widescreen site table, automatic recognition or backdrop site is configured. */
extern uint8_t g_ws_interp_hooks;

/* Installs a row (NULL: the entries that change nothing). */
void psx_enhancement_vertex_hooks_install(const PsxVertexHooks* hooks);
void psx_enhancement_ws_hooks_install(const PsxWidescreenSiteHooks* hooks);
void psx_gte_vertex_hooks_install(const PsxGteVertexHooks* hooks);
void psx_gte_ws_hooks_install(const PsxGteWidescreenHooks* hooks);

#ifdef __cplusplus
}
#endif
