#pragma once
/* The GPU core: VRAM, the GP0/GP1 ports, GPUSTAT and GPUREAD, the display description, vertical
 * blank and present, display colour emulation and the register snapshot. One GPU per process,
 * emulation thread only. */
#include "core/bus_devices.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GPU_VRAM_WIDTH = 1024, GPU_VRAM_HEIGHT = 512, GPU_SNAPSHOT_BYTES = 288 };

/* 1024 x 512 pixels, red 0-4, green 5-9, blue 10-14, mask bit 15. */
extern uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

/* Power-on: gpu_reset_state(1). */
void gpu_init(void);
/* Reset values; a non-zero argument also clears VRAM (and marks every row dirty). */
void gpu_reset_state(int clear_vram);

uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
/* 1 when sending `word` now to GP1 (`gp1` set) or GP0 would stop the run as an unknown
 * command; lets tools that read words from files refuse them with their own message. */
int gpu_word_would_halt(int gp1, uint32_t word);
/* Guest address of the next GP0 word, 0xFFFFFFFF when unknown. */
void gpu_set_gp0_source(uint32_t address);
/* Words of a packet by opcode byte; -1 poly-line, 0 unknown. */
int gp0_command_word_count(uint32_t opcode);
/* left, top, right, bottom, offset x, offset y. */
void gpu_get_draw_area(int32_t out[6]);
int gpu_vram_peek(uint32_t x, uint32_t y);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy);

/* The displayed picture. */
typedef struct GPUDisplayInfo {
    int32_t x;
    int32_t y;
    int32_t width;  /* at most 640 */
    int32_t height; /* doubled in 480-line mode, at most 512 */
    int32_t depth24;
    int32_t disabled;
} GPUDisplayInfo;

void gpu_get_display_info(GPUDisplayInfo* info);

/* The beam's timing (the record the bus's device row hands the timers). */
void gpu_get_display_timing(PsxBeamTiming* out);
/* The frame of the video standard set now: NTSC PSX_VBLANK_PERIOD_CYCLES, PAL longer. */
uint32_t gpu_frame_cycles(void);
void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2);
uint16_t* gpu_get_vram(void);
int gpu_display_is_depth24(void);
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_depth24_present_row(const GPUDisplayInfo* info, int row, uint32_t* out, int count);
void gpu_display_pixel_rgb(const GPUDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b);
uint32_t gpu_display_pixel_argb(const GPUDisplayInfo* info, int x, int y);
/* The 15-bit display's `width` x `height` pixels as gpu_display_pixel_argb gives them, row after
   row into `out`: the rectangle is read from VRAM in one transfer and converted in one pass. */
void gpu_display_frame_argb(const GPUDisplayInfo* info, uint32_t* out, int width, int height);

/* Vertical blank and the host frame. The blank makes a frame ready (arm); the next interrupt
   check point runs the host's frame callback once per frame ready (flush), outside the devices'
   catch-up and before it takes an interrupt. */
typedef void (*GpuVblankCallback)(void);
void gpu_set_vblank_callback(GpuVblankCallback callback);
void gpu_vblank_arm_deferred_present(void);
void gpu_vblank_clear_deferred_present(void);
/* Frames ready whose host frame has not run. */
uint32_t gpu_vblank_present_pending(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_flush_present(void);

/* Register snapshot: 288 bytes, little-endian, packed. */
size_t gpu_snapshot_bytes(void);
void gpu_snapshot_write(void* buffer);
/* 1 when restored; 0 (nothing changed) for a null buffer, a wrong length or an image whose
 * state machine, counts or cursors are out of range. */
int gpu_snapshot_read(const void* buffer, size_t length);
size_t gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(void* buffer);
void gpu_cosim_dump(char* buffer, size_t size);
uint16_t* gpu_get_vram_ptr(void);
size_t gpu_get_vram_bytes(void);

#ifdef __cplusplus
}
#endif
