#pragma once
/* The GPU core's process-wide state, shared by its own files (registers, GP0 stream, primitives,
 * display, snapshot). Nothing outside gpu/ includes this. */
#include "gpu/gpu.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Drawing mode and environment. */
extern uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled,
    draw_to_display, set_mask_bit, check_mask_bit, interlace_field, reverse_flag, texture_disable;
/* Display control. */
extern uint32_t hres2, hres1, vres, video_mode, display_depth, vertical_interlace, display_disabled,
    irq1_flag, dma_direction, lcf;
extern uint32_t display_area_x, display_area_y, h_display_x1, h_display_x2, v_display_y1,
    v_display_y2;
extern uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t draw_offset_x, draw_offset_y;
extern uint32_t texture_window_value, gpuread_latch, gpustat_poll_count;

/* GP0 assembly. */
enum {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_MONO_POLYLINE = 3,
    GP0_SHADED_POLYLINE = 4,
    GP0_CMD_WORDS = 16,
};
extern uint32_t gp0_state;
extern uint32_t gp0_cmd_buf[GP0_CMD_WORDS];
extern uint32_t gp0_words_collected, gp0_words_needed;
extern uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
extern uint16_t polyline_color, polyline_prev_c;
extern int32_t polyline_prev_x, polyline_prev_y;
extern uint32_t polyline_semi_trans, polyline_has_prev;
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col,
    vram_write_row;
extern uint32_t vram_write_remaining;
extern uint32_t vram_read_active;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

/* Display framebuffers seen by GP1 0x05, oldest first. */
extern uint32_t ws_fb_base[4];
extern uint32_t ws_fb_n;

/* Counters. */
extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
extern uint64_t g_gpustat_pollhack_vblanks;

/* Per-frame statistics read by the widescreen layer and the debug server. */
extern uint32_t s_bg_phase_frame, s_bg_phase_over, ws_last_3d_stamp;
extern uint32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;
extern int32_t g_doff_min_this, g_doff_max_this, g_doff_min_last, g_doff_max_last;
extern uint32_t g_doff_cnt_this, g_doff_cnt_last;

/* 24-bit display tracking (part of the snapshot). */
extern uint32_t s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;

/* Formats the message (command, whole word) into 96 bytes and ends the run. */
[[noreturn]] void gpu_halt_command(const char* format, uint32_t command, uint32_t word);

void gp0_execute_command(void);
void gp0_commit_cpu_to_vram(void);
/* The display's height before the 480-line doubling (0 when the range is empty). */
int gpu_display_base_height(void);
/* Screen-kind table lookup for one 15-bit pixel; 0 when the raw expansion applies. */
int gpu_screen_map_pixel(uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);

/* 15-bit form of a 24-bit command colour. */
static inline uint16_t gpu_color15(uint32_t c) {
    return (uint16_t)(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}
/* Sign-extends an 11-bit field. */
static inline int32_t gpu_sext11(uint32_t v) {
    return (int32_t)((v & 0x7FF) ^ 0x400) - 0x400;
}
static inline int32_t gpu_vertex_x(uint32_t w) {
    return gpu_sext11(w);
}
static inline int32_t gpu_vertex_y(uint32_t w) {
    return gpu_sext11(w >> 16);
}

#ifdef __cplusplus
}
#endif
