#pragma once
/* Renderer back-end table. Everything that draws into or reads VRAM goes through the active
 * table by way of the gr_ forwarders below. The GPU model declares the table and the back ends
 * above it (render/) fill it: render/gr_select.h picks one by number and installs the software
 * rasterizer as the reference table at start-up. Until then a table that draws nothing and reads
 * zeroes stands in.
 *
 * VRAM pixels are 16 bits: red 0-4, green 5-9, blue 10-14, mask bit 15. "15-bit" colours are such
 * words; "24-bit" colours are 0xBBGGRR as in GP0 command words. Read-outs produce 0xFFRRGGBB. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The slot order is fixed: back ends and callers rely on it. */
typedef struct GrBackend {
    const char* name;
    void (*init)(uint16_t* vram);
    void (*set_scale)(int n);
    int (*scale)(void);
    void (*set_texture_filter)(int on);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask, int check_mask);
    void (*set_texture_window)(uint32_t raw);
    void (*set_color_modulation)(int r, int g, int b, int raw_texture);
    void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t x2, int32_t y2);
    void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t color);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                  int y2, uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                   int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                   int texpage);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                          int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                          int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                          int texpage, int raw_texture);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t color);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                               int texpage);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      int clut_x, int clut_y, int texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t color);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t* out, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* out, int pitch, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    void (*get_draw_area)(int* x1, int* y1, int* x2, int* y2);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int left_offset);
    void (*wide_set_target)(int fb_x);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int fb_x, int y, int h, uint16_t color);
    void (*wide_clear_margins)(int fb_x, int y, int h, uint16_t color, int flags);
    int (*render_wide_display)(uint32_t* out, int pitch, int fb_x, int y, int h);
    int (*wide_dump_full)(uint32_t* out, int capacity, int* width_out, int* height_out, int fb_x);
} GrBackend;

/* The reference table (the software rasterizer), which a null choice below stands for, made
 * active at once when only the stand-in was; and its count of triangles drawn with perspective
 * weights (texture-correction statistics; null: none kept). */
void gr_set_reference_table(const GrBackend* table, uint32_t (*perspective_triangles)(void));
/* Makes a table active directly (null: the reference table); a table chosen after the GPU started
 * gets the VRAM and drawing state it would have had. Tests use it to run the forwarders against a
 * table with empty optional slots. */
void gr_set_backend_table(const GrBackend* table);
/* The reference table's count of triangles drawn with perspective weights (0 without one). */
uint32_t gr_reference_perspective_triangles(void);
/* 1 when the active back end keeps wide surfaces. */
int gr_wide_supported(void);

void gr_init(uint16_t* vram);
void gr_set_scale(int n);
int gr_scale(void);
void gr_set_texture_filter(int on);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t raw);
void gr_set_color_modulation(int r, int g, int b, int raw_texture);
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_fill_rect(int x, int y, int w, int h, uint16_t color);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int texpage,
                                      int raw_texture);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int left_offset);
void gr_wide_set_target(int fb_x);
void gr_wide_disable_target(void);
void gr_wide_clear(int fb_x, int y, int h, uint16_t color);
void gr_wide_clear_margins(int fb_x, int y, int h, uint16_t color, int flags);
int gr_render_wide_display(uint32_t* out, int pitch, int fb_x, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int fb_x);

#ifdef __cplusplus
}
#endif
