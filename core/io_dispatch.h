#pragma once
/* I/O register dispatch for the physical range 0x1F801000-0x1F803FFF: routes each access to the
   device owning the register, converts between access widths, and keeps the registers that have
   no device of their own (memory control, RAM size) and the I_MASK write trace. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t mem_ctrl[16];
extern uint32_t ram_size_reg;

extern uint64_t g_mmio_access_count;
/* Set by the overlay loader while it runs code in shadow; every I/O access adds it to the hits. */
extern uint32_t g_shadow_mmio_watch;
extern uint64_t g_shadow_mmio_hits;
/* I_STAT writes that acknowledged a pending vertical blank. */
extern uint64_t g_vblank_ack_count;
/* Accesses no register answered. */
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;

uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address);
uint32_t mmio_read8(uint32_t address);
/* The 16- and 8-bit forms use the low 16 or 8 bits of value. */
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);

/* One I_MASK write: the bits selected by mask take those of value. */
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits);

enum { PSX_IMASK_TRACE_SIZE = 4096 };

typedef struct ImaskTraceEntry {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;     /* guest function running at the write */
    uint32_t store_pc; /* the store instruction */
    uint8_t width_bits;
    uint8_t bit7_set;
    uint8_t bit7_clear;
    uint8_t in_exception;
} ImaskTraceEntry;

/* Ring of I_MASK writes; each output is optional. */
const ImaskTraceEntry* memory_get_imask_trace(uint32_t* next_index, uint32_t* count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
/* The access and open-bus counters back to zero and the shadow watch disarmed. */
void io_dispatch_counters_reset(void);

#ifdef __cplusplus
}
#endif
