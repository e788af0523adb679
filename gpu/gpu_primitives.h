#pragma once
/* Handlers of one complete GP0 packet in gp0_cmd_buf (GPU core internal). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gp0_exec_fill_rect(void);
void gp0_exec_draw_mode(void);
void gp0_exec_draw_area_tl(void);
void gp0_exec_draw_area_br(void);
void gp0_exec_draw_offset(void);
/* Sub-pixel data for the triangle whose vertex words sit at i0..i2, drawn at xs/ys. */
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]);
/* Perspective weights for the same triangle; runs after prepare_precise_triangle. */
void prepare_texture_triangle(int i0, int i1, int i2);

#ifdef __cplusplus
}
#endif

void gp0_exec_copy(void);
void gp0_exec_cpu_to_vram(void);
void gp0_exec_vram_to_cpu(void);
void gp0_exec_environment(void);
