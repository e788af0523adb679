#pragma once
/* The profiling and runtime-tuning commands: the speed-ups and cross-checks switched on and off,
   and the statistics of the latency ring, the stack profile, the cross-probe, the call-stack
   profile and the text translator. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_starv_ring(int id, const char* line);
void handle_data_shards(int id, const char* line);
void handle_vsync_query_hle(int id, const char* line);
void handle_warm_cd_route(int id, const char* line);
void handle_idle_skip(int id, const char* line);
void handle_lockstep(int id, const char* line);
void handle_lockstep_func(int id, const char* line);
void handle_xlate(int id, const char* line);
void handle_latency(int id, const char* line);
void handle_vk_perf(int id, const char* line);
void handle_game_options(int id, const char* line);
void handle_stack_profile(int id, const char* line);
void handle_xprobe(int id, const char* line);
void handle_xprobe_arm(int id, const char* line);
void handle_xprobe_watch(int id, const char* line);
void handle_ce_profile(int id, const char* line);

#ifdef __cplusplus
}
#endif
