#pragma once
/* A stepping and breakpoint interface over the interpreter that the debugger could drive. Nothing
   drives it: every call does nothing and answers 0, and no breakpoint can be added
   (interp_break_add answers PSX_INTERP_NO_BREAKPOINT). */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_INTERP_NO_BREAKPOINT 0xFFFFFFFFu

int interp_init(void);
int interp_step(CPUState* cpu);
int interp_run(CPUState* cpu, uint32_t max_instructions);
int interp_hit_breakpoint(uint32_t pc);
uint32_t interp_break_add(uint32_t pc);
int interp_break_remove(uint32_t id);
int interp_break_clear_all(void);
int interp_trace_enable(int on);
uint32_t interp_trace_count(void);
int interp_trace_get(uint32_t index, uint32_t* pc, uint32_t* instruction);

#ifdef __cplusplus
}
#endif
