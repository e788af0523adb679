#pragma once
/* One reset for the whole machine. */

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the machine back to its power-on state: clock and catch-up, interrupts and exception
   entry, the attached CPU record (with the GTE's bank) and the GTE's shadows, the scheduler's
   guest threads, the dispatcher, the interpreter and its decoded blocks, the instruction cache,
   RAM, scratchpad and code coherence, DMA, root counters, GPU (with VRAM), CD-ROM controller,
   SPU, MDEC, SIO with its pads and card protocol, and the counters a run counts from zero.
   What was chosen rather than powered on stays: the BIOS image and active unit, the disc in the
   drive, the memory card files, the renderer table and every setting and switch. */
void psx_machine_reset(void);

#ifdef __cplusplus
}
#endif
