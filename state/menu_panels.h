#pragma once
/* The savestate menu and the rewind browser as the frontend's on-screen display sees them:
 * whether a panel must be drawn and its ARGB picture (640 x 480 for the menu, 640 x 176 for the
 * browser). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens or closes the menu and selects slot 0..11 (clamped). */
void psx_savestate_menu_set_state(int open, int slot);
/* The slot files changed: thumbnails and dates are read again at the next picture. */
void psx_savestate_menu_note_slots_changed(void);
/* Closed, slot 0 (tests, a new session). */
void psx_savestate_menu_reset(void);
int psx_savestate_menu_needs_present(void);
/* 1 and the panel's pixels and size while the menu is open; 0 (null, 0, 0) otherwise. */
int psx_savestate_menu_overlay_image(void** pixels, int* width, int* height);
/* Null, 0, 0 and 0: the answer of a panel that is not shown. */
int panel_none(void** pixels, int* width, int* height);

int psx_rewind_needs_present(void);
int psx_rewind_overlay_image(void** pixels, int* width, int* height);
/* How far the rewind panel has slid in, 0.0 (hidden) to 1.0 (fully shown). */
double psx_rewind_slide(void);

#ifdef __cplusplus
}
#endif
