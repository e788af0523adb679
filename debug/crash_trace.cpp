#include "debug/crash_trace.h"

// The crash trace records nothing in this build: no report, an empty dispatch ring and an
// unknown-dispatch ring that drops what it is given.
extern "C" {

void psx_crash_trace_dump(const char*, const char*) {}
uint64_t crash_trace_dispatch_seq_get(void) {
    return 0;
}
uint32_t crash_trace_dispatch_ring_get(uint64_t) {
    return 0;
}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

} // extern "C"
