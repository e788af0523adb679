#pragma once
/* Guest-thread and exception-escape events for the debug server. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void debug_server_log_thread_event(uint32_t kind, struct CPUState* cpu, uint32_t a, uint32_t b,
                                   uint32_t pc);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);

#ifdef __cplusplus
}
#endif
