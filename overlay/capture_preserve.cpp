// The preserve writer: commits the evidence snapshots taken before CD-ROM DMA overwrote code, on
// its own low-priority thread, from a bounded queue.
#include "overlay/capture_state.h"

#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Snapshots wait in a linked list guarded by the preserve mutex; the writer thread takes one from
// the head, commits it with the mutex released, then frees it or puts it back at the tail for
// another try. Pushing is refused until the writer has been started and again once it is stopping.
// Stopping lets the thread work through the list, joins it and frees what remains.
int g_capture_preserve_retry_ms = 100;

namespace {

// A snapshot that keeps failing is given up after this many tries while the game runs, and after
// half as many once shutdown asked the writer to stop.
constexpr uint32_t kMaxFailures = 8, kMaxFailuresStopping = 4;

void lower_priority(const char* name) {
    pthread_setname_np(pthread_self(), name);
    // Linux keeps a nice value per thread, so passing the thread id lowers this writer alone and
    // not the whole process.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
}

// Under the preserve mutex.
void append_locked(CaptureSnapshot* s) {
    CaptureState& c = g_capture;
    s->next = nullptr;
    if (c.preserve_tail)
        c.preserve_tail->next = s;
    else
        c.preserve_head = s;
    c.preserve_tail = s;
    ++c.preserve_queued;
}

void preserve_loop() {
    lower_priority("overlay-preserv");
    CaptureState& c = g_capture;
    std::unique_lock<std::mutex> lock(c.preserve_mutex);
    for (;;) {
        // The head is looked at before the stop flag, so a stop request still lets the queue
        // drain.
        c.preserve_cond.wait(lock, [&] { return c.preserve_head || c.preserve_stop; });
        CaptureSnapshot* s = c.preserve_head;
        if (!s) break; // stopping with nothing queued
        c.preserve_head = s->next;
        if (!c.preserve_head) c.preserve_tail = nullptr;
        s->next = nullptr;
        --c.preserve_queued;
        // Unlinked, the snapshot belongs to this thread alone, so pushes need not wait for the
        // disk. It no longer counts against the cap either: if pushes fill the queue meanwhile,
        // putting it back leaves one more than the cap.
        lock.unlock();
        const uint64_t hash =
            write_and_commit_snapshot(s->page_words, s->pages, s->dispatch_bitmap, s->exec_bitmap,
                                      s->ram, "preserve-outgoing", s->sequence);
        lock.lock();
        if (hash != 0) {
            capture_snapshot_free(s);
            continue;
        }
        ++s->preserve_failures;
        const uint32_t limit = c.preserve_stop ? kMaxFailuresStopping : kMaxFailures;
        // The drop comes on the failure past the limit: the ninth while running, the fifth when
        // stopping.
        if (s->preserve_failures > limit) {
            std::fprintf(stderr,
                         c.preserve_stop ? "corvane: ERROR: outgoing overlay snapshot could not be "
                                           "retained after shutdown retries\n"
                                         : "corvane: ERROR: outgoing overlay snapshot could not be "
                                           "written after %u tries; dropped\n",
                         s->preserve_failures);
            capture_snapshot_free(s);
            continue;
        }
        append_locked(s);
        // With the default 100 ms the pauses are 100, 200 and 300 ms, then 1000 ms from the fourth
        // failure on.
        const int wait_ms = s->preserve_failures >= 4
                                ? 10 * g_capture_preserve_retry_ms
                                : g_capture_preserve_retry_ms * int(s->preserve_failures);
        // No predicate here: a push or a stop request ends the pause early, and the loop simply
        // goes on with the head.
        c.preserve_cond.wait_for(lock, std::chrono::milliseconds(wait_ms));
    }
}

} // namespace

extern "C" int preserve_writer_start(void) {
    CaptureState& c = g_capture;
    std::lock_guard<std::mutex> lock(c.preserve_mutex);
    if (c.preserve_thread.joinable()) return 1;
    c.preserve_stop = false;
    try {
        c.preserve_thread = std::thread(preserve_loop);
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

// On 1 the queue owns the snapshot and will free it; on 0 it still belongs to the caller.
extern "C" int preserve_queue_push(CaptureSnapshot* snapshot) {
    CaptureState& c = g_capture;
    if (!snapshot) return 0;
    std::lock_guard<std::mutex> lock(c.preserve_mutex);
    if (!c.preserve_thread.joinable() || c.preserve_stop ||
        c.preserve_queued >= CAPTURE_PRESERVE_QUEUE_CAP)
        return 0;
    append_locked(snapshot);
    c.preserve_cond.notify_one();
    return 1;
}

extern "C" void preserve_writer_stop(void) {
    CaptureState& c = g_capture;
    {
        std::lock_guard<std::mutex> lock(c.preserve_mutex);
        c.preserve_stop = true;
        c.preserve_cond.notify_all();
    }
    // Joined without the mutex, which the loop must retake before it can finish.
    if (c.preserve_thread.joinable()) c.preserve_thread.join();
    std::lock_guard<std::mutex> lock(c.preserve_mutex);
    // Nothing is left behind a joined writer; a queue filled with no writer is dropped.
    while (CaptureSnapshot* s = c.preserve_head) {
        c.preserve_head = s->next;
        capture_snapshot_free(s);
    }
    c.preserve_tail = nullptr;
    c.preserve_queued = 0;
}
