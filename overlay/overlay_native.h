#pragma once
/* The native overlay loader as the RAM-code interpreter sees it: offering a target or a call to
   native overlay code, and the fingerprint log of dispatched calls. */
#include "core/cpu/cpu_state.h"
#include "core/overlay_link.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero when a native overlay function ran for the target; `pc` then says where to go. */
int overlay_loader_dispatch(CPUState* cpu, uint32_t target);
/* 1 when a native overlay function may exist for this word-aligned main-RAM address. */
int overlay_loader_is_candidate(uint32_t address);
void overlay_loader_entries_changed(void);
/* A JAL/JALR from interpreted code, entered with `pc` = 0: nonzero when native code made the
   call (`pc` 0 for a normal return, else where the callee escaped to). */
int overlay_loader_call_native(CPUState* cpu, uint32_t target);

/* Native code's ways back into the runtime (slots of the callback table). */
int overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc);
void psx_native_bad_entry(CPUState* cpu, uint32_t owner_entry, uint32_t pc);

int overlay_fp_enabled(void);
void overlay_regs_snap(OverlayRegsSnapshot* out, const CPUState* cpu);
void overlay_fp_log(uint32_t address, const OverlayRegsSnapshot* snapshot, CPUState* cpu,
                    int native);

#ifdef __cplusplus
}
#endif
