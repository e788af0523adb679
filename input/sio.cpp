#include "input/sio.h"

// No transfer is ever in flight yet.
extern "C" void sio_advance(uint32_t cycles) {
    (void)cycles;
}
extern "C" uint32_t sio_cycles_to_irq(uint32_t irq_mask) {
    (void)irq_mask;
    return 0xFFFFFFFFu;
}
