#pragma once
/* Widescreen backdrop stretching as seen by the renderers' wide passes. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Switch (1 at start) and percentage (0 at start: stretch to the full wide width); changed only by
 * the debug server's widescreen commands. */
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;

/* Classifies the primitive being drawn: 0 ordinary, 1 backdrop to stretch, 2 textured polygon
 * edge to stretch. */
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif
