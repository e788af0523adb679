#pragma once
/* Diagnostic records of GP0 traffic for the debug server: the packet ring, the transfer
 * histories, the shaded-quad capture, the widescreen census and the perspective-texturing
 * switch. The GPU core feeds them; they never influence emulation. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Perspective-correct texturing (0 at start). */
extern int32_t s_texture_correction_enabled;

/* Records one packet; returns the new head. */
uint32_t gp0_ring_record(const uint32_t* words, int count);
/* CPU-to-VRAM (GP0 0xA0) and VRAM-to-CPU (0xC0) histories: a transfer opens an entry, then each
 * data word is offered to it. */
void gpu_a0_history_open(int x, int y, int w, int h);
void gpu_a0_history_word(uint32_t word);
void gpu_c0_history_open(int x, int y, int w, int h);
void gpu_c0_history_word(uint32_t word);
/* Shaded quad (GP0 0x38) with its final coordinates, while a capture is armed. */
void gpu_shaded_quad_capture_note(const uint32_t* words, const int32_t x[4], const int32_t y[4]);
/* One census record of a drawing packet while the census is on. */
void ws_census_note(const uint32_t* words, int count);

#ifdef __cplusplus
}
#endif
