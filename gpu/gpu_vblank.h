#pragma once
/* The GPU's vertical blank. */

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the interrupt controller at every vertical blank. */
void gpu_vblank_tick(void);

/* Forgets a present deferred to the next check point (after a state load). */
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif
