#pragma once
/* The GPU on the bus: the I/O map, DMA channel 2, the timers and the interrupt controller reach it
   through its row of the bus's device table. */

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the GPU on the bus; start-up calls it before the machine's first reset, and every GPU reset
   again (which changes nothing once it is there). */
void gpu_bus_device_install(void);

#ifdef __cplusplus
}
#endif
