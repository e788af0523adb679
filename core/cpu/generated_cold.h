#pragma once
/* Out-of-line copies of the helpers a generated unit calls on its cold paths: a timed run's
   exact copy, which runs once per change of the load-delay record, and a replay's leave. Each
   does exactly what the inline helper of the same name without "cold_" does; a call in place of
   the inlined body keeps each such site a few instructions, which was most of a unit's compile
   time. */
#include "core/cpu/cpu_state.h"
#include "core/cpu/generated_runs.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_gen_cold_icache_fetch(CPUState* cpu, uint32_t pc);
void psx_gen_cold_cyc_step(CPUState* cpu, uint32_t regs_mask);
uint32_t psx_gen_cold_load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                                uint32_t insn_pc);
uint32_t psx_gen_cold_load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                                uint32_t insn_pc);
uint32_t psx_gen_cold_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask);
void psx_gen_cold_store_word(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc);
void psx_gen_cold_store_half(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc);
void psx_gen_cold_store_byte(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc);
void psx_gen_cold_run_open(const CPUState* cpu, PsxGenRun* run, PsxGenRec* rec);
void psx_gen_cold_run_snap(const CPUState* cpu, const PsxGenRec* rec, PsxGenSnap* snap);
void psx_gen_cold_run_close(const CPUState* cpu, PsxGenRun* run, const PsxGenRec* rec);
void psx_gen_cold_run_note_load(PsxGenRec* rec, uint32_t address, uint32_t size);
void psx_gen_cold_run_note_byte(const CPUState* cpu, PsxGenRec* rec, PsxGenSnap* snap,
                                uint32_t address);
void psx_gen_cold_run_byte_timed(PsxGenRec* rec, PsxGenSnap* snap);
void psx_gen_cold_run_stall_timed(CPUState* cpu, PsxGenRec* rec, PsxGenSnap* snap);
void psx_gen_cold_run_bail(CPUState* cpu, const PsxGenSnap* snap, uint32_t charged, PsxGenRec* rec);

#ifdef __cplusplus
}
#endif
