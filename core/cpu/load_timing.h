#pragma once
/* Timed loads: the load-delay credits and the access cost of each memory region. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/cpu/load_delay.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/overlay_link.h"
#include "trace/trace_hooks.h"

#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cached switches, -1 until read: PSX_LOAD_DELAY (0/1), PSX_POLL_PROOF (extra cycles for every
   slow-path RAM read), read inline by generated code; and PSX_MMIO_WAIT (0/1), read only by the
   slow path, through its cache's address. */
extern int32_t g_psx_load_delay;
extern int32_t g_psx_poll_proof;
int32_t* psx_mmio_wait_switch(void);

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

enum {
    PSX_LOAD_RAM_CREDIT = 5,   /* RAM wait states plus the base cost of a load */
    PSX_LOAD_UNOVERLAPPED = 2, /* on top when no load retired at this instruction */
};

/* Word and halfword loads may read RAM directly: nothing observes or replaces the access.
   KSEG2 shares the low address bits with RAM but reads as 0 on the bus, so it is excluded. */
static inline __attribute__((always_inline)) int psx_cyc_ram_fast_path(uint32_t address) {
    return g_ls_mode == 0 && !g_ds_recording && (address & 0x1F800000u) == 0 &&
           address < 0xC0000000u;
}

/* Byte and GTE reads skip the bus only when no replay, recorder, read watch or DMA could see
   them. */
static inline __attribute__((always_inline)) int psx_cyc_ram_byte_direct(uint32_t address) {
    return !g_ls_mode && !g_ls_replay_active && (address & 0x1F800000u) == 0 &&
           address <= 0xBFFFFFFFu && !g_ds_recording && !g_ram_read_watch_active &&
           g_dma_exec_depth <= 0;
}

/* A direct RAM load's timing (load delay on): the issue, a load pending into rt overtaken, the
   access charged at once and its latency left as rt's credit. */
static inline __attribute__((always_inline)) void
psx_cyc_ram_load_timing(CPUState* cpu, uint32_t rt, uint32_t regs_mask) {
    psx_ld_issue(cpu, regs_mask, rt);
    cpu->ld_credit[cpu->ld_absorb_reg] = 0;
    cpu->ld_absorb_reg = 0;
    cpu->ld_pending_credit = PSX_LOAD_RAM_CREDIT;
    psx_cyc_charge_inline(PSX_LOAD_RAM_CREDIT +
                          (cpu->ld_last_reg == PSX_LD_NO_REG ? PSX_LOAD_UNOVERLAPPED : 0));
    cpu->ld_pending_reg = (uint8_t)rt;
}

/* psx_cyc_load_word (size 4) and psx_cyc_load_half (size 2) with their common case inline: RAM
   read directly, load delay on. */
static inline __attribute__((always_inline)) uint32_t
psx_cyc_load_ram_inline(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t regs_mask,
                        uint32_t size) {
    if (g_psx_load_delay <= 0 || !psx_cyc_ram_fast_path(address))
        return size == 4 ? psx_cyc_load_word(cpu, address, rt, regs_mask)
                         : psx_cyc_load_half(cpu, address, rt, regs_mask);
    psx_cyc_ram_load_timing(cpu, rt, regs_mask);
    const uint8_t* p = &ram[address & PSX_RAM_MASK];
    if (size == 4) {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
/* The access cost of a read at a physical address, charged at once. */
void psx_cyc_readmem(CPUState* cpu, uint32_t phys, uint32_t size, uint32_t base_cost, uint32_t rt);

#ifdef __cplusplus
}
#endif
