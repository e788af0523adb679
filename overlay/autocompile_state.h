#pragma once
// The code provider's process-wide state, shared by its configuration, its runs (the child, the
// watcher and prepare threads) and its status.
#include "overlay/code_provider.h"
#include "overlay/overlay_loader_state.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

struct PublishedLibrary {
    PreparedOverlayLibrary* prepared = nullptr;
    std::string path;
};

struct AutocompileState {
    std::string cmd, cwd, cache_dir, captures;
    bool lock_ready = false;
    std::mutex out_lock;
    std::condition_variable publish_cv;
    std::atomic<int> state{0}; // 0 idle, 1 running, 2 done
    pid_t child = -1;          // leads its own process group
    std::thread watch_thread, prepare_thread;
    std::atomic<int> exit_code{-1};
    uint32_t runs = 0, fails = 0, consecutive_fails = 0;
    std::atomic<uint32_t> rescans{0};
    uint64_t retry_not_before_ms = 0;
    bool reported_broken = false;
    std::string degraded;

    std::string out; // the newest 8,192 bytes the child wrote
    std::string line;
    bool line_overflow = false;

    uint32_t shard_ok = 0, shard_fail = 0, shard_skipped = 0, shard_fail_total = 0;
    bool shard_result_seen = false;

    std::deque<PublishedLibrary> raw, ready;
    uint32_t ready_count = 0, ready_highwater = 0, preparing = 0;
    bool commit_active = false, input_done = false, stop = false;
    uint32_t drops_run = 0, parse_fail_run = 0, load_fail_run = 0;
    uint32_t prepare_count = 0, prepare_fail = 0, prepare_retry = 0, prepare_giveup = 0;
    uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;

    uint64_t (*now_ms)() = nullptr;
};

extern AutocompileState g_autocompile;

// Milliseconds of the provider's clock.
uint64_t autocompile_now_ms();
// One failed run: the back-off grows, and repeated failures mark the provider degraded.
void autocompile_note_failure();
// Parses a result line; true with the three counts when the whole text has its form.
bool parse_result_line(const std::string& text, uint32_t* ok, uint32_t* failed, uint32_t* skipped);
// Splits a command line into its words: blanks separate, double quotes group.
std::vector<std::string> split_command_line(const std::string& command);
