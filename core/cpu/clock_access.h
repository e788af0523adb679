#pragma once
/* The clock's side of a register access whose reach the I/O map knows. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* After an access that could reach only the devices of `event_mask` (event queue ids, one bit
   each): only their entries are moved, and the deadline is the queue's head again. */
void psx_devices_mmio_done_for(uint32_t event_mask);

#ifdef __cplusplus
}
#endif
