#pragma once
/* Debug commands over the overlay loader: the guest RAM pages written since boot dumped as files
   named by their CRC-32, and a rescan of the overlay libraries. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_overlay_dump(int id, const char* line);
void handle_overlay_rescan(int id, const char* line);

#ifdef __cplusplus
}
#endif
