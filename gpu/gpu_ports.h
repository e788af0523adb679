#pragma once
/* The GPU's register face as the I/O dispatch and DMA channel 2 see it: GPUSTAT, GPUREAD, the
   GP0 command/data port and the GP1 display-control port. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gpu_read_gpustat(void);
/* The next two pixels of a VRAM-to-CPU transfer, else the last latched value. */
uint32_t gpu_read_gpuread(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
/* Guest address the next GP0 word came from (kept for the GPU's diagnostics). */
void gpu_set_gp0_source(uint32_t guest_address);

#ifdef __cplusplus
}
#endif
