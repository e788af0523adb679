#include "trace/trace_hooks.h"

extern "C" {

int32_t g_ram_read_watch_active = 0;

// The I/O traces have no work in this build (the RAM read watch is part of the frame capture).
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
// Dispatches are not traced in this build.
void debug_server_trace_dispatch(uint32_t) {}

} // extern "C"
