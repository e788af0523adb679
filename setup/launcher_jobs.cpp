// The launcher's background job: start operations on the main thread, the job thread that runs
// one setup hook, and the per-frame poll that moves progress into the model and applies the
// result. The thread sees only the job record: the hooks and paths it needs are copied into it
// before the thread exists, so a model that goes away cannot be read by a running job.
#include "setup/launcher_jobs.h"

#include "setup/launcher_text.h"

#include "platform/process_env.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::mutex g_prep_lock;       // guards g_prep_job once its thread runs
LauncherPrepJob g_prep_job{}; // the one job record of the process
// Main thread only: started, joined. Declared after the record it writes into, so that at
// process exit a job still running is waited for before the record goes.
struct JobThread {
    std::thread thread;
    ~JobThread() {
        if (thread.joinable()) thread.join();
    }
};
JobThread g_job_thread;
std::thread& g_prep_thread = g_job_thread.thread;

bool thread_running_locked() {
    return g_prep_thread.joinable() && !g_prep_job.done;
}

bool job_idle(const LauncherModel* m) {
    if (m->job_running) return false;
    std::lock_guard<std::mutex> lock(g_prep_lock);
    return !thread_running_locked();
}

const char* text_or(const char* text, const char* fallback) {
    return text != nullptr ? text : fallback;
}

void run_hook(LauncherPrepJob* job, RecompLauncherCSetupHookFn hook, const char* missing) {
    if (hook == nullptr) {
        lm_set(job->error, missing);
        return;
    }
    job->ok = hook(job->input_path, job->output_path, sizeof job->output_path, job->error,
                   sizeof job->error, prep_progress_cb, job) != 0;
}

void prep_thread_main(LauncherPrepJob* job) {
    job->output_path[0] = '\0';
    job->error[0] = '\0';
    job->ok = 0;
    switch (job->kind) {
    case kPrepKindRebuild:
        run_hook(job, job->rebuild, "No rebuild callback.");
        break;
    case kPrepKindPgo:
        run_hook(job, job->pgo_optimize, "No PGO optimize callback.");
        break;
    case kPrepKindFmvTiming:
        run_hook(job, job->fmv_timing, "No FMV timing optimize callback.");
        break;
    case kPrepKindToolchain:
        if (job->toolchain_ensure == nullptr) {
            lm_set(job->error, "No toolchain ensure callback.");
            break;
        }
        job->ok =
            job->toolchain_ensure(job->mode, job->zip_path[0] != '\0' ? job->zip_path : nullptr,
                                  job->error, sizeof job->error, prep_progress_cb, job) != 0;
        if (job->ok) lm_set(job->output_path, "ok");
        break;
    default:
        if (job->generate != nullptr) {
            run_hook(job, job->generate, "No prepare callback.");
        } else if (job->prepare_disc != nullptr) {
            job->ok = job->prepare_disc(job->input_path, job->output_path, sizeof job->output_path,
                                        job->error, sizeof job->error) != 0;
        } else {
            lm_set(job->error, "No prepare callback.");
        }
        break;
    }
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->done = 1;
}

// Starts kind on path; the caller has checked that no job runs.
void start_job(LauncherModel* m, int kind, const char* path, int mode, const char* zip,
               const char* title, const char* status) {
    if (g_prep_thread.joinable()) g_prep_thread.join(); // finished: its result was taken
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        std::memset(&g_prep_job, 0, sizeof g_prep_job);
        g_prep_job.model = m;
        g_prep_job.progress = -1.0f;
        g_prep_job.kind = kind;
        g_prep_job.mode = mode;
        lm_set(g_prep_job.input_path, path);
        if (zip != nullptr) lm_set(g_prep_job.zip_path, zip);
        g_prep_job.prepare_disc = m->prepare_disc;
        g_prep_job.generate = m->generate;
        g_prep_job.rebuild = m->rebuild;
        g_prep_job.pgo_optimize = m->pgo_optimize;
        g_prep_job.fmv_timing = m->fmv_timing;
        g_prep_job.toolchain_ensure = m->toolchain_ensure;
    }
    m->job_running = 1;
    m->job_anim = 0.0f;
    m->job_progress = -1.0f;
    m->error_text[0] = '\0';
    if (title != nullptr) lm_set(m->job_title, title);
    lm_set(m->status_text, status);
    try {
        g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        g_prep_job.model = nullptr;
        m->job_running = 0;
        lm_set(m->error_text, "Failed to start prepare thread.");
        m->status_text[0] = '\0';
    }
}

void commit_bios_switch(LauncherModel* m) {
    m->bios_uncommitted = 0;
    m->bios_previous_path[0] = '\0';
    m->bios_pending_path[0] = '\0';
}

void apply_failure(LauncherModel* m, const char* error, const char* fallback) {
    lm_bios_revert_uncommitted(m);
    m->status_text[0] = '\0';
    lm_set(m->error_text, error[0] != '\0' ? error : fallback);
    // Also for a player who started the program from a terminal, in the words the window shows.
    std::fprintf(stderr, "corvane: setup step failed: %s\n", m->error_text);
    if (m->bios_wizard_return || m->setup_forced) {
        m->setup_wizard_open = 1;
        m->setup_step = 1;
    }
    m->bios_wizard_return = 0;
}

void apply_toolchain(LauncherModel* m, bool ok, const char* error) {
    m->job_title[0] = '\0';
    if (ok) {
        m->toolchain_ready = 1;
        m->toolchain_update_available = 0;
        m->toolchain_update_skipped = 0;
        m->setup_step = 1;
        m->error_text[0] = '\0';
        lm_set(m->status_text, "Build tools ready — continue with BIOS and disc.");
    } else {
        m->status_text[0] = '\0';
        lm_set(m->error_text, error[0] != '\0' ? error : "Toolchain install failed.");
    }
}

void apply_build(LauncherModel* m, int kind, bool ok, const char* output, const char* error) {
    const char* fail = kind == kPrepKindPgo         ? "FMV optimize failed."
                       : kind == kPrepKindFmvTiming ? "FMV timing apply failed."
                                                    : "Rebuild failed.";
    if (!ok) {
        apply_failure(m, error, fail);
        return;
    }
    lm_set(m->prepared_media_path, output);
    commit_bios_switch(m);
    m->bios_wizard_return = 0;
    lm_persist_setup_sidecars(m);
    m->setup_done = 1;
    m->error_text[0] = '\0';
    if (kind == kPrepKindPgo)
        lm_set(m->status_text, text_or(m->pgo_done_text, "FMV optimize complete."));
    else if (kind == kPrepKindFmvTiming)
        lm_set(m->status_text, text_or(m->fmv_timing_done_text, "FMV timing applied."));
    else
        lm_set(m->status_text, text_or(m->rebuild_done_text, "Build complete."));
    if (m->relaunch_after_build) {
        lm_set(m->status_text, kind == kPrepKindPgo ? "FMV optimize complete — restarting…"
                               : kind == kPrepKindFmvTiming ? "FMV timing applied — restarting…"
                                                            : "Build complete — restarting…");
        m->exit_request = kLauncherRelaunch;
    }
}

void apply_prepare(LauncherModel* m, bool ok, const char* output, const char* error) {
    if (!ok) {
        apply_failure(m, error, "Disc prepare failed.");
        return;
    }
    launcher_model_set_rom(m, output);
    m->error_text[0] = '\0';
    if (m->rebuild_after_generate && m->rebuild != nullptr) {
        lm_set(m->status_text, text_or(m->prepare_done_text, "Sources ready — starting build…"));
        launcher_model_begin_rebuild_locked(m);
        return;
    }
    commit_bios_switch(m);
    lm_persist_setup_sidecars(m);
    m->bios_wizard_return = 0;
    m->setup_done = 1;
    lm_set(m->status_text, text_or(m->prepare_done_text, "Disc ready."));
}

} // namespace

extern "C" {

void prep_progress_cb(void* user, float fraction, const char* text) {
    if (user == nullptr) return;
    auto* job = static_cast<LauncherPrepJob*>(user);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->progress = fraction;
    if (text != nullptr && text[0] != '\0') lm_set(job->progress_text, text);
    job->progress_dirty = 1;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (m == nullptr || path == nullptr || path[0] == '\0' || !job_idle(m)) return;
    if (m->generate == nullptr && m->prepare_disc == nullptr) return;
    if (std::strcmp(path, m->media_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    start_job(m, kPrepKindPrepare, path, 0, nullptr, "",
              text_or(m->prepare_start_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (m == nullptr || !job_idle(m) || m->rebuild == nullptr) return;
    if (m->media_path[0] == '\0') {
        lm_set(m->error_text, "Select a ROM before rebuilding.");
        return;
    }
    m->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    if (m == nullptr) return;
    start_job(m, kPrepKindRebuild, m->media_path, 0, nullptr, nullptr,
              text_or(m->rebuild_start_text, "Building game…"));
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m != nullptr && m->pgo_optimize != nullptr && job_idle(m)) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m != nullptr) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (m == nullptr || m->pgo_optimize == nullptr || !job_idle(m)) return;
    m->pgo_confirm_open = 0;
    if (m->media_path[0] == '\0') {
        lm_set(m->error_text, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, kPrepKindPgo, m->media_path, 0, nullptr, "Optimize FMV Playback",
              text_or(m->pgo_start_text, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m != nullptr && m->fmv_timing != nullptr && job_idle(m)) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m != nullptr) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (m == nullptr || m->fmv_timing == nullptr || !job_idle(m)) return;
    m->fmv_timing_confirm_open = 0;
    if (m->media_path[0] == '\0') {
        lm_set(m->error_text, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, kPrepKindFmvTiming, m->media_path, 0, nullptr, "Apply FMV Timing Opt",
              text_or(m->fmv_timing_start_text, "Regenerating sources and rebuilding…"));
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (m == nullptr || !m->offer_toolchain_step) return 1;
    if (m->job_running) return 0;
    const bool update_waits = m->toolchain_update_available && !m->toolchain_update_skipped;
    if (m->toolchain_ready && !update_waits) return 1;
    return m->toolchain_auto_download || m->toolchain_zip_path[0] != '\0';
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (m == nullptr || !m->offer_toolchain_step || !m->toolchain_ready ||
        !m->toolchain_update_available)
        return;
    m->toolchain_update_skipped = 1;
    m->setup_step = 1;
    m->error_text[0] = '\0';
    lm_set(m->status_text, "Keeping current toolchain — continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (m == nullptr || !job_idle(m)) return;
    if (!m->offer_toolchain_step) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        return;
    }
    const bool skipped = m->toolchain_update_skipped != 0;
    bool needed = false;
    bool update = false;
    if (m->toolchain_update_available) {
        if (m->toolchain_ready) {
            needed = update = !skipped;
        } else {
            const bool ready = m->toolchain_ready_hook != nullptr && m->toolchain_ready_hook();
            needed = !ready || !skipped;
            update = !skipped;
        }
    } else if (!m->toolchain_ready) {
        needed = m->toolchain_ready_hook == nullptr || !m->toolchain_ready_hook();
    }
    if (!needed) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        m->error_text[0] = '\0';
        lm_set(m->status_text, "Using existing portable toolchain.");
        return;
    }
    if (m->toolchain_ensure == nullptr) {
        lm_set(m->error_text, "Toolchain install is not available in this build.");
        return;
    }
    const bool automatic = m->toolchain_auto_download != 0;
    const bool has_zip = m->toolchain_zip_path[0] != '\0';
    if (!automatic && !has_zip && !(m->toolchain_ready && !update)) {
        lm_set(m->error_text,
               "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const int mode = automatic ? (update ? 2 : 1) : 0;
    const char* status =
        automatic ? (update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…")
                  : "Installing toolchain from zip…";
    start_job(m, kPrepKindToolchain, "", mode, automatic ? nullptr : m->toolchain_zip_path,
              update ? "Updating build tools…" : "Installing build tools…", status);
}

void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (m == nullptr || !m->job_running) return;
    m->job_anim += 0.02f;
    if (m->job_anim > 1.0f) m->job_anim = 0.0f;
    int kind = 0;
    bool ok = false;
    char output[512];
    char error[256];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_dirty) {
            if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0] != '\0')
                lm_set(m->status_text, g_prep_job.progress_text);
            g_prep_job.progress_dirty = 0;
        }
        if (!g_prep_job.done) return;
        kind = g_prep_job.kind;
        ok = g_prep_job.ok != 0;
        lm_set(output, g_prep_job.output_path);
        lm_set(error, g_prep_job.error);
        g_prep_job.model = nullptr;
    }
    m->job_running = 0;
    m->job_progress = -1.0f;
    // A toolchain the job activated changed the environment only for its own children so far.
    platform::env_apply_pending();
    if (kind == kPrepKindToolchain) {
        apply_toolchain(m, ok, error);
        return;
    }
    const bool success = ok && output[0] != '\0';
    if (kind == kPrepKindRebuild || kind == kPrepKindPgo || kind == kPrepKindFmvTiming)
        apply_build(m, kind, success, output, error);
    else
        apply_prepare(m, success, output, error);
}

void launcher_jobs_wait_idle(void) {
    if (g_prep_thread.joinable()) g_prep_thread.join();
}

int launcher_jobs_busy(void) {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    return thread_running_locked() ? 1 : 0;
}

} // extern "C"
