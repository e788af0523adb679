#pragma once
/* The per-frame access record: while armed for a frame, every 32-bit RAM read inside the
   read-watch window [lo, hi) is kept, up to DEBUG_RECORDED_ACCESSES a frame (the rest counted as
   overflow). The bus reports reads only while g_ram_read_watch_active (trace/trace_hooks.h). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DEBUG_RECORDED_ACCESSES = 400000 };

typedef struct RecordedAccess {
    uint8_t kind; /* 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr */
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
} RecordedAccess;

/* Recording frame (-1 off) and read-watch window [lo, hi), the record emptied. */
void debug_record_arm(int64_t frame, uint32_t watch_lo, uint32_t watch_hi);
void debug_record_get(const RecordedAccess** entries, uint32_t* count, uint32_t* overflow);
/* Arms the record for frame (-1 off) with the read-watch window kept; the recording frame. */
void debug_record_rearm(int64_t frame);
int64_t debug_record_frame(void);
/* Start-up's settings: record this frame (the record emptied), or nothing (the record kept);
   watch reads in [lo, hi), which turns the bus's reports on when the window is not empty. */
void debug_record_start_frame(int64_t frame);
void debug_record_stop(void);
void debug_record_watch_reads(uint32_t lo, uint32_t hi);
/* Record, frame, window and the bus's reports off. */
void debug_record_reset(void);

#ifdef __cplusplus
}
#endif
