#pragma once
/* Timed loads: the load-delay credits and the access cost of each memory region. */
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Cached switches, -1 until read: PSX_LOAD_DELAY (0/1), PSX_MMIO_WAIT (0/1), PSX_POLL_PROOF
   (extra cycles for every slow-path RAM read). */
extern int32_t g_psx_load_delay;
extern int32_t g_psx_mmio_wait;
extern int32_t g_psx_poll_proof;

int psx_load_delay_enabled(void);

/* rt is the destination register; regs_mask the registers the load reads (its base). */
uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask);
uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t rt,
                                   uint32_t regs_mask);
/* LWC2's memory read: pays its access cost whatever PSX_LOAD_DELAY says. */
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);

void psx_cyc_load_timing(CPUState* cpu, uint32_t address, uint32_t size, uint32_t rt,
                         uint32_t regs_mask);
/* The access cost of a read at a physical address, charged at once. */
void psx_cyc_readmem(CPUState* cpu, uint32_t phys, uint32_t size, uint32_t base_cost, uint32_t rt);

#ifdef __cplusplus
}
#endif
