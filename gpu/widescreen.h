#pragma once
/* Widescreen layer: what the rest of the GPU side asks of it. */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the current frame is to be shown as plain 4:3 (widescreen suspended), else 0. */
int gpu_ws_present_native_43(void);
/* 1 when NCLIP should take its points from the precise vertex shadows. */
int gpu_ws_precise_nclip_enabled(void);
/* The GTE projected n vertices (1 for RTPS, 3 for RTPT): feeds gameplay detection. */
void psx_ws_note_gte_project(int n);

#ifdef __cplusplus
}
#endif
