#pragma once
/* Savestate, rewind, self-check and netplay requests served at interrupt check points. */
#include "core/cpu/cpu_state.h"
#include "state/netplay.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each serves its pending request; pc is where execution resumes. A load does not return. */
void savestate_poll(CPUState* cpu, uint32_t pc);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);
/* Nonzero when the rollback self-check is enabled. */
int psx_selfcheck_enabled(void);

/* Netplay is built out: no snapshots, never a recovered address (psx_netplay_active is in
   state/netplay.h). */
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc);

/* Puts the polls, the rollback questions and the boot capture in the machine's layer table
   (core/layer_hooks.h). Each way of giving this layer work (a queued save or load, rewind
   configured, the self-check started, the boot capture armed) calls it first, so the check
   points never miss a request. */
void state_layer_hooks_install(void);

#ifdef __cplusplus
}
#endif
