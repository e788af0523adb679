#pragma once
/* The MDEC movie decoder: its state, start-up, the query of whether a movie is playing, the
 * snapshot and the debug view. The bus and DMA faces are in media/mdec_ports.h. */
#include <stdint.h>

#include "media/mdec_ports.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdecState {
    uint32_t command;            /* the last command word */
    uint32_t expected_halfwords; /* parameter halfwords the current command needs */
    uint32_t input_count;        /* parameter halfwords received so far */
    int16_t* param_buf;          /* grown on demand */
    uint32_t param_capacity;     /* in halfwords */
    uint8_t* out_buf;            /* decoded output, grown on demand */
    uint32_t output_size;        /* bytes of output in out_buf */
    uint32_t output_pos;         /* bytes already delivered */
    uint32_t out_capacity;       /* in bytes */
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t scale[64]; /* the IDCT table, transposed and in 1/8 of its given scale */
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth; /* 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit */
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos,
        decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
} MdecState;

extern MdecState mdec;
/* Decode commands run since start; never reset. */
extern uint32_t g_mdec_decode_count;
/* Guest cycle of the last colour decode; MDEC_NEVER_DECODED when there was none. */
extern int64_t mdec_last_color_decode_cycle;
#define MDEC_NEVER_DECODED (-1000)

/* Defaults, then the start-up check of the vector kernels (aborts on a mismatch). */
void mdec_init(void);
uint32_t mdec_get_decode_count(void);
/* 1 while a colour decode happened at most n * 10 ms (+ 5 ms) of guest time ago. */
int mdec_recently_active(uint32_t n);
/* Cycles since the last colour decode, -1 when none (or the clock is below it). */
int64_t mdec_color_age_cycles(void);
/* DMA channel 1 in bulk: up to `count` output words; returns the number copied. */
uint32_t mdec_dma_read_words(uint32_t* destination, uint32_t count);

/* Snapshot blob: 340 bytes, then the parameters received and the output buffer. */
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(void* buffer);
int mdec_snapshot_read(const void* blob, uint32_t length);

typedef struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos, output_depth,
        output_signed, output_bit15, busy, input_full, enable_dma_in, enable_dma_out, last_status,
        decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end,
        dma_in_words, dma_out_words, dma_read_underflows;
} MdecDebugState;

void mdec_debug_get_state(MdecDebugState* out);
/* There is no MDEC event log: the trace queries answer empty. */
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(void* out, uint32_t max_events);
void mdec_debug_clear(void);

#ifdef __cplusplus
}
#endif
