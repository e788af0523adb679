#pragma once
/* Narrow probes of the RAM-code interpreter that the debug server arms and reads: the
   instruction-log gate, a register snapshot at a target, a watch for writes of s3 and a watch for
   loads of a value into ra. No recorder fills their snapshots in this build: they are only
   stored and reported. Also the resume and sentinel counters of the asynchronous RFE path, which
   this build does not take (they stay 0). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_insn_gate_lo, g_insn_gate_hi;

extern uint32_t g_insn_freeze_on_target;
extern uint32_t g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb;
extern uint32_t g_freeze_snap_gpr[32];

extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
extern uint32_t g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new,
    g_s3_smear_tgt, g_s3_smear_frame;

extern uint32_t g_ra_load_watch;
extern uint32_t g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn,
    g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr;
extern uint32_t g_ra_load_snap_gpr[32];

extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_async_rfe_set_count;
extern uint32_t g_sentinel_reach_async;
extern uint32_t g_pczero_async_rfe;

/* Every probe above back to 0 (tests). */
void interp_probes_reset(void);

#ifdef __cplusplus
}
#endif
