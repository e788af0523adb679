#include "media/spu_ports.h"

// No SPU is attached yet: registers read 0, DMA words vanish and SPU RAM reads 0.
extern "C" {

uint32_t spu_read(uint32_t) {
    return 0;
}
void spu_write(uint32_t, uint32_t) {}
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) {
    return 0;
}

} // extern "C"
