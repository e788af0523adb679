#pragma once
/* The GPU's vertical blank. */

#ifdef __cplusplus
extern "C" {
#endif

/* Every vertical blank: raises its interrupt (the one raise of each frame), runs the GPU's
   share of it and, with a host frame registered, makes a frame ready for the next check point. */
void gpu_vblank_tick(void);

/* Forgets the frames ready (a reset or a loaded state). */
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif
