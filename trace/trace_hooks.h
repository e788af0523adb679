#pragma once
/* Store and read trace hooks of the debug server. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while a RAM read watch is armed. */
extern int32_t g_ram_read_watch_active;

/* A 32-bit RAM read in the given frame at the given guest cycle, for the per-frame access record
   (trace/access_record.h). */
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value, uint64_t frame,
                                       uint64_t cycle);
/* The I/O, dispatch and store trace points. Nothing records them in this build (the debug
   server's I/O trace rings stay empty): they are inline and empty so the bus and the dispatcher
   pay nothing per access. A recording build gives each a flag test in front of an out-of-line
   call, as the RAM read watch has. */
static inline void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
    (void)address;
    (void)value;
    (void)width;
}
static inline void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    (void)address;
    (void)value;
    (void)width;
}
/* Every native function the dispatcher runs, by dispatch key. */
static inline void debug_server_trace_dispatch(uint32_t key) {
    (void)key;
}
/* Every RAM and scratchpad store (width in bytes). */
static inline void debug_server_trace_write_check(uint32_t offset, uint32_t old_value,
                                                  uint32_t new_value, uint32_t width) {
    (void)offset;
    (void)old_value;
    (void)new_value;
    (void)width;
}

#ifdef __cplusplus
}
#endif
