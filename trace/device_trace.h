#pragma once
/* Device-event trace: every interrupt line raised, with guest cycle and host frame. Armed at
   start from the environment; off, it costs the interrupt path one flag test. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DEVICE_TRACE_CAPACITY = 1048576 };

typedef struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t host_cycle;
    uint32_t host_frame;
    uint32_t source; /* interrupt line */
    uint32_t value;
} DeviceTraceRecord;

void device_trace_arm(int flag);
/* A device raised interrupt line `bit` at this guest cycle and host frame; recorded when armed
   (the caller tests device_trace_is_armed first, so an unarmed run reads no clock). */
void device_trace_note(uint32_t bit, uint32_t source, uint64_t host_cycle, uint32_t host_frame);
/* Makes the ring when it is not made yet (the debug server's start). */
void device_trace_reserve(void);
/* Counter to 0, ring zeroed. */
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
/* The newest n records (capped at those written and the ring), oldest first; the count. */
uint32_t device_trace_get(DeviceTraceRecord* out, uint32_t n);
/* Name of an interrupt line, "?" past the last. */
const char* device_source_str(uint32_t source);

#ifdef __cplusplus
}
#endif
