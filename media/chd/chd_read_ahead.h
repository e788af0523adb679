#pragma once
// Hunks of a CHD decoded on worker threads ahead of a reader that goes through the file in
// order (a whole-disc checksum, a long load). Decoding is most of the cost of a compressed
// sector, and one thread decodes hunks more slowly than a sequential reader asks for them.
// The reader gets the same bytes and the same errors as from chd_read; only which thread
// decodes a hunk, and when, differs. One reader thread at a time.
#include "media/chd/chd.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class ChdReadAhead {
  public:
    // `file` must outlive this. With `workers` 0 every hunk is decoded on the caller's thread
    // when it is asked for, as chd_read would. Workers start on the first run of two hunks in
    // order, so a reader that only looks around costs no threads.
    ChdReadAhead(ChdFile* file, unsigned workers);
    ~ChdReadAhead();
    ChdReadAhead(const ChdReadAhead&) = delete;
    ChdReadAhead& operator=(const ChdReadAhead&) = delete;

    // The decoded hunk, valid until the next call; null with `error` set when it does not
    // decode (asking again decodes it again).
    const uint8_t* hunk(uint32_t index, ChdError& error);

    // Hunks handed to the workers so far: decided by the order of requests alone, whichever
    // thread ends up decoding them.
    uint64_t scheduled() const { return scheduled_; }
    // Waits until no hunk is queued or being decoded by a worker.
    void wait_idle();
    // Whether hunk `index` sits decoded in the cache.
    bool cached(uint32_t index);

  private:
    enum class SlotState : uint8_t { kEmpty, kQueued, kDecoding, kReady };
    struct Slot {
        std::vector<uint8_t> bytes;
        uint32_t hunk = 0;
        SlotState state = SlotState::kEmpty;
        ChdError error = CHDERR_NONE;
    };

    int find(uint32_t index) const;
    int free_slot(uint32_t window_start, uint32_t window_end) const;
    void start_workers();
    void schedule_after(uint32_t index);
    void work_with(ChdDecoder* decoder);

    ChdFile* file_;
    uint32_t hunk_count_;
    unsigned worker_count_;
    uint32_t depth_; // hunks decoded ahead of the one being read
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::vector<ChdDecoder*> decoders_; // one per worker, freed after the workers end
    std::mutex mutex_;
    std::condition_variable queued_; // a hunk was queued, or the workers are to stop
    std::condition_variable decoded_;
    bool stop_ = false;
    bool have_last_ = false;
    uint32_t last_ = 0;
    uint64_t scheduled_ = 0;
};
