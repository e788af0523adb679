#pragma once
/* The widescreen substitutions the interpreter applies to the instructions it runs: at a
 * configured or recognised site the game's own result is replaced by the widened one. Each
 * function takes the plain result the instruction computed and returns the one to keep; the
 * executor reaches them through the CPU's enhancement table (core/enhancement_hooks.h), only
 * while `g_ws_interp_hooks` is set. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t interp_ws_addi(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain);
uint32_t interp_ws_slt(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t plain);
uint32_t interp_ws_sltu(uint32_t pc, uint32_t word, uint32_t plain);
uint32_t interp_ws_slti(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t rs_value,
                        uint32_t plain);
uint32_t interp_ws_sltiu(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t plain);
/* SUB/SUBU with rs = r0. */
uint32_t interp_ws_negsub(uint32_t pc, uint32_t rt_value, uint32_t plain);
/* The branch decision of a BLTZ. */
int interp_ws_bltz(uint32_t pc, uint32_t rs_value, int plain_taken);
uint32_t interp_ws_lui(uint32_t pc, uint32_t word, uint32_t plain);
/* The word an LW loaded. */
uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded);
/* The halfword an SH stores. */
uint32_t interp_ws_sh(uint32_t pc, uint32_t value);

/* The backdrop hook for ADDI, ADDIU, ADDU and OR: when automatic backdrop handling applies and
 * pc is a recognised backdrop edge computation, writes the edge value to the destination, notes
 * it in the backdrop ring and returns 1 (the instruction is complete); else returns 0. */
int interp_ws_backdrop(CPUState* cpu, uint32_t pc, uint32_t word);
/* The backdrop kind (0 none, 1 left, 2 right) and value recognised at pc, through the cache. */
int interp_ws_backdrop_site_kind(uint32_t pc, int32_t* value);

/* Puts these functions in the CPU's enhancement table: the layer does so whenever it turns its
 * sites on, so the executor never meets the plain entries while the flag is set. */
void ws_interp_sites_install(void);

#ifdef __cplusplus
}
#endif
