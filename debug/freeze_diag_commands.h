#pragma once
/* Debug commands for a guest that stops making progress: the liveness snapshot, the machine
   core's small rings, the cycle stopwatch, the PC probes, the I/O traces with the read-trace
   range table, and the freeze-frame marker. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The freeze frame: 0 when unset. */
extern uint32_t g_capture_freeze_frame;

void handle_freeze_check(int id, const char* line);
void handle_d44_ring(int id, const char* line);
void handle_irqctx_ring(int id, const char* line);
void handle_sp_ring(int id, const char* line);
void handle_disp_ring(int id, const char* line);
void handle_cyc_watch(int id, const char* line);
void handle_cyc_watch_dump(int id, const char* line);
void handle_cyc_watch_clear(int id, const char* line);
void handle_pc_probe_arm(int id, const char* line);
void handle_pc_probe_dump(int id, const char* line);
void handle_pc_probe_clear(int id, const char* line);
void handle_mmio_dump(int id, const char* line);
void handle_mmio_clear(int id, const char* line);
void handle_capture_freeze(int id, const char* line);
void handle_rtrace_dump(int id, const char* line);
void handle_rtrace_clear(int id, const char* line);
void handle_rtrace_arm(int id, const char* line);
void handle_rtrace_ranges(int id, const char* line);
void handle_rtrace_stats(int id, const char* line);

#ifdef __cplusplus
}
#endif
