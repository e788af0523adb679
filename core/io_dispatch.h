#pragma once
/* I/O register dispatch for the physical range 0x1F801000-0x1F803FFF: routes each access to the
   device owning the register, converts between access widths, and keeps the registers that have
   no device of their own (memory control, RAM size) and the I_MASK write trace. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The registers with no device of their own, and what the idle detector and the overlay loader
   watch of the I/O traffic. */
typedef struct IoDispatchState {
    uint32_t mem_ctrl[16];
    uint32_t ram_size_reg;
    uint64_t mmio_access_count;
    /* Set by the overlay loader while it runs code in shadow; every I/O access adds it to the
       hits. */
    uint32_t shadow_mmio_watch;
} IoDispatchState;
IoDispatchState* psx_io_dispatch(void);

typedef struct IoDispatchStats {
    uint64_t shadow_mmio_hits;
    uint64_t vblank_ack_count; /* I_STAT writes that acknowledged a pending vertical blank */
    uint64_t openbus_reads;    /* accesses no register answered */
    uint64_t openbus_writes;
} IoDispatchStats;
IoDispatchStats* psx_io_dispatch_stats(void);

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
