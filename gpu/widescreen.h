#pragma once
/* Widescreen layer: what the rest of the GPU side asks of it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the current frame is to be shown as plain 4:3 (widescreen suspended), else 0. */
int gpu_ws_present_native_43(void);
/* 1 when NCLIP should take its points from the precise vertex shadows. */
int gpu_ws_precise_nclip_enabled(void);
/* The GTE projected n vertices (1 for RTPS, 3 for RTPT): feeds gameplay detection. */
void psx_ws_note_gte_project(int n);

/* Backdrop stretching of the renderers' wide passes: switch (1 at start) and percentage (0 at
 * start: stretch to the full wide width); changed only by the debug server's widescreen commands. */
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;
/* Classifies the primitive being drawn: 0 ordinary, 1 backdrop to stretch, 2 textured polygon
 * edge to stretch. */
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif
