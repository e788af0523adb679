#pragma once
/* The GPU's vertical blank. */

#ifdef __cplusplus
extern "C" {
#endif

/* Every vertical blank: raises its interrupt (the one raise of each frame) and runs the GPU's
   share of it. */
void gpu_vblank_tick(void);

/* Forgets a present deferred to the next check point (after a state load). */
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif
