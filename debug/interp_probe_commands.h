#pragma once
/* Debug commands that arm and read the RAM-code interpreter's probes: the instruction-log freeze
   and gate, the target snapshot, the s3 and ra-load watches and the call/return window. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_dirty_insn_gate(int id, const char* line);
void handle_insn_freeze(int id, const char* line);
void handle_insn_freeze_status(int id, const char* line);
void handle_insn_freeze_target(int id, const char* line);
void handle_insn_freeze_snapshot(int id, const char* line);
void handle_s3_smear_watch(int id, const char* line);
void handle_ra_load_watch(int id, const char* line);
void handle_callret_watch(int id, const char* line);

#ifdef __cplusplus
}
#endif
