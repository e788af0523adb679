#pragma once
/* The software rasterizer: the reference renderer. It draws at native resolution into the GPU's
 * VRAM and, at an internal multiplier of 2 to 4, repeats every drawing operation into a hi-res
 * shadow of VRAM; with a wide target current it also draws into that wide surface. */
#include "gpu/gr_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const GrBackend SW_BACKEND;

/* State and setters. */
void sw_renderer_init(uint16_t* vram);
void sw_renderer_set_scale(int n);
int sw_renderer_scale(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t raw);
void sw_set_color_modulation(int r, int g, int b, int raw_texture);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
/* Triangles that arrived with valid perspective weights (texture-correction statistics). */
uint32_t sw_perspective_triangle_count(void);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);

/* Whole-rectangle VRAM operations: no draw area, no semi-transparency. */
void sw_fill_rect(int x, int y, int w, int h, uint16_t color);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

/* Triangles (positions with the drawing offset applied). */
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int texpage,
                                      int raw_texture);
/* Sets the bilinear clamp rectangle for a triangle's texture coordinates. */
void sw_tri_uv_limits(int x0, int x1, int x2, int y0, int y1, int y2, int u0, int u1, int u2,
                      int v0, int v1, int v2);

/* Rectangles and lines. */
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
/* One 16x16 tile straight into the current wide surface (entry point for generated code). */
void sw_wide_emit_tile(int top_y, int x, int y, int u, int v, int clut_x, int clut_y, int texpage,
                       uint32_t color, int semi, int mode, int raw);

/* Read-out and wide surfaces. */
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void sw_wide_configure(int width, int left_offset);
void sw_wide_set_target(int fb_x);
void sw_wide_disable_target(void);
void sw_wide_clear(int fb_x, int y, int h, uint16_t color);
void sw_wide_clear_margins(int fb_x, int y, int h, uint16_t color, int flags);
int sw_render_wide_display(uint32_t* out, int pitch, int fb_x, int y, int h);
int sw_wide_width(void);
int sw_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int fb_x);

#ifdef __cplusplus
}
#endif
