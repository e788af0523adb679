#pragma once
/* The precise slice: running guest code instruction by instruction for exact timing. */

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while a precise slice executes. */
extern int g_precise_mode;

/* Reads PSX_PRECISE_SLICE once ("1" turns precise interrupt slicing on). */
void psx_precise_slice_init_from_env(void);

#ifdef __cplusplus
}
#endif
