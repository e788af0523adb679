#pragma once
/* The rings of dispatch activity: every target nothing could run, with its caller's registers and
   the frame, and how often each distinct target was seen. The last-run report ends with them. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The dispatch ring: how many targets were recorded, and the one with this sequence number.
   Nothing records into it in this system. */
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);

enum { CRASH_TRACE_UNKNOWN_CAPACITY = 65536 };
typedef struct CrashTraceUnknownRecord {
    uint64_t seq;
    uint32_t addr;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
} CrashTraceUnknownRecord;

/* A target nothing could run: appended to the unknown-dispatch ring with the frame it
   happened in, and counted per target. */
void psx_unknown_dispatch_record(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0,
                                 uint32_t a1, uint32_t frame);
uint64_t crash_trace_unknown_seq_get(void);
/* Copies the record in the slot of this sequence number. */
void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index);
/* Distinct unknown targets seen. */
int crash_trace_unknown_unique_count(void);
/* The distinct-target table: a slot per target seen, phys 0 marking an empty slot. */
enum { CRASH_TRACE_UNIQUE_SLOTS = 1024 };
typedef struct CrashTraceUniqueSlot {
    uint32_t phys;
    uint64_t count;
} CrashTraceUniqueSlot;
CrashTraceUniqueSlot* crash_trace_unknown_unique_table(void);
/* Empties the table and counts again the records the ring still holds, oldest first. */
void crash_trace_unknown_unique_rebuild(void);
/* Both rings and the counts emptied (tests, new session). */
void crash_trace_rings_reset(void);

#ifdef __cplusplus
}
#endif
