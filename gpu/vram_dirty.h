#pragma once
/* Which of the 512 VRAM lines changed since a baseline, so a mirror of VRAM can be refreshed
 * line by line. Line y is bit (y & 63) of word (y >> 6) of the mask. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while tracking; writers test it before marking. */
extern int32_t g_psx_vram_dirty_tracking;

/* Switching on marks everything dirty (no baseline yet); returns the new tracking flag. */
int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
/* Sets line y & 511; the caller has checked that tracking is on. */
void gpu_vram_dirty_mark_row_impl(int y);
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
/* The caller has just taken its baseline. */
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
/* PSX_NET_VRAM_DIRTY_VERIFY: the mirror is checked against a full copy. */
int gpu_vram_dirty_verify_enabled(void);

/* Hot-path form for the rasterizer's per-pixel writers. */
static inline void gpu_vram_dirty_mark_row(int y) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

#ifdef __cplusplus
}
#endif
