#pragma once
/* Interrupt check points and the ways back from a guest exception handler. */
#include "core/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A check point: may run an interrupt handler and return, or not return at all. */
void psx_check_interrupts(CPUState* cpu);
/* The same, with the guest address control goes to next. */
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);

/* RFE ran in the handler. */
void psx_rfe_mark_escape(void);
/* After every dispatched call: leaves for the exception entry when an RFE is pending. */
void psx_rfe_escape_check(CPUState* cpu);
/* A guest register restore (longjmp) finished: back to the exception entry when one is active. */
void psx_restore_state_escape(void);

#ifdef __cplusplus
}
#endif
