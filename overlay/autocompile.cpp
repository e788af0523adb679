// The code provider's runs: the compile command as a child in its own process group, a watcher
// thread reading its announcements, a prepare thread loading each announced library off the
// emulation thread, and the per-frame poll that commits one prepared library per call.
#include "overlay/autocompile_state.h"

#include "platform/spawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the compile command and brings the libraries it reports into the running program.
// autocompile_request starts the child and two threads. Paths then go from the child's output into
// raw, through the prepare thread into ready, and on to autocompile_poll_main, which must be
// called repeatedly for a run to advance and end. The queues, captured output and per-run counters
// are shared under out_lock, and publish_cv wakes the prepare thread. State goes from 0 (idle) to
// 1 (running) to 2 (nothing left to prepare), and returns to 0 once both threads are joined.
AutocompileState g_autocompile;

namespace {

AutocompileState& A = g_autocompile;

// A line holds up to 1023 characters; one more marks it as overflowed instead of growing it. The
// tail keeps the newest 8192 bytes of output.
constexpr size_t kTailBytes = 8192, kLineMax = 1023;
constexpr const char kPublished[] = "PSX_SHARD_PUBLISHED ";

// Under the lock: one complete line of the child's output.
void process_line() {
    // The stored text is cut short and could pass for a different path, so it is not parsed. The
    // count makes the whole run a failed one.
    if (A.line_overflow) {
        ++A.parse_fail_run;
        return;
    }
    uint32_t ok = 0, failed = 0, skipped = 0;
    // A later result line replaces the counts of an earlier one. A malformed one falls through and
    // is ignored like ordinary output.
    if (parse_result_line(A.line, &ok, &failed, &skipped)) {
        A.shard_ok = ok;
        A.shard_fail = failed;
        A.shard_skipped = skipped;
        A.shard_result_seen = true;
        return;
    }
    // sizeof includes the terminating zero, so the prefix is 20 characters. An announcement with
    // an empty path is dropped without being counted.
    if (A.line.compare(0, sizeof kPublished - 1, kPublished) != 0 ||
        A.line.size() == sizeof kPublished - 1)
        return;
    const std::string path = A.line.substr(sizeof kPublished - 1);
    if (path.size() >= OVERLAY_PATH_CAP) {
        ++A.parse_fail_run;
        return;
    }
    // An exception that left the thread would end the process. Running out of memory here costs
    // one library instead, and drops_run marks the run as failed.
    try {
        A.raw.push_back({nullptr, path});
    } catch (const std::bad_alloc&) {
        ++A.drops_run;
        return;
    }
    A.publish_cv.notify_one();
}

// Owns the pipe's read end and reaps the child. Reading ends when the last holder of the write end
// closes it, so a process the command leaves behind with that descriptor keeps the run open.
void watch_body(int fd, pid_t child) {
    char block[1024];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Taken for each block and not around read(), which can wait as long as the child stays
        // silent.
        std::lock_guard<std::mutex> lock(A.out_lock);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c == '\r') continue;
            if (c == '\n') {
                process_line();
                A.line.clear();
                A.line_overflow = false;
            } else if (A.line.size() < kLineMax) {
                A.line += c;
            } else {
                A.line_overflow = true;
            }
        }
        A.out.append(block, size_t(n));
        if (A.out.size() > kTailBytes) A.out.erase(0, A.out.size() - kTailBytes);
    }
    ::close(fd);
    // Seen ended but not reaped first: until the handle is cleared under the lock, a kill of its
    // group cannot reach a reused id.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        A.child = -1;
    }
    // The code stays -1 when a signal ended the child, which autocompile_poll_main treats as a
    // failure like any other nonzero code.
    int status = 0, code = -1;
    for (;;) {
        const pid_t r = ::waitpid(child, &status, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r == child && WIFEXITED(status)) code = WEXITSTATUS(status);
        break;
    }
    std::lock_guard<std::mutex> lock(A.out_lock);
    // Text after the last newline never reached process_line. It counts as a parse failure even if
    // parse_shard_result later reads counts from it.
    if (!A.line.empty() || A.line_overflow) ++A.parse_fail_run;
    A.line.clear();
    A.line_overflow = false;
    A.exit_code = code;
    // Set after the last path is queued, because the prepare thread takes an empty raw queue
    // together with this flag as the end of the run.
    A.input_done = true;
    A.publish_cv.notify_all();
}

void prepare_body() {
    std::unique_lock<std::mutex> lock(A.out_lock);
    for (;;) {
        // Work starts only when nothing is waiting in ready or being committed, so at most one
        // library is prepared ahead of the poll.
        A.publish_cv.wait(lock, [] {
            return A.stop || (A.raw.empty() && A.input_done) ||
                   (!A.raw.empty() && !A.commit_active && A.ready.empty());
        });
        if (A.stop) return;
        if (A.raw.empty()) {
            A.state = 2;
            return;
        }
        PublishedLibrary node = std::move(A.raw.front());
        A.raw.pop_front();
        // Raised under the same lock as the pop: from here the library is in neither queue, and
        // this count is the only sign that it exists.
        ++A.preparing;
        // Loading can be slow. Holding the lock would stop the watcher from draining the pipe, and
        // a child facing a full pipe blocks.
        lock.unlock();
        PreparedOverlayLibrary* prepared = nullptr;
        uint64_t last_us = 0;
        // Up to three attempts, 100 ms apart. The clock restarts with each one, so last_us covers
        // the final attempt alone, without the pauses.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const auto t0 = std::chrono::steady_clock::now();
            prepared = overlay_loader_prepare_published(node.path.c_str());
            last_us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - t0)
                                   .count());
            if (prepared || attempt == 3) break;
            lock.lock();
            ++A.prepare_retry;
            const bool stopping = A.stop;
            lock.unlock();
            if (stopping) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        lock.lock();
        --A.preparing;
        ++A.prepare_count;
        A.prepare_total_us += last_us;
        A.prepare_last_us = last_us;
        if (last_us > A.prepare_max_us) A.prepare_max_us = last_us;
        // Giving up on one library does not stop the others from being prepared, but load_fail_run
        // marks the run as failed.
        if (!prepared) {
            ++A.prepare_fail;
            ++A.prepare_giveup;
            ++A.load_fail_run;
            A.publish_cv.notify_all();
            continue;
        }
        // The library is not in ready yet, so publish_discard_all could not find it; this thread
        // has to discard it.
        if (A.stop) {
            overlay_loader_discard_prepared(prepared);
            return;
        }
        A.publish_cv.wait(lock, [] { return A.stop || A.ready.empty(); });
        if (A.stop) {
            overlay_loader_discard_prepared(prepared);
            return;
        }
        node.prepared = prepared;
        A.ready.push_back(std::move(node));
        A.ready_count = 1;
        if (A.ready_count > A.ready_highwater) A.ready_highwater = A.ready_count;
        A.publish_cv.notify_all();
    }
}

// Empties both queues; false while a library is being prepared or committed.
bool publish_discard_all() {
    std::lock_guard<std::mutex> lock(A.out_lock);
    if (A.preparing || A.commit_active) return false;
    // Entries in raw are bare paths with nothing loaded, so only those in ready need a discard
    // call.
    A.raw.clear();
    for (PublishedLibrary& node : A.ready)
        overlay_loader_discard_prepared(node.prepared);
    A.ready.clear();
    A.ready_count = 0;
    A.publish_cv.notify_all();
    return true;
}

// The last result line in the output tail, for one that never ended in a newline.
bool parse_shard_result() {
    // Reads and writes shared fields without locking, so the caller must hold out_lock.
    const size_t at = A.out.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return false;
    std::string text = A.out.substr(at, 255);
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    std::string clean;
    for (char c : text)
        if (c != '\r') clean += c;
    uint32_t ok = 0, failed = 0, skipped = 0;
    if (!parse_result_line(clean, &ok, &failed, &skipped)) return false;
    A.shard_ok = ok;
    A.shard_fail = failed;
    A.shard_skipped = skipped;
    A.shard_result_seen = true;
    return true;
}

// Call without out_lock held: both threads need it to finish. They end by themselves when the run
// is over, or early once stop is set.
void join_run_threads() {
    if (A.prepare_thread.joinable()) A.prepare_thread.join();
    if (A.watch_thread.joinable()) A.watch_thread.join();
}

} // namespace

uint64_t autocompile_now_ms() {
    if (A.now_ms) return A.now_ms();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Counts a failed run and sets the earliest time for the next. It takes out_lock itself, so a
// caller holding that lock would deadlock.
void autocompile_note_failure() {
    ++A.fails;
    if (A.consecutive_fails <= 30) ++A.consecutive_fails;
    const uint32_t n = A.consecutive_fails;
    // The delay doubles from one second: failure 1 waits 1000 ms, failure 2 waits 2000, failure 9
    // waits 256000, and failure 10 would wait 512000 but is held to 300000. Capping the shift
    // keeps it in range however long the streak.
    const uint32_t shift = n - 1 < 18 ? n - 1 : 18;
    uint64_t delay = 1000ull << shift;
    if (delay > 300000) delay = 300000;
    A.retry_not_before_ms = autocompile_now_ms() + delay;
    // Warns at the third failure in a row, and once only: a later success resets the streak but
    // not reported_broken.
    if (n < 3 || A.reported_broken) return;
    A.reported_broken = true;
    const int last = A.exit_code;
    autocompile_set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled "
        "to native code, so overlay execution stays in the interpreter. Check [runtime] "
        "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
        "working directory.",
        n, last);
    std::string tail;
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        tail = A.out.size() > 8191 ? A.out.substr(A.out.size() - 8191) : A.out;
    }
    if (tail.empty()) tail = "    (no output captured)\n";
    std::printf("corvane: WARNING: overlay autocompile has failed %u consecutive runs (last exit "
                "%d).\n  Nothing is being compiled to native code, so overlay execution stays in "
                "the interpreter and\n  frame times will be far worse than this build is capable "
                "of.\n  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it "
                "must resolve from the\n  process working directory, and the recompiler and "
                "tools/compile_overlays.py it names must exist.\n  Last compiler output:\n%s%s",
                n, last, tail.c_str(), tail.back() == '\n' ? "" : "\n");
    std::fflush(stdout);
}

extern "C" {

int autocompile_configured(void) {
    return A.cmd.empty() ? 0 : 1;
}

// State 2 is still busy, since the threads of that run have not been joined.
int autocompile_busy(void) {
    return A.state.load() != 0 ? 1 : 0;
}

// Returns 1 when a run was started and 0 when none is configured, one is active, the retry delay
// has not passed, or starting failed. State 0 also means the old threads are joined, which
// assigning new ones below requires.
int autocompile_request(void) {
    if (A.cmd.empty() || A.state.load() != 0) return 0;
    if (autocompile_now_ms() < A.retry_not_before_ms) return 0;
    if (!publish_discard_all()) return 0;
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        A.shard_ok = A.shard_fail = A.shard_skipped = 0;
        A.shard_result_seen = false;
        A.drops_run = A.parse_fail_run = A.load_fail_run = 0;
        A.prepare_count = A.prepare_fail = A.prepare_retry = A.prepare_giveup = 0;
        A.prepare_total_us = A.prepare_max_us = A.prepare_last_us = 0;
        A.ready_highwater = A.ready_count = 0;
        A.input_done = A.stop = false;
        A.line.clear();
        A.line_overflow = false;
        A.out.clear();
        A.exit_code = -1;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        autocompile_note_failure();
        return 0;
    }
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    platform::SpawnOptions options;
    options.cwd = A.cwd;
    options.own_process_group = true;
    options.stdout_fd = options.stderr_fd = fds[1];
    options.stdin_fd = null_fd;
    // The child's variables are handed to it alone: this process's environment is never
    // changed from here.
    if (!A.cache_dir.empty())
        options.env_overrides.push_back("PSX_OVERLAY_CACHE_DIR=" + A.cache_dir);
    if (!A.captures.empty()) options.env_overrides.push_back("PSX_OVERLAY_CAPTURES=" + A.captures);
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", unsigned(overlay_cache_config_hash()));
    options.env_overrides.push_back(std::string("PSX_OVERLAY_CONFIG_HASH=") + hash);
    options.env_overrides.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    options.env_overrides.push_back("PSX_OVERLAY_FLAVOR=0");
    const pid_t pid = platform::spawn_process(split_command_line(A.cmd), options);
    ::close(fds[1]);
    if (null_fd >= 0) ::close(null_fd);
    // The write end is closed above in this process; otherwise the watcher would never see end of
    // file.
    if (pid < 0) {
        ::close(fds[0]);
        autocompile_note_failure();
        return 0;
    }
    ::setpriority(PRIO_PROCESS, pid, 10);
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        // Stored before the watcher exists, so its later reset to -1 cannot be overwritten by this
        // assignment.
        A.child = pid;
    }
    // Set before the threads start: prepare_body may set 2 at once, and a late 1 would hide that
    // from the poll for good.
    A.state = 1;
    ++A.runs;
    try {
        A.prepare_thread = std::thread(prepare_body);
        A.watch_thread = std::thread(watch_body, fds[0], pid);
    } catch (const std::exception&) {
        ::kill(-pid, SIGKILL);
        // Without a watcher, nobody else would close the read end or reap the child.
        if (!A.watch_thread.joinable()) {
            ::close(fds[0]);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard<std::mutex> lock(A.out_lock);
            A.child = -1;
            A.exit_code = 8;
        }
        {
            std::lock_guard<std::mutex> lock(A.out_lock);
            A.stop = true;
            A.publish_cv.notify_all();
        }
        join_run_threads();
        A.state = 0;
        autocompile_note_failure();
        return 0;
    }
    return 1;
}

// Commits at most one library, then closes the run if nothing is left.
void autocompile_poll_main(void) {
    if (!A.lock_ready) return;
    PublishedLibrary node;
    bool have = false;
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        if (!A.ready.empty()) {
            node = std::move(A.ready.front());
            A.ready.pop_front();
            A.ready_count = 0;
            A.commit_active = true;
            have = true;
        }
    }
    if (have) {
        // Called without the lock so the watcher can go on. commit_active meanwhile keeps the
        // prepare thread from starting another library and publish_discard_all from clearing the
        // queues.
        const int registered = overlay_loader_commit_published(node.prepared);
        std::lock_guard<std::mutex> lock(A.out_lock);
        if (registered <= 0) ++A.load_fail_run;
        A.commit_active = false;
        A.publish_cv.notify_all();
        ++A.rescans;
    }
    if (A.state.load() != 2) return;
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        // State can turn 2 just after the check of ready above, with the last library still
        // queued. A later call commits it and ends the run.
        if (!A.raw.empty() || !A.ready.empty() || A.preparing || A.commit_active) return;
    }
    join_run_threads();
    bool failed;
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        if (!A.shard_result_seen) parse_shard_result();
        if (A.shard_result_seen) A.shard_fail_total += A.shard_fail;
        // A zero exit code is not enough: the run must also have reported a result with no failed
        // shards, and every announced library must have been read, loaded and registered.
        failed = A.exit_code != 0 || !A.shard_result_seen || A.shard_fail != 0 || A.drops_run ||
                 A.parse_fail_run || A.load_fail_run;
    }
    A.state = 0;
    overlay_loader_rescan();
    ++A.rescans;
    if (failed) {
        autocompile_note_failure();
    } else {
        A.consecutive_fails = 0;
        A.retry_not_before_ms = 0;
    }
}

// Blocks until both threads end, including a library load already in progress. The stopped run is
// not counted as a failure.
void autocompile_shutdown(void) {
    if (!A.lock_ready) return;
    {
        std::lock_guard<std::mutex> lock(A.out_lock);
        A.stop = true;
        A.publish_cv.notify_all();
        // The child leads its own group, so whatever it started ends with it; the watcher
        // still reaps it.
        if (A.child > 0) ::kill(-A.child, SIGKILL);
    }
    join_run_threads();
    // Possible only after the join, when nothing is being prepared; it releases a library that was
    // ready but never committed.
    publish_discard_all();
    A.state = 0;
}

} // extern "C"
