#pragma once
/* The precise slice: running guest code instruction by instruction for exact timing. */

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while a precise slice executes. */
extern int g_precise_mode;

#ifdef __cplusplus
}
#endif
