#pragma once
/* The SPU as the I/O dispatch and DMA channel 4 see it. */
#include <stdint.h>

#include "media/audio_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers 0x1F801C00-0x1F801FFF (16-bit values). */
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
/* One word to or from SPU RAM at the transfer address. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);

#ifdef __cplusplus
}
#endif
