#pragma once
/* Overlay capture: the RAM windows that held interpreted code, with the words that ran and the
   words that were dispatched to, written as JSON for the external compile command. The latest
   capture replaces the capture file; every distinct capture is kept once in "<file>.d", and
   with durable history each new one is logged in an addendum beside the file. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAPTURE_PATH_CAP = 768,
    CAPTURE_PAGE_WORDS = 16, /* one bit per 4 KiB page of main RAM */
    CAPTURE_PRESERVE_QUEUE_CAP = 8,
};

/* A copy of RAM and both evidence maps, with the pages chosen for the capture. Owned by whoever
   holds it; capture_snapshot_free releases it. */
typedef struct CaptureSnapshot {
    uint8_t* ram;
    uint32_t* dispatch_bitmap;
    uint32_t* exec_bitmap;
    uint32_t* pages;
    uint32_t page_words;
    uint64_t result; /* hash of the committed capture, 0 while not written */
    uint64_t sequence;
    uint64_t not_before_frame;
    uint32_t write_attempts;
    struct CaptureSnapshot* next;
    uint32_t preserve_failures;
} CaptureSnapshot;

int overlay_capture_set_path(const char* path);
void overlay_capture_set_enabled(int flag);
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
/* The capture file now configured. */
const char* overlay_capture_path(void);
/* 1 once a DMA load was recorded after the game started; no capture is written before. */
int overlay_capture_active(void);

uint32_t overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size);

uint64_t overlay_capture_write_current(const char* reason, uint32_t first, uint32_t end,
                                       int margin);
uint64_t overlay_capture_write_json(void);

CaptureSnapshot* capture_snapshot_create(uint32_t first, uint32_t end);
void capture_snapshot_free(CaptureSnapshot* snapshot);
uint64_t write_and_commit_snapshot(uint32_t page_words, const uint32_t* pages,
                                   const uint32_t* dispatch_bitmap, const uint32_t* exec_bitmap,
                                   const uint8_t* ram_copy, const char* reason, uint64_t sequence);

int preserve_writer_start(void);
/* Appends a snapshot to the preserve queue; 0 (the caller keeps it) when the writer does not
   run or the queue is full. */
int preserve_queue_push(CaptureSnapshot* snapshot);
/* Stops the preserve writer after it wrote what is queued, and joins it. */
void preserve_writer_stop(void);

/* Back to the state before configuration (tests): writer stopped, records and history cleared. */
void overlay_capture_reset(void);

#ifdef __cplusplus
}
#endif
