#pragma once
/* Parity trace: who last wrote a handful of watched guest words. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a guest word for the trace. */
typedef uint32_t (*ParityReadFn)(CPUState* cpu, uint32_t address);

enum { PARITY_EVENT_FUNCTION_ENTRY = 0, PARITY_EVENT_THREAD_SWITCH = 1 };

int parity_trace_is_armed(void);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadFn reader, CPUState* cpu);
void parity_trace_note_write(uint32_t ram_offset, uint32_t length, uint32_t writer_pc);

#ifdef __cplusplus
}
#endif
