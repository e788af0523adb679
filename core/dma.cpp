#include "core/dma.h"

extern "C" {

int32_t g_dma_exec_depth = 0;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

// No transfer runs asynchronously yet, so there is never anything to progress.
void dma_advance(uint32_t cycles) {
    (void)cycles;
}
uint32_t dma_cycles_to_internal_event(void) {
    return 0xFFFFFFFFu;
}

} // extern "C"
