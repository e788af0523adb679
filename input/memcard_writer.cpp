// The card writer thread: rewriting and syncing a whole card takes milliseconds, which a guest
// saving frame after frame must not wait for. The emulation thread only marks a slot; the thread
// writes the latest image, so a burst of frame writes costs one or two file writes. Its state is
// never destroyed: the thread may still be waiting while the process exits, and the exit's own
// flush (memcard_flush_all) waits for a write in progress.
#include "input/memcard.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct CardWriter {
    std::mutex mutex;
    std::condition_variable wake;
    uint32_t pending = 0; // slots to write, bit per slot
    bool started = false;
};

CardWriter& writer() {
    static CardWriter* w = new CardWriter;
    return *w;
}

void writer_loop() {
    CardWriter& w = writer();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&w] { return w.pending != 0; });
        const uint32_t slots = w.pending;
        w.pending = 0;
        lock.unlock();
        for (uint32_t s = 0; s < 2; ++s)
            if (slots & (1u << s)) memcard_flush(s);
        lock.lock();
    }
}

} // namespace

extern "C" void memcard_flush_later(uint32_t slot) {
    if (slot > 1) return;
    CardWriter& w = writer();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.pending |= 1u << slot;
        if (!w.started) {
            std::thread(writer_loop).detach();
            w.started = true;
        }
    }
    w.wake.notify_one();
}
