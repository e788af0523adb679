#pragma once
/* The GPU's vertical blank. */

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the interrupt controller at every vertical blank. */
void gpu_vblank_tick(void);

#ifdef __cplusplus
}
#endif
