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

#ifdef __cplusplus
}
#endif
