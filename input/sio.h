#pragma once
/* The SIO port (controllers and memory cards). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The port's part of the device catch-up. */
void sio_advance(uint32_t cycles);
/* Cycles until the next port event; 0xFFFFFFFF when none or mask bit 7 is clear. */
uint32_t sio_cycles_to_irq(uint32_t irq_mask);

#ifdef __cplusplus
}
#endif
