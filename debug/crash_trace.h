#pragma once
/* The crash trace: the last-run report and the rings it is written from. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the last-run report with this reason (detail may be null). */
void psx_crash_trace_dump(const char* reason, const char* detail);
/* The dispatch ring: how many targets were recorded, and the one with this sequence number. */
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);
/* A target nothing could run: appended to the unknown-dispatch ring and counted per target. */
void psx_unknown_dispatch_record(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0,
                                 uint32_t a1);

#ifdef __cplusplus
}
#endif
