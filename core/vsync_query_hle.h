#pragma once
/* The vertical-blank query routine performed in host code with its exact cycle cost. While the
   disc loads, a call from a listed polling site first moves the clock to the next device event.
   A caller that intercepts the routine's entry configures it and hands calls over; until then
   every try declines. */
#include "core/cpu/cpu_state.h"
#include "core/event_horizon_sites.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The routine's address (0: none), the guest words holding the vertical-blank counter, the
   GPUSTAT pointer, the root counter 1 pointer and the routine's cached timer-1 value. */
void psx_vsync_query_hle_configure(uint32_t routine, uint32_t counter_addr,
                                   uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                                   uint32_t timer1_cache_addr);
/* 0 unless a routine is configured and pc is its address; else psx_vsync_query_hle_enter. */
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t pc);
/* 1: the routine was performed and `pc` is its return address; 0: it must run as code. */
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t pc, uint32_t counter_addr,
                              uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                              uint32_t timer1_cache_addr);

/* Forgets the routine and both site lists and turns every switch back to its start value
   (a new session, tests); the counters stay. */
void psx_vsync_query_hle_reset(void);

/* Each stores its argument as 0 or 1 and returns it. */
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);

/* The counters and switches as JSON members without braces; returns the length written. */
int psx_vsync_query_hle_stats_json(char* buffer, int size);
/* Both kinds of horizon jumps summed (either pointer may be null). */
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

#ifdef __cplusplus
}
#endif
