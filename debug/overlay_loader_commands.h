#pragma once
/* Debug commands over the native overlay loader: its JSON dumps, counters and switches (diff
   mode, native execution, interrupt suppression, the block list), the register fingerprint
   file and the continuation-mode probe. Each takes the request's id and whole line. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_shadow(int id, const char* line);
void handle_overlay_shadow_detail(int id, const char* line);
void handle_overlay_native_ring(int id, const char* line);
void handle_overlay_candidates(int id, const char* line);
void handle_overlay_diff(int id, const char* line);
void handle_overlay_fp_write(int id, const char* line);
void handle_overlay_stats(int id, const char* line);
void handle_overlay_shadow_dump(int id, const char* line);
void handle_overlay_fp_dump(int id, const char* line);
void handle_overlay_cps_probe(int id, const char* line);

#ifdef __cplusplus
}
#endif
