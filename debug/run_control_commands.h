#pragma once
/* Debug commands that act on the run: savestate requests and their status, the dirty-break trap
   on a guest address range, and the removed run-control commands, which stay listed only to say
   what to use instead. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_savestate(int id, const char* line);
void handle_savestate_status(int id, const char* line);
void handle_pause(int id, const char* line);
void handle_continue(int id, const char* line);
void handle_step(int id, const char* line);
void handle_run_to_frame(int id, const char* line);
void handle_dirty_break_range(int id, const char* line);
void handle_dirty_break_clear(int id, const char* line);
void handle_dirty_break_state(int id, const char* line);

#ifdef __cplusplus
}
#endif
