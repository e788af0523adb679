#pragma once
/* The GPU core's process-wide state, shared by its own files (registers, GP0 stream, primitives,
 * display, snapshot). Nothing outside gpu/ includes this. */
#include "gpu/gpu.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* GP0 assembly. */
enum {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_MONO_POLYLINE = 3,
    GP0_SHADED_POLYLINE = 4,
    GP0_CMD_WORDS = 16,
};
/* The GPU core's registers: drawing mode and environment, display control, the GP0 packet being
   assembled and a VRAM transfer under way, the display frame buffers seen by GP1 0x05 (oldest
   first) and the 24-bit display tracking. One instance, reset by gpu_reset_state; the snapshot
   writes and reads its fields. */
typedef struct GpuCoreState {
    uint32_t texpage_x;
    uint32_t texpage_y;
    uint32_t semi_transparency;
    uint32_t texpage_colors;
    uint32_t dither_enabled;
    uint32_t draw_to_display;
    uint32_t set_mask_bit;
    uint32_t check_mask_bit;
    uint32_t interlace_field;
    uint32_t reverse_flag;
    uint32_t texture_disable;
    uint32_t hres2;
    uint32_t hres1;
    uint32_t vres;
    uint32_t video_mode;
    uint32_t display_depth;
    uint32_t vertical_interlace;
    uint32_t display_disabled;
    uint32_t irq1_flag;
    uint32_t dma_direction;
    uint32_t odd_field;
    uint32_t display_area_x;
    uint32_t display_area_y;
    uint32_t h_display_x1;
    uint32_t h_display_x2;
    uint32_t v_display_y1;
    uint32_t v_display_y2;
    uint32_t draw_area_left;
    uint32_t draw_area_top;
    uint32_t draw_area_right;
    uint32_t draw_area_bottom;
    int32_t draw_offset_x;
    int32_t draw_offset_y;
    uint32_t texture_window_value;
    uint32_t gpuread_latch;
    uint32_t gpustat_poll_count;
    uint32_t gp0_state;
    uint32_t gp0_cmd_buf[GP0_CMD_WORDS];
    uint32_t gp0_words_collected;
    uint32_t gp0_words_needed;
    uint32_t gp0_next_source_addr;
    uint32_t gp0_cmd_source_addr;
    uint16_t polyline_color;
    uint16_t polyline_prev_c;
    int32_t polyline_prev_x;
    int32_t polyline_prev_y;
    uint32_t polyline_semi_trans;
    uint32_t polyline_has_prev;
    uint16_t vram_write_x;
    uint16_t vram_write_y;
    uint16_t vram_write_w;
    uint16_t vram_write_h;
    uint16_t vram_write_col;
    uint16_t vram_write_row;
    uint32_t vram_write_remaining;
    uint32_t vram_read_active;
    uint16_t vram_read_x;
    uint16_t vram_read_y;
    uint16_t vram_read_w;
    uint16_t vram_read_h;
    uint16_t vram_read_col;
    uint16_t vram_read_row;
    uint32_t ws_fb_base[4];
    uint32_t ws_fb_n;
    uint32_t d24_upload_x1;
    uint32_t d24_present_hold;
    uint32_t d24_prev_disp_h;
} GpuCoreState;
GpuCoreState* gpu_core(void);

/* Counters and per-frame statistics, read by the widescreen layer and the debug server. */
typedef struct GpuFrameStats {
    uint64_t gp0_write_count;
    uint64_t gpustat_pollhack_vblanks;
    /* Host frames run, and those of them run inside the devices' catch-up (none should be). */
    uint64_t host_frames;
    uint64_t host_frames_in_service;
    uint32_t gp0_opcode_count[256];
    uint64_t gp0_nop_count;
    uint64_t gp0_fill_count;
    uint64_t gp0_draw_count;
    uint64_t gp0_env_count;
    uint64_t gp0_copy_count;
    uint32_t bg_phase_frame;
    uint32_t bg_phase_over;
    uint32_t ws_last_3d_stamp;
    uint32_t ws_ovh_frame;
    uint32_t ws_ovh_count;
    uint32_t ws_ovh_prev;
    uint32_t ws_last_ovh_stamp;
    uint32_t ws_sust_ovh_stamp;
    int32_t draw_offset_min_this;
    int32_t draw_offset_max_this;
    int32_t draw_offset_min_last;
    int32_t draw_offset_max_last;
    uint32_t draw_offset_cnt_this;
    uint32_t draw_offset_cnt_last;
} GpuFrameStats;
GpuFrameStats* gpu_frame_stats(void);

/* Formats the message (command, whole word) into 96 bytes and ends the run. */
[[noreturn]] void gpu_halt_command(const char* format, uint32_t command, uint32_t word);

void gp0_execute_command(void);
void gp0_commit_cpu_to_vram(void);
/* The display's height before the 480-line doubling (0 when the range is empty). */
int gpu_display_base_height(void);
/* Screen-kind table lookup for one 15-bit pixel; 0 when the raw expansion applies. */
int gpu_screen_map_pixel(uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);
/* Whether gpu_screen_map_pixel maps pixels at all (a screen kind other than raw). */
int gpu_screen_map_active(void);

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
