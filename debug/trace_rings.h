#pragma once
/* The large trace rings the debug commands read: write traces, call focus, I/O traces and the
   function entry and exit rings. They are made when the debug server starts, never in a run
   without it, as zero pages that take memory only once written. PSX_DEBUG_RING_SHIFT (0..16,
   read at the start) divides every capacity by a power of two, for tests. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum DebugTraceRingId {
    DEBUG_RING_WTRACE = 0,   /* general write trace, 262,144 entries */
    DEBUG_RING_WTRACE_BOOT,  /* boot write trace, 262,144 */
    DEBUG_RING_WTRACE_ALL,   /* every write, 4,194,304 */
    DEBUG_RING_WTRACE_TRANS, /* value transitions, 1,048,576 */
    DEBUG_RING_CALL_FOCUS,   /* calls into focused functions, 1,048,576 */
    DEBUG_RING_MMIO,         /* I/O writes, 262,144 */
    DEBUG_RING_MMIO_READ,    /* I/O reads, 262,144 */
    DEBUG_RING_FN_ENTRY,     /* function entries, 262,144 */
    DEBUG_RING_FN_EXIT,      /* function exits, 262,144 */
    DEBUG_RING_GP1,          /* GP1 writes, 524,288 */
    DEBUG_RING_COUNT
} DebugTraceRingId;

/* Makes every ring not made yet (a ring the system has no room for stays absent). */
void debug_trace_rings_start(void);
/* Sets the capacity divisor 2^shift for rings made later (0..16); -1 reads the environment. */
void debug_trace_rings_set_shift(int shift);
/* Gives every ring back (tests). */
void debug_trace_rings_release(void);

int debug_trace_ring_exists(DebugTraceRingId ring);
/* Entries the ring holds when made (its full size until then). */
uint32_t debug_trace_ring_capacity(DebugTraceRingId ring);
/* Entries ever recorded; nothing records into these rings in this build. */
uint64_t debug_trace_ring_total(DebugTraceRingId ring);
/* Back to all zeros and a total of 0; nothing when the ring is absent. */
void debug_trace_ring_clear(DebugTraceRingId ring);

#ifdef __cplusplus
}
#endif
