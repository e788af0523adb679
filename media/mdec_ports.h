#pragma once
/* The MDEC as the I/O dispatch and DMA channels 0 and 1 see it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0x1F801820 data port (reading consumes an output word), 0x1F801824 status / control. */
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
/* Bulk input; returns the words taken, 0 when it takes none. */
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);

void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

#ifdef __cplusplus
}
#endif
