#pragma once
/* Debug commands over the overlay pipeline: start a compile run, the state of autocapture and of
   the code provider, and the capture file written now. Each takes the request's id and whole line
   and answers through debug_server_send_fmt. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_autocompile_run(int id, const char* line);
void handle_autocompile_status(int id, const char* line);
void handle_overlay_capture_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif
