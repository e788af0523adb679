#include "frontend/overlay_worker_thread.h"

#include <cstdio>
#include <system_error>

namespace {

std::thread spawn_standard(std::function<void()> body) {
    return std::thread(std::move(body));
}

} // namespace

bool OverlayWorkerThread::start(const OverlayWorkerInputs& inputs, Spawn spawn,
                                void (*body)(const OverlayWorkerInputs&)) {
    failure_ = nullptr;
    auto run = [this, &inputs, body] {
        try {
            body(inputs);
        } catch (...) {
            failure_ = std::current_exception();
        }
    };
    // The thread library reports a thread it cannot make by throwing; the start-up then ends
    // with its failure status instead of the process aborting.
    try {
        thread_ = (spawn ? spawn : spawn_standard)(run);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: overlay cache init failed: cannot start worker thread: %s\n",
                     e.what());
        return false;
    }
    return true;
}

void OverlayWorkerThread::join() {
    if (thread_.joinable()) thread_.join();
}

bool OverlayWorkerThread::join_and_check() {
    join();
    if (!failure_) return true;
    try {
        std::rethrow_exception(failure_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "corvane: overlay cache init failed: unknown error\n");
    }
    failure_ = nullptr;
    return false;
}
