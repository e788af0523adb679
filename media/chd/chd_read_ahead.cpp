#include "media/chd/chd_read_ahead.h"

#include <algorithm>
#include <system_error>

ChdReadAhead::ChdReadAhead(ChdFile* file, unsigned workers)
    : file_(file), hunk_count_(chd_get_header(file)->hunk_count), worker_count_(workers),
      depth_(2 * workers) {
    // The hunk being read, the window ahead of it, and one more so that a worker never waits
    // for the reader to let go of the hunk it has just left.
    slots_.resize(workers ? depth_ + 2 : 1);
    for (Slot& s : slots_)
        s.bytes.assign(chd_get_header(file)->hunk_bytes, 0);
}

ChdReadAhead::~ChdReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    for (ChdDecoder* d : decoders_)
        chd_decoder_free(d);
}

int ChdReadAhead::find(uint32_t index) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].state != SlotState::kEmpty && slots_[i].hunk == index) return int(i);
    return -1;
}

// An empty slot, else a decoded one whose hunk lies outside [window_start, window_end].
int ChdReadAhead::free_slot(uint32_t window_start, uint32_t window_end) const {
    int spare = -1;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        if (s.state == SlotState::kEmpty) return int(i);
        if (spare < 0 && s.state == SlotState::kReady &&
            (s.hunk < window_start || s.hunk > window_end))
            spare = int(i);
    }
    return spare;
}

void ChdReadAhead::start_workers() {
    // Made here, on the reader's thread: a worker without its decoders would have nothing to do.
    for (unsigned i = 0; i < worker_count_; ++i) {
        ChdDecoder* d = chd_decoder_create(file_);
        if (!d) break;
        decoders_.push_back(d);
    }
    for (ChdDecoder* d : decoders_) {
        try {
            workers_.emplace_back([this, d] { work_with(d); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer workers
        }
    }
    if (workers_.empty()) worker_count_ = 0; // every hunk decoded by the reader, as without
}

void ChdReadAhead::schedule_after(uint32_t index) {
    const uint64_t end = std::min<uint64_t>(hunk_count_, uint64_t(index) + 1 + depth_);
    bool any = false;
    for (uint64_t h = uint64_t(index) + 1; h < end; ++h) {
        if (find(uint32_t(h)) >= 0) continue;
        const int s = free_slot(index, uint32_t(end - 1));
        if (s < 0) break;
        slots_[size_t(s)].hunk = uint32_t(h);
        slots_[size_t(s)].state = SlotState::kQueued;
        ++scheduled_;
        any = true;
    }
    if (any) queued_.notify_all();
}

const uint8_t* ChdReadAhead::hunk(uint32_t index, ChdError& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool in_order = have_last_ && index == last_ + 1;
    have_last_ = true;
    last_ = index;
    if (!in_order)
        // The reader went elsewhere: what was queued for the old run is no longer wanted.
        for (Slot& s : slots_)
            if (s.state == SlotState::kQueued) s.state = SlotState::kEmpty;

    int s = find(index);
    bool decode_here = false;
    if (s < 0) {
        // Every slot may be held by workers finishing hunks of an abandoned run.
        const uint32_t window_end = index + std::min(depth_, UINT32_MAX - index);
        decoded_.wait(lock, [&] { return (s = free_slot(index, window_end)) >= 0; });
        slots_[size_t(s)].hunk = index;
        decode_here = true;
    } else if (slots_[size_t(s)].state == SlotState::kQueued) {
        decode_here = true; // no worker has taken it yet: the reader would only wait
    }
    if (decode_here) slots_[size_t(s)].state = SlotState::kDecoding;
    if (in_order && worker_count_) {
        if (workers_.empty()) start_workers();
        if (worker_count_) schedule_after(index);
    }
    Slot& slot = slots_[size_t(s)];
    if (decode_here) {
        lock.unlock();
        const ChdError err = chd_read(file_, index, slot.bytes.data());
        lock.lock();
        slot.error = err;
        slot.state = SlotState::kReady;
    } else {
        decoded_.wait(lock, [&] { return slot.state == SlotState::kReady; });
    }
    error = slot.error;
    if (error != CHDERR_NONE) {
        slot.state = SlotState::kEmpty;
        return nullptr;
    }
    return slot.bytes.data();
}

void ChdReadAhead::work_with(ChdDecoder* decoder) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        int s = -1;
        queued_.wait(lock, [&] {
            if (stop_) return true;
            // The earliest queued hunk is the one the reader will want first.
            for (size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].state == SlotState::kQueued &&
                    (s < 0 || slots_[i].hunk < slots_[size_t(s)].hunk))
                    s = int(i);
            return s >= 0;
        });
        if (stop_) return;
        Slot& slot = slots_[size_t(s)];
        slot.state = SlotState::kDecoding;
        const uint32_t index = slot.hunk;
        lock.unlock();
        const ChdError err = chd_read_with(file_, decoder, index, slot.bytes.data());
        lock.lock();
        slot.error = err;
        slot.state = SlotState::kReady;
        decoded_.notify_all();
    }
}

void ChdReadAhead::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    decoded_.wait(lock, [&] {
        for (const Slot& s : slots_)
            if (s.state == SlotState::kQueued || s.state == SlotState::kDecoding) return false;
        return true;
    });
}

bool ChdReadAhead::cached(uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int s = find(index);
    return s >= 0 && slots_[size_t(s)].state == SlotState::kReady &&
           slots_[size_t(s)].error == CHDERR_NONE;
}
