#pragma once
/* The host layer's clocks. Any thread. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds since the host layer started (the clock of key repeat and input guards). */
uint32_t host_ticks_ms(void);
/* A fine monotonic counter and its ticks per second. */
uint64_t host_perf_counter(void);
uint64_t host_perf_frequency(void);

#ifdef __cplusplus
}
#endif
