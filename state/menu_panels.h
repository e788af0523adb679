#pragma once
/* The savestate menu and the rewind browser as the frontend's on-screen display sees them:
 * whether a panel must be drawn and its 640 x 480 ARGB picture. Neither panel exists yet, so
 * both report closed. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_savestate_menu_needs_present(void);
/* 1 and the panel's pixels and size while the menu is open; 0 (null, 0, 0) otherwise. */
int psx_savestate_menu_overlay_image(void** pixels, int* width, int* height);

int psx_rewind_needs_present(void);
int psx_rewind_overlay_image(void** pixels, int* width, int* height);
/* How far the rewind panel has slid in, 0.0 (hidden) to 1.0 (fully shown). */
double psx_rewind_slide(void);

#ifdef __cplusplus
}
#endif
