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

#ifdef __cplusplus
}
#endif
