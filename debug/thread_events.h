#pragma once
/* Guest-thread and exception-escape events for the debug server. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_log_thread_event(uint32_t kind, CPUState* cpu, uint32_t a, uint32_t b,
                                   uint32_t pc);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);
/* A device raised interrupt line `bit`; recorded in the device-event ring when armed. */
void device_trace_note(uint32_t bit, uint32_t source);

#ifdef __cplusplus
}
#endif
