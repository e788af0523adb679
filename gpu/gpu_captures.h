#pragma once
/* Diagnostic records of GP0 traffic for the debug server: the packet ring, the transfer
 * histories, the shaded-quad capture, the widescreen census and the perspective-texturing
 * switch. The GPU core feeds them; they never influence emulation. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One recorded GP0 packet, 104 bytes, the layout the debug server receives. */
typedef struct GP0RingEntry {
    uint32_t frame; /* host frame counter, low 32 bits */
    uint32_t seq;   /* ring total before this packet, low 32 bits */
    uint32_t src;   /* guest address of the packet's first word, 0xFFFFFFFF unknown */
    uint32_t pc;    /* guest pc of the last guest store */
    uint32_t func;  /* guest address of the current function */
    uint32_t ra;    /* register 31 of the watched CPU record, 0 without one */
    uint8_t op;
    uint8_t n;   /* word count, 0..255 */
    uint16_t ot; /* ordering-table rank of the current linked-list node */
    uint32_t w[12];
    uint32_t bld[6]; /* VRAM copies only: return-address candidates on the guest stack */
    uint32_t csp;    /* VRAM copies only: the stack pointer scanned */
} GP0RingEntry;

/* One captured shaded quad: final screen x and y of four vertices, and their 0xBBGGRR colours. */
typedef struct ShadedQuadCapture {
    int32_t x[4], y[4];
    int32_t color[4];
} ShadedQuadCapture;

enum { GP0_RING_CAPACITY = 0x100000, GP0_RING_MAX_WORDS = 12, SHADED_QUAD_CAPTURE_MAX = 32 };

/* The ordering-table rank recorded with each packet: outside a linked list (0xFFFF), and one
   more at each empty node of the list being walked. */
void gp0_ot_rank_outside(void);
void gp0_ot_rank_next(void);

/* Records one packet; returns the new head. */
uint32_t gp0_ring_record(const uint32_t* words, int count);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
/* Up to `max` entries of one host frame, oldest first; returns how many. */
int gpu_gp0_ring_dump_frame(uint32_t frame, GP0RingEntry* out, int max);
void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest);
uint32_t gpu_get_opcode_count(uint32_t opcode);

/* CPU-to-VRAM (GP0 0xA0) and VRAM-to-CPU (0xC0) histories: a transfer opens an entry, then each
 * data word is offered to it; a VRAM-to-CPU transfer closes its entry when it ends. */
void gpu_a0_history_open(int x, int y, int w, int h);
void gpu_a0_history_word(uint32_t word);
void gpu_c0_history_open(int x, int y, int w, int h);
void gpu_c0_history_word(uint32_t word);
void gpu_c0_history_close(void);
uint32_t gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* fw0, uint32_t* fw1,
                       uint32_t* words);
int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
uint32_t gpu_get_c0_count(void);
int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp,
                       uint32_t* s1, uint32_t* fw0, uint32_t* fw1, uint32_t* reads);

/* Shaded quad (GP0 0x38-0x3B) with its final coordinates, while a capture is armed. */
void gpu_shaded_quad_capture_note(const uint32_t* words, const int32_t x[4], const int32_t y[4]);
void gpu_arm_shaded_quad_capture(void);
/* Disarms the capture; points `out` at the buffer and returns how many quads it holds. */
int gpu_get_shaded_quad_capture(const ShadedQuadCapture** out);

/* One census record of a drawing packet while the census is on. */
void ws_census_note(const uint32_t* words, int count);
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
/* CSV of the records of frames first..last into the file at `path` (the caller chooses where:
 * the debug server takes a plain file name in its diagnostics folder). Returns the rows written
 * (0, and the header alone, without a census), -1 when the file cannot be written. */
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
uint32_t gpu_texture_correction_hits(void);

#ifdef __cplusplus
}
#endif
