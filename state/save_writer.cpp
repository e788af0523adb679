// The slot-save writer thread: started on the first save, it sleeps between saves and finishes
// every queued one before the process ends.
#include "state/save_writer.h"

#include "platform/atomic_file.h"
#include "state/boot_state.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Job {
    int slot;
    uint32_t pc;
    std::string path;
    uint8_t* copy;
    size_t size;
    std::string thumb_path, thumb;
};

class Writer {
  public:
    ~Writer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool submit(Job job) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (...) {
                return false;
            }
        }
        queue_.push_back(std::move(job));
        ++in_flight_;
        wake_.notify_all();
        return true;
    }

    // Asked at every poll: no lock.
    int in_flight() const { return in_flight_.load(std::memory_order_acquire); }

    bool take(int* slot, uint32_t* pc, int* ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_.empty()) return false;
        *slot = finished_.front().slot;
        *pc = finished_.front().pc;
        *ok = finished_.front().ok;
        last_why_ = finished_.front().why;
        finished_.pop_front();
        --in_flight_;
        return true;
    }

    std::string last_why() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_why_;
    }

    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            std::string why;
            const int ok = write(job, &why);
            lock.lock();
            busy_ = false;
            finished_.push_back(Finished{job.slot, job.pc, ok, why});
            done_.notify_all();
        }
    }

    // The reason a failed save gives the player is the system's, as the log line ends with it.
    static int write(Job& job, std::string* why) {
        uint8_t* image = nullptr;
        size_t size = 0;
        const int packed = boot_state_compress_image(job.copy, job.size, &image, &size);
        boot_state_copy_release(job.copy);
        if (!packed) {
            *why = "the state could not be packed";
            return 0;
        }
        // A slot file the user made a link to somewhere else stays that link.
        std::string error;
        const bool ok = platform::write_file_atomic_through(job.path, image, size, &error);
        std::free(image);
        if (!ok) {
            std::fprintf(stderr, "savestate: %s\n", error.c_str());
            const size_t colon = error.rfind(": ");
            *why = colon == std::string::npos ? error : error.substr(colon + 2);
            return 0;
        }
        if (!job.thumb_path.empty())
            platform::write_file_atomic_through(job.thumb_path, job.thumb.data(), job.thumb.size());
        return 1;
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> queue_;
    struct Finished {
        int slot;
        uint32_t pc;
        int ok;
        std::string why; // empty when written
    };
    std::deque<Finished> finished_;
    std::string last_why_; // of the save taken last
    std::atomic<int> in_flight_{0};
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

Writer s_writer;

} // namespace

extern "C" {

int save_writer_submit(int slot, uint32_t pc, const char* path, uint8_t* copy, size_t size,
                       const char* thumb_path, const uint8_t* thumb, size_t thumb_size) {
    Job job{slot, pc, path ? path : "", copy, size, "", ""};
    if (thumb && thumb_path) {
        job.thumb_path = thumb_path;
        job.thumb.assign(reinterpret_cast<const char*>(thumb), thumb_size);
    }
    if (s_writer.submit(std::move(job))) return 1;
    std::free(copy);
    return 0;
}

int save_writer_in_flight(void) {
    return s_writer.in_flight();
}

void save_writer_last_failure(char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", s_writer.last_why().c_str());
}

int save_writer_take_finished(int* slot, uint32_t* pc, int* ok) {
    if (!slot || !pc || !ok) return 0;
    return s_writer.take(slot, pc, ok) ? 1 : 0;
}

void save_writer_wait(void) {
    s_writer.wait();
}

} // extern "C"
