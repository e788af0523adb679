#pragma once
/* The geometry coprocessor (COP2): register access and command execution over the COP2 bank of
   the CPU record. Generated code, the interpreter and native overlays reach the GTE only here. */
#include <stdint.h>

#include "core/cpu/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one GTE command (the COP2 command instruction's low 25 bits suffice). An undefined
   command halts the run. */
void gte_execute(CPUState* cpu, uint32_t cmd);

/* MFC2 / SWC2 value of data register n (only n's low 8 bits count); numbers above 31 read 0. */
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
/* CFC2 value of control register n; numbers above 31 read 0. */
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
/* MTC2 / LWC2 into data register n; numbers above 31 are ignored. */
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
/* CTC2 into control register n; numbers above 31 are ignored. */
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);

/* The GTE's state outside the CPU record's bank: precise-vertex shadows and geometry cache
   invalidated (the bank itself is reset with the record). */
void gte_reset(void);
/* After a state load: canonical bank, precise-vertex shadows and geometry cache invalidated. */
void gte_canonicalize_cpu_state(CPUState* cpu);

/* While a verification replay re-runs guest code, GTE work must leave no trace outside the
   bank. Begin returns 0 when a replay is already sandboxed (the caller must then not end it). */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* Commands are not counted; kept for the debug report. */
uint64_t gte_get_exec_count(void);

#ifdef __cplusplus
}
#endif
