#pragma once
/* The host's monotonic millisecond clock and its high-resolution sleep, usable from any thread
 * (the frame pacer on the main thread, the frame-interpolation thread). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Monotonic host milliseconds. */
uint64_t psx_host_mono_ms(void);
/* Sleeps us microseconds; 0 returns at once. Every caller wakes at its own due time. */
void psx_host_sleep_micros(uint32_t us);

#ifdef __cplusplus
}
#endif
