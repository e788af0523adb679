#pragma once
/* What the OpenGL back end did to VRAM and to the window, for the debug server: a coherence ring
 * (16-byte entries) and a present ring (36-byte entries), work records, readers of the GL VRAM
 * and the widescreen ablation switch. Main thread (the interpolation thread also records
 * presents, under its lock). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GL_COH_RING_SIZE = 65536,
    GL_PRES_RING_SIZE = 4096,
    GL_COH_ENTRY_BYTES = 16,
    GL_PRES_ENTRY_BYTES = 36
};

/* Coherence kinds. */
enum {
    GL_COH_FILL = 2,
    GL_COH_COPY_SRC = 3,
    GL_COH_COPY_DST = 4,
    GL_COH_PRIM = 5,
    GL_COH_PACK = 6,
    GL_COH_READBACK = 7,
    GL_COH_PRESENT = 8,
    GL_COH_CPU_TRANSFER = 9,
    GL_COH_PEEK = 10,
    GL_COH_DIFF = 11
};

/* Present kinds. */
enum { GL_PRES_VRAM = 0, GL_PRES_WIDE = 1, GL_PRES_CPU = 2, GL_PRES_BLANK = 3, GL_PRES_INTERP = 4 };

uint64_t gl_renderer_coh_total(void);
/* 1 and the entry when it is still held, else 0. */
int gl_renderer_coh_get(uint64_t index, uint8_t out[16]);
uint64_t gl_renderer_pres_total(void);
/* The millisecond clock the present ring stamps its events with. */
uint32_t gl_renderer_now_ms(void);
int gl_renderer_pres_get(uint64_t index, uint8_t out[36]);
/* Upload performance record: flushes, rectangles, texels, conversion, upload and blit ticks. */
void gl_renderer_runtime_diag(uint64_t out[6]);
/* Textured-batch flushes, then the seven flush reasons. */
void gl_renderer_batch_diag(uint64_t out[8]);
/* Each pointer may be null: the GPU-drawn flag; the upload queue {count, x1, y1, x2, y2}; the
 * pack region {valid, x1, y1, x2, y2}. */
void gl_renderer_diag(int* gpu_dirty, int queue[5], int pack[5]);
/* All primitives drawn; out (when given) the textured share. */
uint64_t gl_renderer_perf_prim_split(double* textured_share);
/* No aggregate is collected: zero-fills the 144-byte record and returns 0. */
int gl_renderer_perf_aggregate(int ignored, uint8_t out[144]);
/* Widescreen ablation 0-3 (other values store 0); returns the stored value. */
unsigned gl_renderer_set_ws_ablate(unsigned v);
unsigned gl_renderer_get_ws_ablate(void);
/* 1 and w x h native words of the GL VRAM (rows packed), 0 outside the VRAM or without GL. */
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
/* Compares the whole GL VRAM with the software VRAM: 0 on failure, else 1 + the number of
 * samples. count: differing words; box: min x, min y, max x, max y; positions: (x, y) pairs;
 * values: (GL word, software word) pairs; up to 8 samples. */
int gl_renderer_vram_diff(int* count, int box[4], int32_t positions[16], uint16_t values[16]);

#ifdef __cplusplus
}
#endif
