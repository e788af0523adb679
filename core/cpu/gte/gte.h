#pragma once
/* The geometry coprocessor (COP2) over the CPU record's bank; every caller reaches it only here. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Only the low 25 bits count. An undefined command halts the run. */
void gte_execute(CPUState* cpu, uint32_t cmd);

/* Registers above 31 read 0 and ignore writes. */
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);

/* The bank itself is reset with the CPU record. */
void gte_reset(void);
/* After a state load: canonical bank, precise-vertex shadows and geometry cache invalidated. */
void gte_canonicalize_cpu_state(CPUState* cpu);

/* A verification replay's GTE work leaves no trace outside the bank. Begin returns 0 when
   already sandboxed: the caller must then not end it. */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* Always 0: kept for the debug report. */
uint64_t gte_get_exec_count(void);

#ifdef __cplusplus
}
#endif
