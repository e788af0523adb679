#pragma once
// Overlay capture's process-wide state, shared by its configuration, its DMA hooks, the
// committer and the preserve writer.
#include "overlay/overlay_capture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct OverlayDmaRecord {
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct CaptureState {
    char path[CAPTURE_PATH_CAP] = {};
    bool enabled = false;
    bool active = false;
    std::vector<OverlayDmaRecord> records;
    std::atomic<uint32_t> snapshot_seq{0};

    // Held while a snapshot replaces the capture file and picks its history name.
    std::mutex commit_mutex;
    uint64_t latest_commit_seq = 0;

    // Held while a committed capture is logged: two writers may finish at once.
    std::mutex history_mutex;
    bool history_enabled = false;
    char persist_dir[600] = {};
    char game_id[64] = {};
    char session[64] = {};
    char addendum[600] = {};
    uint32_t history_sequence = 0;
    uint64_t history_last_sig = 0;
    bool history_written = false;

    std::mutex preserve_mutex;
    std::condition_variable preserve_cond;
    CaptureSnapshot* preserve_head = nullptr;
    CaptureSnapshot* preserve_tail = nullptr;
    uint32_t preserve_queued = 0;
    bool preserve_stop = false;
    std::thread preserve_thread;
};

extern CaptureState g_capture;

// Pause between preserve retries (tests shorten it).
extern int g_capture_preserve_retry_ms;

// The whole ranges of the selected pages written and committed now.
uint64_t capture_commit_now(const char* reason, uint32_t first, uint32_t end, int margin);
