#pragma once
/* The CD-ROM controller, the SPU and the MDEC on the bus: the I/O map, their DMA channels, the
   clock and the interrupt controller reach them through their rows of the bus's device table. */

#ifdef __cplusplus
extern "C" {
#endif

/* Each puts its device on the bus; start-up calls them before the machine's first reset, and each
   device's reset again (which changes nothing once it is there). */
void cdrom_bus_device_install(void);
void spu_bus_device_install(void);
void mdec_bus_device_install(void);

#ifdef __cplusplus
}
#endif
