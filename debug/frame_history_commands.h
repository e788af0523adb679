#pragma once
/* Debug commands over the frame history the per-frame capture keeps: its extent, one frame in
   full, up to 200 frames in a compact form, the oldest failed verification, snapshot bytes of
   one frame, and the four snapshot addresses the capture copies. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_history(int id, const char* line);
void handle_get_frame(int id, const char* line);
void handle_frame_range(int id, const char* line);
void handle_frame_timeseries(int id, const char* line);
void handle_first_failure(int id, const char* line);
void handle_read_frame_ram(int id, const char* line);
void handle_set_snapshot(int id, const char* line);
void handle_get_snapshots(int id, const char* line);

#ifdef __cplusplus
}
#endif
