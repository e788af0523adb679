#pragma once
/* Presentation of the guest's picture in the game window through the OpenGL back end. The
 * frontend chooses one path per presented frame; every path that swaps draws the on-screen
 * images on top (gl_swap_with_osd). Main thread only, except that the frame-interpolation thread
 * draws the copy of the on-screen images handed to it (gl_draw_osd_image) and swaps under its
 * lock. Every path returns quietly
 * without a context. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The VRAM display rectangle (x, y)-(x + w, y + h) straight from the scaled target; linear
 * filters when scaling; force_4_3 boxes it as 4:3 whatever the display aspect. An unchanged
 * rectangle is not presented again (no swap) unless an on-screen element is showing or the
 * presents forced after an invalidation are not used up. */
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
/* The native-wide target keyed base, rows y to y + h - 1: 1 presented (or skipped as
 * unchanged), 0 when there is no pipeline, no wide layout or no target keyed base (the caller
 * falls back to another path). */
int gl_renderer_present_wide_fbo(int base, int y, int h, int linear);
/* A frame built on the CPU: width x height 32-bit pixels, bytes B, G, R, A, row 0 on top. movie
 * selects the movie filter; content_width between 1 and width - 1 shows only that many
 * leftmost columns (0 shows all). Frames of fewer than 192 lines keep their lines' size
 * relative to 240 and are centred. */
void gl_renderer_present(const void* pixels, int width, int height, int movie, int force_4_3,
                         int content_width);
/* Black window (display disabled). */
void gl_renderer_present_blank(void);
/* The last held frame again (paused emulation): 1 shown, 0 when nothing is held. */
int gl_renderer_present_hold_last(void);

/* Draws the toast or status image, the volume bar, the rewind browser and the savestate menu
 * over the back buffer and swaps the window. */
void gl_swap_with_osd(void);
/* A B, G, R, A image drawn at (x, y) from the window's top-left corner, drawn_w x drawn_h,
 * squeezed to fit at the right and bottom edges. */
void gl_draw_osd_image(const void* pixels, int width, int height, int drawn_w, int drawn_h, int x,
                       int y, int window_w, int window_h);

/* The bezel drawn in the bars around the VRAM picture, RGBA8: 1 on success or removal (an
 * empty image removes it, also without GL), 0 when GL is not ready. */
int gl_renderer_set_bezel(const void* rgba, int width, int height);
int gl_renderer_has_bezel(void);
/* Presented aspect; either not positive means 4:3. */
void gl_renderer_set_display_aspect(int num, int den);
/* Filter of movie frames: 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic; others ignored. */
void gl_renderer_set_fmv_filter(int filter);
/* The next present cannot be skipped (nor the 7 after it); nothing is held and the frame
 * interpolation starts again from empty. */
void gl_renderer_invalidate_present(void);
/* Per-frame snapshot of the backdrop debug counters (also taken by the VRAM and wide paths). */
void gl_perf_present_enter(void);

/* Per-frame backdrop debug snapshot read by the debug server. */
extern int g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

/* The aspect box of a window_w x window_h window: the largest num:den rectangle (4:3 when
 * force_4_3) centred in it, x and y from the bottom-left corner. */
typedef struct GlPresentBox {
    int x, y, w, h;
} GlPresentBox;
GlPresentBox gl_present_box(int window_w, int window_h, int num, int den, int force_4_3);

/* Test seam: called on the presenting thread just before every buffer swap, with the back
 * buffer complete and the presenting context current (null removes it). */
void gl_renderer_set_swap_observer(void (*observer)(void* arg), void* arg);

#ifdef __cplusplus
}
#endif
