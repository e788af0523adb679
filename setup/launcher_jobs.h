#pragma once
/* The launcher's one background job: prepare/generate, rebuild, toolchain install, FMV
 * optimisation and FMV timing. The main thread starts a job and polls it once per frame; the
 * job thread runs one setup hook. The thread shares only the job record, under its lock, and
 * works on copies of the hook pointers and paths it was started with, never on the model. */
#include "setup/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPrepKindPrepare = 0,
    kPrepKindRebuild = 1,
    kPrepKindToolchain = 2,
    kPrepKindPgo = 3,
    kPrepKindFmvTiming = 4
};

typedef struct LauncherPrepJob {
    LauncherModel* model; /* the model that started the job; only compared, never read */
    char input_path[512];
    char output_path[512];
    char error[256];
    char progress_text[256];
    char zip_path[512];
    float progress;
    int kind;
    int mode;
    int ok;
    int done;
    int progress_dirty;
    /* Copies taken at the start, so the thread never reads the model. */
    RecompLauncherCSetupHookShortFn prepare_disc;
    RecompLauncherCSetupHookFn generate;
    RecompLauncherCSetupHookFn rebuild;
    RecompLauncherCSetupHookFn pgo_optimize;
    RecompLauncherCSetupHookFn fmv_timing;
    RecompLauncherCToolchainHookFn toolchain_ensure;
} LauncherPrepJob;

void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_poll_prepare_disc(LauncherModel* model);
void prep_progress_cb(void* job, float fraction, const char* text);

/* Waits until no job thread runs any more (its result stays for the next poll). The launcher
 * calls it before its model goes away, so no hook is left writing a half-done file. */
void launcher_jobs_wait_idle(void);
/* True while a job thread has not finished. */
int launcher_jobs_busy(void);

#ifdef __cplusplus
}
#endif
