#pragma once
/* The frame countdown: the cycles since the last vertical blank, by the beam's own frame (NTSC
   or PAL). The device catch-up counts it down and it raises each vertical blank it reaches. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Its part of the device catch-up: counts the cycles and raises what fell due. */
void gpu_frame_advance(uint32_t cycles);
/* Cycles until the frame runs out, 0 when a vertical blank is due. */
uint32_t gpu_cycles_to_vblank(void);
/* Raises every vertical blank that has fallen due: none while a handler runs (the handler would
   take a second one for part of the first; it comes at the first check after), none while the
   serial port holds the frame for a card transfer. */
void gpu_frame_service(void);
uint32_t gpu_cycles_since_vblank(void);
/* The beam jumps (a state load, a test): the frame's end and the root counters' blank edges move
   with it. */
void gpu_set_cycles_since_vblank(uint32_t cycles);

#ifdef __cplusplus
}
#endif
