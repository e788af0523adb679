#include "media/cdrom.h"

// No drive is attached yet: nothing is ever scheduled.
extern "C" void cdrom_advance(uint32_t cycles) {
    (void)cycles;
}
extern "C" uint32_t cdrom_cycles_to_irq(uint32_t irq_mask) {
    (void)irq_mask;
    return 0xFFFFFFFFu;
}
