#include "core/cpu/generated_cold.h"

#include "core/cpu/generated_contract.h"
#include "core/cpu/icache.h"
#include "core/cpu/load_delay.h"

extern "C" {

void psx_gen_cold_icache_fetch(CPUState* cpu, uint32_t pc) {
    psx_icache_fetch(cpu, pc);
}

void psx_gen_cold_cyc_step(CPUState* cpu, uint32_t regs_mask) {
    psx_cyc_step(cpu, regs_mask);
}

uint32_t psx_gen_cold_load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                                uint32_t insn_pc) {
    return psx_gen_load_word(cpu, address, rt, regs_mask, insn_pc);
}

uint32_t psx_gen_cold_load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                                uint32_t insn_pc) {
    return psx_gen_load_half(cpu, address, rt, regs_mask, insn_pc);
}

uint32_t psx_gen_cold_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask) {
    return psx_gen_load_byte(cpu, address, rt, regs_mask);
}

void psx_gen_cold_store_word(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    psx_gen_store_word(cpu, address, value, insn_pc);
}

void psx_gen_cold_store_half(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    psx_gen_store_half(cpu, address, value, insn_pc);
}

void psx_gen_cold_store_byte(CPUState* cpu, uint32_t address, uint32_t value, uint32_t insn_pc) {
    psx_gen_store_byte(cpu, address, value, insn_pc);
}

void psx_gen_cold_run_open(const CPUState* cpu, PsxGenRun* run, PsxGenRec* rec) {
    psx_gen_run_open(cpu, run, rec);
}

void psx_gen_cold_run_snap(const CPUState* cpu, const PsxGenRec* rec, PsxGenSnap* snap) {
    psx_gen_run_snap(cpu, rec, snap);
}

void psx_gen_cold_run_close(const CPUState* cpu, PsxGenRun* run, const PsxGenRec* rec) {
    psx_gen_run_close(cpu, run, rec);
}

void psx_gen_cold_run_note_load(PsxGenRec* rec, uint32_t address, uint32_t size) {
    psx_gen_run_note_load(rec, address, size);
}

void psx_gen_cold_run_note_byte(const CPUState* cpu, PsxGenRec* rec, PsxGenSnap* snap,
                                uint32_t address) {
    psx_gen_run_note_byte(cpu, rec, snap, address);
}

void psx_gen_cold_run_byte_timed(PsxGenRec* rec, PsxGenSnap* snap) {
    psx_gen_run_byte_timed(rec, snap);
}

void psx_gen_cold_run_stall_timed(CPUState* cpu, PsxGenRec* rec, PsxGenSnap* snap) {
    psx_gen_run_stall_timed(cpu, rec, snap);
}

void psx_gen_cold_run_bail(CPUState* cpu, const PsxGenSnap* snap, uint32_t charged,
                           PsxGenRec* rec) {
    psx_gen_run_bail(cpu, snap, charged, rec);
}

} // extern "C"
