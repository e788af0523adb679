#pragma once
/* DMA controller. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_dma_exec_depth; /* > 0 while DMA moves words */
extern int32_t g_dma_cur_ch;     /* -1 when none */
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

/* The DMA controller's part of the device catch-up. */
void dma_advance(uint32_t cycles);
/* Cycles until DMA state next changes; 0xFFFFFFFF when nothing is in flight. */
uint32_t dma_cycles_to_internal_event(void);

#ifdef __cplusplus
}
#endif
