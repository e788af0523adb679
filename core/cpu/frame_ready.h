#pragma once
/* A frame the vertical blank made ready, handed from the devices' catch-up to the next interrupt
   check point: the host's frame runs there, on the host's side of the guest's run, before the
   check takes an interrupt, so the handler of that blank reads the pads of its own frame. */

#ifdef __cplusplus
extern "C" {
#endif

/* From the blank: the next check point takes its full path and runs the frames ready. The mark
   is forgotten with the check points' state (a reset, a loaded state). */
void psx_frame_ready_mark(void);

#ifdef __cplusplus
}
#endif
