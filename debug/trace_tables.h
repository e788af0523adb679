#pragma once
/* The debug server's small trace tables: eight byte watchpoints, the write-trace range table with
   the boot and translation range counts, and the I/O read-trace range table. Nothing consults
   the watchpoints or the write-trace ranges in this build (the store hook has no work). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEBUG_WATCHPOINTS = 8,
    DEBUG_WTRACE_RANGES = 64,
    DEBUG_WTRACE_DEFAULT_RANGES = 22,
    DEBUG_RTRACE_RANGES = 8,
};

typedef struct WatchSlot {
    uint32_t address; /* as requested, not masked */
    uint8_t value;    /* the byte there when the slot was armed */
    uint32_t active;
} WatchSlot;

typedef struct WriteTraceRange {
    uint32_t lo, hi; /* physical, hi exclusive */
} WriteTraceRange;

extern WatchSlot s_watchpoints[DEBUG_WATCHPOINTS];
extern WriteTraceRange s_wtrace_ranges[DEBUG_WTRACE_RANGES];
extern int32_t s_wtrace_range_count;
extern int32_t s_wtrace_boot_range_count;
extern int32_t s_wtrace_trans_range_count;
extern WriteTraceRange s_mmio_rtrace_ranges[DEBUG_RTRACE_RANGES];
extern int32_t s_mmio_rtrace_range_count;

/* The server's start: no watchpoints, the built-in write-trace ranges with the boot and
   translation traces on, and the two read-trace ranges (CD-ROM registers, I_STAT/I_MASK). */
void debug_trace_tables_start(void);
/* Everything empty and off, as before any start (tests). */
void debug_trace_tables_reset(void);

#ifdef __cplusplus
}
#endif
