#include "frontend/audio_lockstep.h"

#include "config/env_switch.h"
#include "frontend/audio_ring.h"
#include "frontend/sdl_audio_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr int64_t kGuestRate = 44100;
// Kept a little above the ring's 180 ms target so the drift controller has nothing to correct.
constexpr int64_t kLeadMs = 190;
// Unplayed sound the guest may stage before it waits for the device.
constexpr int64_t kMaxStagedFrames = kGuestRate;

struct LockstepState {
    std::mutex m;
    std::condition_variable cv;
    std::deque<int16_t> staged; // interleaved stereo frames not yet in the ring
    RabState* ring = nullptr;
    int64_t device_rate = 0;
    int64_t pushed = 0; // guest frames staged so far
    int64_t moved = 0;  // guest frames moved into the ring
    int64_t pulled = 0; // device frames pulled
    bool active = false;
};

LockstepState s_lock;
int s_mode_cached = -1;

// The device's thread, under the device lock: the ring is ours to fill until the pull.
void before_pull(void*, int frames) {
    std::unique_lock<std::mutex> lock(s_lock.m);
    if (!s_lock.active) return;
    const int64_t due =
        (s_lock.pulled * kGuestRate + s_lock.device_rate * kGuestRate * kLeadMs / 1000) /
        s_lock.device_rate;
    s_lock.cv.wait(lock, [&] { return !s_lock.active || s_lock.pushed >= due; });
    // Ended while waiting: what was staged is gone with it.
    if (!s_lock.active) return;
    const int64_t count = std::min(due, s_lock.pushed) - s_lock.moved;
    if (count > 0) {
        const auto end = s_lock.staged.begin() + static_cast<std::ptrdiff_t>(count * 2);
        const std::vector<int16_t> block(s_lock.staged.begin(), end);
        s_lock.staged.erase(s_lock.staged.begin(), end);
        rab_push(s_lock.ring, block.data(), static_cast<int>(count));
        s_lock.moved += count;
    }
    s_lock.pulled += frames;
    s_lock.cv.notify_all();
}

} // namespace

extern "C" {

bool audio_lockstep_mode(void) {
    if (s_mode_cached < 0)
        s_mode_cached = psx_switch_truth(psx_env_live("CORVANE_AUDIO_LOCKSTEP"), 0);
    return s_mode_cached == 1;
}

void audio_lockstep_mode_forget(void) {
    s_mode_cached = -1;
}

void audio_lockstep_begin(RabState* ring, int device_rate) {
    {
        std::lock_guard<std::mutex> lock(s_lock.m);
        s_lock.staged.clear();
        s_lock.ring = ring;
        s_lock.device_rate = std::max(device_rate, 1);
        s_lock.pushed = s_lock.moved = s_lock.pulled = 0;
        s_lock.active = true;
    }
    psx_sdl_audio_set_clock_hook(before_pull, nullptr);
}

void audio_lockstep_push(const int16_t* frames, int count) {
    if (count <= 0) return;
    std::unique_lock<std::mutex> lock(s_lock.m);
    if (!s_lock.active) return;
    s_lock.cv.wait(
        lock, [] { return !s_lock.active || s_lock.pushed - s_lock.moved < kMaxStagedFrames; });
    s_lock.staged.insert(s_lock.staged.end(), frames, frames + static_cast<ptrdiff_t>(count) * 2);
    s_lock.pushed += count;
    s_lock.cv.notify_all();
}

bool audio_lockstep_end(void) {
    std::lock_guard<std::mutex> lock(s_lock.m);
    if (!s_lock.active) return false;
    s_lock.active = false;
    s_lock.staged.clear();
    s_lock.cv.notify_all();
    return true;
}

} // extern "C"
