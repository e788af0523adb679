#pragma once
// The one thread main starts before the launcher: it prepares the overlay pipeline while the
// player is in the launcher, and is joined before the mods are committed.
#include "overlay/overlay_worker.h"

#include <exception>
#include <functional>
#include <thread>

class OverlayWorkerThread {
  public:
    // Makes the thread; the standard one unless a test gives another.
    using Spawn = std::thread (*)(std::function<void()> body);

    OverlayWorkerThread() = default;
    OverlayWorkerThread(const OverlayWorkerThread&) = delete;
    OverlayWorkerThread& operator=(const OverlayWorkerThread&) = delete;
    ~OverlayWorkerThread() { join(); }

    // Runs `body` (normally overlay_worker_run on `inputs`) on a new thread; an exception that
    // leaves it is kept for check(). False, after reporting on standard error, when the thread
    // cannot be created.
    bool start(const OverlayWorkerInputs& inputs, Spawn spawn = nullptr,
               void (*body)(const OverlayWorkerInputs&) = overlay_worker_run);
    // Waits for the thread when it runs.
    void join();
    // join(), then reports a failure of the worker on standard error; false when it failed.
    bool join_and_check();

  private:
    std::thread thread_;
    std::exception_ptr failure_;
};
