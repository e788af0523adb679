#pragma once
/* The CD-ROM controller. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The controller's part of the device catch-up. */
void cdrom_advance(uint32_t cycles);
/* Cycles until the next controller event; 0xFFFFFFFF when none or mask bit 2 is clear. */
uint32_t cdrom_cycles_to_irq(uint32_t irq_mask);

#ifdef __cplusplus
}
#endif
