#pragma once
/* Debug commands over the overlay loader: the guest RAM pages written since boot dumped as files
   named by their CRC-32, the loader's status, its interrupt, diff and native-execution switches,
   the native block list and a rescan of the overlay libraries. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_dump(int id, const char* line);
void handle_overlay_rescan(int id, const char* line);
void handle_overlay_loader_status(int id, const char* line);
void handle_overlay_irq_suppress_on(int id, const char* line);
void handle_overlay_irq_suppress_off(int id, const char* line);
void handle_overlay_irq_ratelimit(int id, const char* line);
void handle_overlay_native_event_granularity(int id, const char* line);
void handle_overlay_diff_on(int id, const char* line);
void handle_overlay_diff_off(int id, const char* line);
void handle_overlay_native_on(int id, const char* line);
void handle_overlay_native_off(int id, const char* line);
void handle_overlay_native_block(int id, const char* line);

#ifdef __cplusplus
}
#endif
