#pragma once
/* What the debug server records once per frame: the frame history, the ring of the last 64
   displayed images with a copy of VRAM and the frame fingerprints. The per-frame access record
   the bus writes into is trace/access_record.h.
   The records are keyed by psx_frame_count() (core/session_values.h), which the frontend's
   vertical-blank work advances once per blank before it asks for the capture.
   Emulation thread only, except the readers, which read without a lock. */
#include <stdint.h>
#include <stdio.h>

#include "trace/access_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEBUG_FRAME_HISTORY = 36000,
    DEBUG_DISPLAY_RING = 64,
    DEBUG_DISPLAY_MAX_W = 640,
    DEBUG_DISPLAY_MAX_H = 256,
    DEBUG_FINGERPRINTS = 32768,
};

typedef struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify_pass; /* always -1 */
    int32_t diff_count;  /* always 0 */
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;   /* always 0 */
    uint64_t total_dispatches; /* the frame counter at capture */
    uint8_t reserved[32];
    char last_func[32];
    uint32_t snapshot_addr[4];
    uint8_t snapshot[4][128];
    uint8_t reserved2[128];
} FrameHistoryRecord;

typedef struct DisplayRingEntry {
    uint32_t frame;
    uint16_t w, h;
    uint8_t depth24;
    uint8_t valid;
    uint16_t* pixels; /* w pixels a row */
    uint16_t* vram;   /* 1024 x 512 */
} DisplayRingEntry;

typedef struct FrameFingerprint {
    uint32_t frame;
    uint64_t wr_hash, pc_hash, write_count, mmio_hash, mmio_count, sp_hash, sp_count, cycles;
} FrameFingerprint;

/* The fingerprint accumulators; nothing feeds them, so they keep their start values. */
extern uint64_t g_fp_wr_hash, g_fp_pc_hash, g_fp_write_count, g_fp_mmio_hash, g_fp_mmio_count,
    g_fp_sp_hash, g_fp_sp_count;

/* One capture: history record, display ring entry, frame counter, fingerprint. */
void debug_server_record_frame(void);
/* The per-frame host hook: the capture, then the pad input overrides for the new frame. */
void debug_server_on_frame(void);

/* Frame history: 1 and the record when frame is still held. */
int debug_frame_history_get(uint64_t frame, FrameHistoryRecord* out);
uint64_t debug_frame_history_count(void);
/* The history slot frame n maps to (it may hold another frame), null before the start. */
FrameHistoryRecord* debug_frame_history_slot(uint64_t frame);
/* The display ring's entry for frame n (by index n mod 64; the caller checks its frame). */
const DisplayRingEntry* debug_display_ring_entry(uint64_t frame);
uint64_t debug_fingerprint_total(void);
/* The fingerprint written as number seq (0 = first); 0 when no longer held. */
int debug_fingerprint_get(uint64_t seq, FrameFingerprint* out);

/* Snapshot slot 0..3: 128 bytes of guest memory from address stored with every frame. */
void debug_frame_set_snapshot(int slot, uint32_t address, int active);
void debug_frame_get_snapshot(int slot, uint32_t* address, int* active);

/* The freeze dump's "frame_history": the newest `limit` frames as a JSON array. */
void debug_server_freeze_dump_frame_history_json(FILE* file, uint32_t limit);
/* Returns the FMV-quiet flag (1 or 0). */
int debug_server_check_watchpoints(void);

/* Start: the history allocated (once) with its count reset, PSX_RECORD_FRAME and
   PSX_READ_WATCH read, the snapshot addresses cleared. */
void debug_frame_capture_start(void);
/* Every ring and counter back to its start, the frame counter 0 (tests). */
void debug_frame_capture_reset(void);

#ifdef __cplusplus
}
#endif
