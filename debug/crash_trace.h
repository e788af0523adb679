#pragma once
/* The crash trace: the last-run report (psx_last_run_report.json), the crash and stop signal
   handlers, the exit origin, and the dispatch rings the report is written from. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PlatformFault;

/* Writes the last-run report with this reason; fault is the host fault of a crash signal, or
   null. Written twice: complete before the native stack scan, then with it. */
void psx_crash_trace_dump(const char* reason, const struct PlatformFault* fault);
/* Installs the crash handlers (fault signals, SIGINT/SIGTERM, the exit hook). Once, at start-up,
   before the frontend registers its own exit hooks, so the report is written after them. */
void psx_crash_trace_install_handlers(void);
/* Which path ended a normal run; the pointer is kept, so pass a string literal. Null is
   ignored. */
void psx_crash_trace_set_exit_origin(const char* tag);
const char* psx_crash_trace_exit_origin(void);
/* Called (outside any signal handler) when SIGINT or SIGTERM arrives, to end the run through
   its normal shutdown. Without a hook the process exits with status 0, which runs the exit
   hooks. */
void psx_crash_trace_set_stop_hook(void (*hook)(int signo));
/* Ends the run through the same normal shutdown as SIGINT/SIGTERM, keeping the exit origin
   already set: the stop hook carries it out, or without one the process exits with status 0. */
void psx_crash_trace_request_stop(void);
/* 1 once SIGINT or SIGTERM arrived (a halted run, which no longer reaches the frontend's stop,
   ends on it). */
int psx_crash_trace_stop_requested(void);
/* Runs once just before the report's native stack scan (tests use it to crash there). */
void psx_crash_trace_set_scan_probe(void (*probe)(void));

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

/* A target nothing could run: appended to the unknown-dispatch ring and counted per target. */
void psx_unknown_dispatch_record(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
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
