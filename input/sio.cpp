#include "input/sio.h"

// No transfer is ever in flight yet, no device answers and no card operation can stick.
extern "C" void sio_advance(uint32_t cycles) {
    (void)cycles;
}
extern "C" uint32_t sio_cycles_to_irq(uint32_t irq_mask) {
    (void)irq_mask;
    return 0xFFFFFFFFu;
}
extern "C" uint32_t sio_read(uint32_t) {
    return 0;
}
extern "C" void sio_write(uint32_t, uint32_t) {}
extern "C" void sio_tick(int) {}
extern "C" int sio_card_should_hold_imask_bit7(void) {
    return 0;
}
extern "C" void sio_card_handoff_on_imask(uint32_t, uint32_t) {}

// The port has no transfers and no card state yet.
extern "C" uint32_t sio_get_seq(void) {
    return 0;
}
extern "C" int sio_card_protocol_active(void) {
    return 0;
}
extern "C" void sio_oxl_card_unstick_pump(void) {}
