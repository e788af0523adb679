#pragma once
/* Debug commands: ending the process, the dispatcher's counters and rings, the function
   entry/exit trace and the memory-card manager trace. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_dispatch_stats(int id, const char* line);
void handle_dispatch_check(int id, const char* line);
void handle_dispatch_tail(int id, const char* line);
void handle_card_mgr_trace(int id, const char* line);
void handle_card_mgr_clear(int id, const char* line);
void handle_fn_filter(int id, const char* line);
void handle_fn_disable(int id, const char* line);
void handle_fn_clear(int id, const char* line);
void handle_fn_stats(int id, const char* line);
void handle_fn_entry_dump(int id, const char* line);
void handle_fn_entry_tail(int id, const char* line);
void handle_fn_exit_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif
