// A stack sample of one chosen thread, taken by that thread itself inside a signal handler:
// the nearest this host offers to stopping a thread and walking its stack from outside.
#include "platform/crash_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <mutex>
#include <pthread.h>

namespace {

// Ignored by default, so a stray one never ends the process.
constexpr int kSampleSignal = SIGURG;
constexpr int kMaxFrames = 128;

enum : int { kIdle, kRequested, kBusy, kDone };

std::atomic<bool> s_registered{false};
pthread_t s_target;
std::atomic<int> s_state{kIdle};
void* s_frames[kMaxFrames];
int s_count = 0;
std::mutex s_request_lock;

void sample_handler(int) {
    const int saved = errno;
    int expected = kRequested;
    if (s_state.compare_exchange_strong(expected, kBusy)) {
        s_count = backtrace(s_frames, kMaxFrames);
        s_state.store(kDone, std::memory_order_release);
    }
    errno = saved;
}

} // namespace

extern "C" void platform_thread_sampler_register_current(void) {
    // backtrace() loads its unwinder on first use; never inside the handler.
    void* warm[2];
    backtrace(warm, 2);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = sample_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(kSampleSignal, &sa, nullptr);
    s_target = pthread_self();
    s_registered.store(true);
}

extern "C" void platform_thread_sampler_clear(void) {
    std::lock_guard<std::mutex> lock(s_request_lock);
    s_registered.store(false);
}

extern "C" int platform_thread_sampler_is_target(void) {
    return s_registered.load() && pthread_equal(s_target, pthread_self());
}

extern "C" int platform_thread_sample(void** frames, int max, int timeout_ms) {
    if (!frames || max <= 0 || !s_registered.load() || platform_thread_sampler_is_target())
        return -1;
    std::lock_guard<std::mutex> lock(s_request_lock);
    s_state.store(kRequested);
    if (pthread_kill(s_target, kSampleSignal) != 0) {
        s_state.store(kIdle);
        return -1;
    }
    for (int waited = 0; s_state.load(std::memory_order_acquire) != kDone; ++waited) {
        if (waited >= timeout_ms) {
            int expected = kRequested;
            if (s_state.compare_exchange_strong(expected, kIdle)) return -1;
            // The handler is writing; it finishes without waiting on anything.
        }
        platform_sleep_ms(1);
    }
    const int n = s_count < max ? s_count : max;
    std::memcpy(frames, s_frames, sizeof(void*) * static_cast<size_t>(n));
    s_state.store(kIdle);
    return n;
}
