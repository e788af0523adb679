#pragma once
/* The clock's side of a register access. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* After an access whose devices rescheduled their own entries: the entries marked meanwhile are
   asked again, and the deadline is the queue's head again. */
void psx_devices_mmio_done_scheduled(void);

#ifdef __cplusplus
}
#endif
