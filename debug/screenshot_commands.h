#pragma once
/* Pictures and GPU capture rings for a debug client: screenshots at native and internal scale,
   native-wide shots, a VRAM dump, the display ring's pictures and VRAM copies, GP0 opcode counts,
   one frame of the GP0 packet ring, the VRAM transfer histories and the shaded-quad capture.
   Files go to the diagnostics folder under a plain file name. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_screenshot(int id, const char* line);
void handle_screenshot_file(int id, const char* line);
void handle_screenshot_hires(int id, const char* line);
void handle_display_ring_get(int id, const char* line);
void handle_display_ring_aux(int id, const char* line);
void handle_display_ring_stats(int id, const char* line);
void handle_dump_buffer(int id, const char* line);
void handle_wide_full(int id, const char* line);
void handle_wide_shot(int id, const char* line);
void handle_gpu_opcodes(int id, const char* line);
void handle_gpu_ring_stats(int id, const char* line);
void handle_gpu_frame_dump(int id, const char* line);
void handle_a0_history(int id, const char* line);
void handle_c0_history(int id, const char* line);
void handle_capture_quads(int id, const char* line);
void handle_get_quads(int id, const char* line);

#ifdef __cplusplus
}
#endif
