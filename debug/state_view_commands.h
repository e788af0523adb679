#pragma once
/* Debug commands that report the movie decoder, the movie handling around it, the GTE register
   file and the GP1 and GTE trace rings. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_gp1_dump(int id, const char* line);
void handle_mdec_state(int id, const char* line);
void handle_mdec_trace(int id, const char* line);
void handle_mdec_trace_clear(int id, const char* line);
void handle_fmv_state(int id, const char* line);
void handle_gte_state(int id, const char* line);
void handle_gte_ring_dump(int id, const char* line);
void handle_gte_intpl_dump(int id, const char* line);
void handle_gte_frame_stats(int id, const char* line);
void handle_gte_latch_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif
