#pragma once
/* Starvation hooks of the device catch-up. */

#ifdef __cplusplus
extern "C" {
#endif

/* Every 0x10000 and 0x100000 guest cycles; both record nothing in this system. */
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

#ifdef __cplusplus
}
#endif
