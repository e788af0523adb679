#pragma once
/* The DMA controller: seven channels between guest RAM and the devices (0 MDEC in, 1 MDEC out,
   2 GPU, 3 CD-ROM, 4 SPU, 5 expansion port, 6 ordering-table clear), DPCR and DICR. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_DMA_CHANNELS = 7,
    PSX_DMA_SNAPSHOT_BYTES = 209,
    PSX_DMA_BASE = 0x1F801080,
    PSX_DMA_DPCR = 0x1F8010F0,
    PSX_DMA_DICR = 0x1F8010F4,
    PSX_DMA_MAX_WORDS = 0x80000, /* a longer guest transfer is fatal */
};

/* > 0 while DMA moves words. Read by the interpreter's direct RAM loads at every byte load, so
   it stays a variable. */
extern int32_t g_dma_exec_depth;

/* The transfer moving words now, for the bus workarounds' log and the store attribution. */
typedef struct DmaCurrent {
    int32_t ch; /* -1 when none */
    uint32_t madr;
    uint32_t bcr;
    uint32_t initiator_pc; /* the store that started it */
} DmaCurrent;
DmaCurrent* psx_dma_current(void);

/* Idle channels, DPCR 0x07654321, DICR 0; clears the trace ring and the CD-ROM history. */
void dma_init(void);

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
/* Writes the bits of value selected by mask. */
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

/* DICR with bit 31 computed as the guest reads it. */
uint32_t dma_get_dicr(void);
uint32_t dma_get_dpcr(void);
/* 1 while channel 3 moves sector data into RAM. */
int dma_cdrom_transfer_active(void);

/* The DMA controller's part of the device catch-up. */
void dma_advance(uint32_t cycles);
/* Cycles until interrupt 3 may come due (0xFFFFFFFF: never, or mask bit 3 clear). */
uint32_t dma_cycles_to_irq(uint32_t irq_mask);
/* The same, counting only channels whose completion interrupt is enabled in DICR. */
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask);
/* Cycles until DMA state next changes; 0xFFFFFFFF when nothing is in flight. */
uint32_t dma_cycles_to_internal_event(void);

/* The 209-byte little-endian savestate section. */
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t* out);
/* 1 after restoring; 0 with nothing changed for null, a length other than 209, or an image
   the controller could not have written (flags other than 0 or 1, more words left than asked
   for, a start outside RAM, reserved DICR bits). */
int dma_snapshot_read(const uint8_t* in, uint32_t length);

#ifdef __cplusplus
}
#endif
