#include "trace/thread_events.h"

// The debug server keeps no event logs in this build.
extern "C" {

void debug_server_log_thread_event(uint32_t, struct CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}

} // extern "C"
