#include "core/interp_probes.h"

#include <cstring>

uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;

uint32_t g_insn_freeze_on_target = 0;
uint32_t g_freeze_snap_valid = 0, g_freeze_snap_pc = 0, g_freeze_snap_insn = 0,
         g_freeze_snap_tcb = 0;
uint32_t g_freeze_snap_gpr[32];

uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
uint32_t g_s3_smear_valid = 0, g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0,
         g_s3_smear_new = 0, g_s3_smear_tgt = 0, g_s3_smear_frame = 0;

uint32_t g_ra_load_watch = 0;
uint32_t g_ra_load_snap_valid = 0, g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0,
         g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0;
uint32_t g_ra_load_snap_gpr[32];

uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_async_rfe_set_count = 0;
uint32_t g_sentinel_reach_async = 0;
uint32_t g_pczero_async_rfe = 0;

extern "C" void interp_probes_reset(void) {
    g_insn_gate_lo = g_insn_gate_hi = 0;
    g_insn_freeze_on_target = 0;
    g_freeze_snap_valid = g_freeze_snap_pc = g_freeze_snap_insn = g_freeze_snap_tcb = 0;
    std::memset(g_freeze_snap_gpr, 0, sizeof g_freeze_snap_gpr);
    g_s3_smear_lo = g_s3_smear_hi = g_s3_smear_excl = 0;
    g_s3_smear_valid = g_s3_smear_pc = g_s3_smear_insn = g_s3_smear_old = g_s3_smear_new = 0;
    g_s3_smear_tgt = g_s3_smear_frame = 0;
    g_ra_load_watch = 0;
    g_ra_load_snap_valid = g_ra_load_snap_pc = g_ra_load_snap_insn = 0;
    g_ra_load_snap_before_ra = g_ra_load_snap_srcaddr = 0;
    std::memset(g_ra_load_snap_gpr, 0, sizeof g_ra_load_snap_gpr);
    g_async_rfe_resume_pc = 0;
    g_async_rfe_set_count = 0;
    g_sentinel_reach_async = 0;
    g_pczero_async_rfe = 0;
}
