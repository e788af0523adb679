#pragma once
/* The length of a frame: the vertical blank's period, as the GPU's beam gives it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* A PAL frame: as much longer than an NTSC one (PSX_VBLANK_PERIOD_CYCLES) as its beam is. */
    PSX_VBLANK_PERIOD_CYCLES_PAL = 672560,
};

/* The frame by the GPU's video standard set now. */
uint32_t interrupts_frame_cycles(void);

/* The interrupt controller told by the frame countdown around each vertical blank it raises:
   before, at `now` with the frame's length (the frame's check count starts again, the raise is
   counted and recorded); after, once the GPU has had its share (the mid-frame audio pump). */
void interrupts_vblank_begin(uint64_t now, uint32_t frame);
void interrupts_vblank_end(void);

#ifdef __cplusplus
}
#endif
