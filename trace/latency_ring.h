#pragma once
/* The latency ring: per guest frame, when input was sampled, when frame pacing released the
   frame and when the buffer swap began and returned, summarised for the debug protocol. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LATENCY_RING_CAPACITY = 4096 };
enum {
    LATENCY_MARK_INPUT = 0,
    LATENCY_MARK_PACED = 1,
    LATENCY_MARK_SWAP_BEGIN = 2,
    LATENCY_MARK_SWAP_END = 3
};

/* Stamps in host clock ticks (nanoseconds); 0 means not stamped. */
typedef struct LatencyRecord {
    uint64_t input;
    uint64_t paced;
    uint64_t swap_begin;
    uint64_t swap_end;
    uint64_t frame;
} LatencyRecord;

/* Opens the next frame's record and stamps its input. */
void latency_ring_frame_begin(void);
/* Stamps mark 1, 2 or 3 of the current frame; anything else, or before the first frame, is
   ignored. */
void latency_ring_mark(int mark);
/* Input sampled later in the frame than its start. */
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
/* Summary of the newest window frames (<= 0: 240); returns the length. */
int latency_ring_summary_json(char* buf, int size, int window);
/* Raw stamps of the newest count frames (<= 0: 120); returns the length. */
int latency_ring_dump_json(char* buf, int size, int count);
/* Ascending order of two doubles, for qsort. */
int dcmp(const void* a, const void* b);

/* Forgets every frame and restores the defaults (start of a session, tests). */
void latency_ring_reset(void);
/* Replaces the clock (null: the host's monotonic clock) and its ticks per second. */
void latency_ring_set_clock(uint64_t (*now)(void), uint64_t ticks_per_second);

#ifdef __cplusplus
}
#endif
