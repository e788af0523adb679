#pragma once
/* The phase sampler: a thread that looks every millisecond, without locks, at what the emulation
   thread executes and which guest code is hot. Per-second slots for the last 64 seconds, totals
   since start, and hot-address tables for native overlay and compiled code. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PHASE_SECONDS = 64, PHASE_HOT_SLOTS = 4096 };

typedef struct PhaseSlot {
    uint64_t second;
    uint32_t total, interp, native, compiled, gpu, exc;
} PhaseSlot;

typedef struct PhaseHotTable {
    uint32_t addr[PHASE_HOT_SLOTS]; /* 0: empty */
    uint64_t count[PHASE_HOT_SLOTS];
    uint64_t drops;
} PhaseHotTable;

/* Starts the thread once; it never stops. */
void phase_sampler_start(void);
/* One sample taken at second `second` (the thread's body calls it every millisecond). */
void phase_sampler_sample(uint64_t second, uint32_t phase, int in_exception, uint32_t native_addr,
                          uint32_t compiled_addr);
/* Adds one sample of address to a hot table: 16 probes from (address / 4) x 2,481; a table whose
   probes are all taken counts a drop. Address 0 is ignored. */
void phot_add_to(uint32_t* addresses, uint64_t* counts, uint64_t* drops, uint32_t address);

const PhaseSlot* phase_sampler_slots(void);
void phase_sampler_totals(uint64_t* samples, uint64_t* interp, uint64_t* native,
                          uint64_t* compiled);
const PhaseHotTable* phase_sampler_hot(int compiled);
/* The sampler's clock: seconds of the system's monotonic clock, or the second fixed by
   phase_sampler_fix_second (0 goes back to the clock; tests). */
uint64_t phase_sampler_now_second(void);
void phase_sampler_fix_second(uint64_t second);
/* Tables and totals zeroed (tests). */
void phase_sampler_reset(void);

#ifdef __cplusplus
}
#endif
