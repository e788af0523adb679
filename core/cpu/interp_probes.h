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

typedef struct InterpProbes {
    uint32_t insn_gate_lo;
    uint32_t insn_gate_hi;
    uint32_t insn_freeze_on_target;
    uint32_t freeze_snap_valid;
    uint32_t freeze_snap_pc;
    uint32_t freeze_snap_insn;
    uint32_t freeze_snap_tcb;
    uint32_t freeze_snap_gpr[32];
    uint32_t s3_smear_lo;
    uint32_t s3_smear_hi;
    uint32_t s3_smear_excl;
    uint32_t s3_smear_valid;
    uint32_t s3_smear_pc;
    uint32_t s3_smear_insn;
    uint32_t s3_smear_old;
    uint32_t s3_smear_new;
    uint32_t s3_smear_tgt;
    uint32_t s3_smear_frame;
    uint32_t ra_load_watch;
    uint32_t ra_load_snap_valid;
    uint32_t ra_load_snap_pc;
    uint32_t ra_load_snap_insn;
    uint32_t ra_load_snap_before_ra;
    uint32_t ra_load_snap_srcaddr;
    uint32_t ra_load_snap_gpr[32];
    uint32_t async_rfe_resume_pc;
    uint64_t async_rfe_set_count;
    uint32_t sentinel_reach_async;
    uint32_t pczero_async_rfe;
} InterpProbes;
InterpProbes* interp_probes(void);
/* Every probe back to 0 (tests). */
void interp_probes_reset(void);

#ifdef __cplusplus
}
#endif
