/*
 * Watches how much guest code is run from RAM and, when there is enough of it, has a snapshot
 * written and new code requested. Each frame tick moves one step through a small state machine:
 * sample, start the writer thread, collect its result, then ask the provider until it accepts. The
 * snapshot job is kept until its write succeeds, and the resulting signature until a request is
 * accepted or found pointless. The writer thread and the emulation thread meet only in the job and
 * in the atomic write state.
 */
#include "overlay/overlay_autocapture.h"

#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/interp_maps.h"
#include "core/session_values.h"
#include "media/cdrom.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// The steady clock does not jump when the system time is changed, so the intervals measured with
// it hold.
uint64_t host_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Autocapture's state; everything but the write state is touched on the emulation thread only.
struct AutocaptureState {
    bool enabled = false;
    // 0 is idle, 1 is a writer at work, 2 is a writer that has finished but is not yet joined.
    std::atomic<int> write_state{0};
    // Owned here. It stays set after a failed write so that the same snapshot can be tried again.
    CaptureSnapshot* job = nullptr;
    std::thread writer;
    // The step at which the last tick stopped, as an index into the names in
    // overlay_autocapture_gate_name.
    int gate = 0;
    uint64_t last_check = 0, last_check_ms = 0, last_sample_ms = 0;
    uint64_t last_disp = 0, last_insns = 0, last_delta = 0, last_insns_delta = 0;
    uint64_t next_ok = 0, next_ok_ms = 0;
    // Signature returned by a successful write and still to be offered to the provider; 0 means
    // none.
    uint64_t sig_pending = 0, provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    uint64_t sig_at_req = 0;
    // The start values here and in sig_at_req make sure the first request is not taken for a
    // repeat, as a pending signature is never 0.
    int reg_at_req = -1;
    uint32_t backoff = 1, futile = 0, triggers = 0;
    uint64_t (*now_ms)() = host_ms;
    const OverlayCodeProvider* provider = nullptr;
};

AutocaptureState s_ac;

constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;
constexpr uint64_t kSpacingFrames = 300, kSpacingMs = 5000;
constexpr uint64_t kMinDispatches = 128, kMinInstructions = 100000;

const OverlayCodeProvider* provider() {
    return s_ac.provider ? s_ac.provider : code_provider_active();
}

// Delay in frames: 6 after the first failure, 12 after the second, and 60 from the tenth on.
uint64_t retry_delay(uint32_t attempts) {
    const uint64_t d = 6ull * attempts;
    return d < 60 ? d : 60;
}

void writer_body(CaptureSnapshot* job) {
    pthread_setname_np(pthread_self(), "overlay-capture");
    // On Linux a thread id given here lowers the priority of this thread alone, so the emulation
    // thread keeps its own.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    job->result = write_and_commit_snapshot(job->page_words, job->pages, job->dispatch_bitmap,
                                            job->exec_bitmap, job->ram, "autocap", job->sequence);
    // Must stay the last step. Once 2 is visible, the emulation thread may read the result, and
    // after joining it may free the job.
    s_ac.write_state.store(2);
}

// Starts the writer for the held job; false (state back to idle) when no thread can be made.
bool start_writer() {
    s_ac.job->result = 0;
    // Set before the thread exists. Done afterwards, it could overwrite the 2 of a writer that had
    // already finished, and the job would hang forever.
    s_ac.write_state.store(1);
    try {
        s_ac.writer = std::thread(writer_body, s_ac.job);
    } catch (const std::exception&) {
        s_ac.write_state.store(0);
        return false;
    }
    return true;
}

// sig_at_req and reg_at_req are kept on purpose, as the next capture is compared with them.
void drop_pending_sig() {
    s_ac.sig_pending = 0;
    s_ac.provider_retry_frame = 0;
    s_ac.provider_attempts = 0;
}

void join_writer() {
    if (s_ac.writer.joinable()) s_ac.writer.join();
}

// Takes a whole-RAM snapshot and starts its writer; false when either cannot be made.
bool autocap_write_start() {
    CaptureSnapshot* s = capture_snapshot_create(0, 0x200000);
    if (!s) return false;
    s_ac.job = s;
    // On failure the function leaves before the bitmaps are cleared, so the evidence gathered so
    // far counts for the next attempt.
    if (!start_writer()) {
        s_ac.job = nullptr;
        capture_snapshot_free(s);
        return false;
    }
    // The next capture holds only evidence gathered after this one.
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    return true;
}

} // namespace

extern "C" {

// Offers the pending signature to the provider. A busy provider costs no attempt; a missing one or
// a refusal does, and lengthens the wait.
void autocap_provider_request_try(const OverlayCodeProvider* p, uint64_t frame) {
    if (!s_ac.sig_pending || frame < s_ac.provider_retry_frame) return;
    if (p && p->busy && p->busy()) return;
    const int registered = overlay_loader_registered_count();
    if (s_ac.sig_pending == s_ac.sig_at_req && registered == s_ac.reg_at_req) {
        // The same capture again with nothing new registered: compiling it would change nothing.
        ++s_ac.futile;
        // Doubles up to 128, the cap the back-off is documented to reach.
        if (s_ac.backoff < 128) s_ac.backoff *= 2;
        s_ac.next_ok = frame + kSpacingFrames * s_ac.backoff;
        s_ac.next_ok_ms = s_ac.now_ms() + kSpacingMs * s_ac.backoff;
        drop_pending_sig();
        return;
    }
    if (p && p->request && p->request()) {
        s_ac.backoff = 1;
        s_ac.sig_at_req = s_ac.sig_pending;
        s_ac.reg_at_req = registered;
        ++s_ac.triggers;
        drop_pending_sig();
        return;
    }
    ++s_ac.provider_attempts;
    s_ac.provider_retry_frame = frame + retry_delay(s_ac.provider_attempts);
}

// The order matters: a finished write, a held job and a pending signature are handled before the
// enabled test, so work already begun is completed even after autocapture is switched off.
void overlay_autocapture_tick(void) {
    const uint64_t frame = psx_frame_count();
    if (s_ac.write_state.load() == 2) {
        s_ac.gate = 1;
        // Joined before the state returns to idle, because start_writer assigns a new thread and
        // assigning over a joinable one terminates the program.
        join_writer();
        s_ac.write_state.store(0);
        CaptureSnapshot* job = s_ac.job;
        if (!job) return;
        if (job->result != 0) {
            s_ac.job = nullptr;
            s_ac.sig_pending = job->result;
            // Setting the retry frame to the current one lets the request go out in this same
            // tick.
            s_ac.provider_retry_frame = frame;
            s_ac.provider_attempts = 0;
            autocap_provider_request_try(provider(), frame);
            capture_snapshot_free(job);
            return;
        }
        // A result of 0 means the write failed. The job stays, and the branch below starts it
        // again once the delay is over.
        ++job->write_attempts;
        job->not_before_frame = frame + retry_delay(job->write_attempts);
        return;
    }
    if (s_ac.job) {
        s_ac.gate = 2;
        if (s_ac.write_state.load() != 0 || frame < s_ac.job->not_before_frame) return;
        if (!start_writer()) {
            ++s_ac.job->write_attempts;
            s_ac.job->not_before_frame = frame + retry_delay(s_ac.job->write_attempts);
        }
        return;
    }
    if (s_ac.sig_pending) {
        s_ac.gate = 3;
        autocap_provider_request_try(provider(), frame);
        return;
    }
    if (!s_ac.enabled || !overlay_capture_active()) {
        s_ac.gate = 4;
        return;
    }
    if (s_ac.write_state.load() != 0) {
        s_ac.gate = 5;
        return;
    }
    const uint64_t now = s_ac.now_ms();
    // A sample is skipped only while both limits are unmet, so either one suffices: 40 frames that
    // took 2.1 seconds still lead to a sample.
    if (frame - s_ac.last_check < kSampleFrames && now - s_ac.last_sample_ms < kSampleMs) {
        s_ac.gate = 6;
        return;
    }
    s_ac.last_check = frame;
    s_ac.last_check_ms = s_ac.last_sample_ms = now;
    s_ac.gate = 0;
    // The counters only grow, so each sample takes the difference from the last one. The marks
    // move even if no capture follows, so activity does not add up across samples.
    s_ac.last_delta = dirty_ram_stats()->window_dispatches - s_ac.last_disp;
    s_ac.last_insns_delta = g_dirty_ram_insns_run - s_ac.last_insns;
    s_ac.last_disp = dirty_ram_stats()->window_dispatches;
    s_ac.last_insns = g_dirty_ram_insns_run;
    // Either measure is enough: many short dispatches, or few that ran at least 100000
    // instructions.
    if (s_ac.last_delta < kMinDispatches && s_ac.last_insns_delta < kMinInstructions) return;
    const OverlayCodeProvider* p = provider();
    // During a disc load RAM may hold half an overlay, so the snapshot waits for a later sample.
    if (cdrom_load_in_progress() || (p && p->busy && p->busy())) return;
    // The wait ends when either the frame or the time limit has passed.
    if (frame < s_ac.next_ok && now < s_ac.next_ok_ms) return;
    // Set before the start is tried, so a failed start also waits out the full spacing.
    s_ac.next_ok = frame + kSpacingFrames;
    s_ac.next_ok_ms = now + kSpacingMs;
    autocap_write_start();
}

void overlay_autocapture_set_enabled(int flag) {
    s_ac.enabled = flag != 0;
}

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta) {
    if (enabled) *enabled = s_ac.enabled ? 1 : 0;
    if (triggers) *triggers = s_ac.triggers;
    if (last_delta) *last_delta = s_ac.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) {
    return s_ac.last_insns_delta;
}

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s_ac.backoff;
    if (futile) *futile = s_ac.futile;
}

const char* overlay_autocapture_gate_name(void) {
    static const char* const kNames[] = {
        "none",     "write-join", "write-retry", "provider-pending",
        "disabled", "write-busy", "interval"};
    // Anything outside 1 to 6 falls back to "none", which covers the normal value 0.
    return s_ac.gate >= 1 && s_ac.gate <= 6 ? kNames[s_ac.gate] : kNames[0];
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    if (!s_ac.last_sample_ms) return 0;
    const uint64_t now = s_ac.now_ms();
    // A clock swapped in through overlay_autocapture_set_clock may lie behind the last sample; 0
    // is returned then, since the unsigned difference would wrap to a huge number.
    return now < s_ac.last_sample_ms ? 0 : now - s_ac.last_sample_ms;
}

void overlay_autocapture_get_gates(int* game_started, int* write_state, int* write_job_pending,
                                   uint32_t* write_attempts, int* provider_pending,
                                   uint32_t* provider_attempts) {
    if (game_started) *game_started = overlay_capture_active();
    if (write_state) *write_state = s_ac.write_state.load();
    if (write_job_pending) *write_job_pending = s_ac.job ? 1 : 0;
    if (write_attempts) *write_attempts = s_ac.job ? s_ac.job->write_attempts : 0;
    if (provider_pending) *provider_pending = s_ac.sig_pending ? 1 : 0;
    if (provider_attempts) *provider_attempts = s_ac.provider_attempts;
}

// Waits for a writer in progress and discards its job and result. In the idle state it does
// nothing, so a job waiting for a retry remains for overlay_capture_wait_pending.
void overlay_autocapture_shutdown(void) {
    if (s_ac.write_state.load() == 0) return;
    join_writer();
    capture_snapshot_free(s_ac.job);
    s_ac.job = nullptr;
    s_ac.write_state.store(0);
}

void overlay_capture_wait_pending(void) {
    if (CaptureSnapshot* job = s_ac.job) {
        // Waits for a running writer first, as the result is not final before that.
        join_writer();
        s_ac.job = nullptr;
        s_ac.write_state.store(0);
        if (job->result != 0) {
            capture_snapshot_free(job);
        } else if (!preserve_queue_push(job)) {
            std::fprintf(stderr, "corvane: ERROR: periodic overlay snapshot could not be queued "
                                 "for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    preserve_writer_stop();
}

void overlay_autocapture_set_clock(uint64_t (*now_ms)(void)) {
    s_ac.now_ms = now_ms ? now_ms : host_ms;
}

void overlay_autocapture_set_provider(const OverlayCodeProvider* p) {
    s_ac.provider = p;
}

// Joins before freeing, since the writer reads the job. The fields are reset one by one because
// the atomic member rules out assigning a fresh state; the clock and the provider survive.
void overlay_autocapture_reset(void) {
    join_writer();
    capture_snapshot_free(s_ac.job);
    uint64_t (*clock)() = s_ac.now_ms;
    const OverlayCodeProvider* p = s_ac.provider;
    s_ac.job = nullptr;
    s_ac.write_state.store(0);
    s_ac.enabled = false;
    s_ac.gate = 0;
    s_ac.last_check = s_ac.last_check_ms = s_ac.last_sample_ms = 0;
    s_ac.last_disp = s_ac.last_insns = s_ac.last_delta = s_ac.last_insns_delta = 0;
    s_ac.next_ok = s_ac.next_ok_ms = 0;
    drop_pending_sig();
    s_ac.sig_at_req = 0;
    s_ac.reg_at_req = -1;
    s_ac.backoff = 1;
    s_ac.futile = s_ac.triggers = 0;
    s_ac.now_ms = clock;
    s_ac.provider = p;
}

int overlay_autocapture_write_state(void) {
    return s_ac.write_state.load();
}

uint64_t overlay_autocapture_pending_sig(void) {
    return s_ac.sig_pending;
}

} // extern "C"
