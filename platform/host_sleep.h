#pragma once
/* Host sleeps usable from any thread (the frame pacer, the frame-interpolation thread). */

#ifdef __cplusplus
extern "C" {
#endif

/* Sleeps ms milliseconds, capped at 1,000,000; 0 returns at once. */
void psx_host_sleep_ms(unsigned ms);

#ifdef __cplusplus
}
#endif
