// The job thread with fake setup hooks: progress reaching the model through the poll, a
// generate job chaining into a rebuild and the relaunch request, failure texts, the toolchain
// job, and waiting for a running job before the model goes away. Also built under
// ThreadSanitizer (setup_jobs_tsan).
#include "launcher_test_support.h"
#include "setup/launcher_jobs.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the fake hooks answer, and a gate that holds a hook until the test opens it.
struct HookScript {
    std::mutex lock;
    std::condition_variable opened;
    bool gate_closed = false;
    int result = 1;
    std::string output;
    std::string error;
    float progress = -2.0f; // below -1: no progress call
    std::string progress_text;
    std::vector<std::string> calls; // "<hook> <input>"
    int toolchain_mode = -1;
    std::string toolchain_zip;
};

HookScript& script() {
    static HookScript s;
    return s;
}

void open_gate() {
    std::lock_guard<std::mutex> g(script().lock);
    script().gate_closed = false;
    script().opened.notify_all();
}

int answer(const char* name, const char* in, char* out, size_t out_size, char* err, size_t err_size,
           RecompLauncherCProgressFn progress, void* user) {
    HookScript& s = script();
    std::string output, error, text;
    float fraction;
    int result;
    {
        std::unique_lock<std::mutex> g(s.lock);
        s.calls.push_back(std::string(name) + " " + (in != nullptr ? in : "(null)"));
        fraction = s.progress;
        text = s.progress_text;
    }
    if (progress != nullptr && fraction >= -1.0f) progress(user, fraction, text.c_str());
    {
        std::unique_lock<std::mutex> g(s.lock);
        s.opened.wait(g, [&] { return !s.gate_closed; });
        output = s.output;
        error = s.error;
        result = s.result;
    }
    if (out != nullptr) std::snprintf(out, out_size, "%s", output.c_str());
    std::snprintf(err, err_size, "%s", error.c_str());
    return result;
}

int fake_generate_hook(const char* in, char* out, size_t os, char* err, size_t es,
                       RecompLauncherCProgressFn p, void* u) {
    return answer("generate", in, out, os, err, es, p, u);
}
int fake_rebuild_hook(const char* in, char* out, size_t os, char* err, size_t es,
                      RecompLauncherCProgressFn p, void* u) {
    return answer("rebuild", in, out, os, err, es, p, u);
}
int fake_pgo_hook(const char* in, char* out, size_t os, char* err, size_t es,
                  RecompLauncherCProgressFn p, void* u) {
    return answer("pgo", in, out, os, err, es, p, u);
}
int fake_prepare_hook(const char* in, char* out, size_t os, char* err, size_t es) {
    return answer("prepare", in, out, os, err, es, nullptr, nullptr);
}
int fake_toolchain_hook(int mode, const char* zip, char* err, size_t es,
                        RecompLauncherCProgressFn p, void* u) {
    {
        std::lock_guard<std::mutex> g(script().lock);
        script().toolchain_mode = mode;
        script().toolchain_zip = zip != nullptr ? zip : "(null)";
    }
    return answer("toolchain", "", nullptr, 0, err, es, p, u);
}

class LauncherJobs : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fake_host().reset();
        {
            std::lock_guard<std::mutex> g(script().lock);
            script().gate_closed = false;
            script().result = 1;
            script().output.clear();
            script().error.clear();
            script().progress = -2.0f;
            script().progress_text.clear();
            script().calls.clear();
            script().toolchain_mode = -1;
        }
        config = psx_config();
        config.setup_hooks_present = 1;
        config.generate = fake_generate_hook;
        launcher_model_init(m.get(), nullptr, &config, nullptr);
    }
    void TearDown() override {
        open_gate();
        launcher_jobs_wait_idle();
        launcher_model_poll_prepare_disc(m.get()); // takes the result of a job left running
        lm_persist_setup_sidecars(nullptr);
        TempDirTest::TearDown();
    }

    // Polls once per "frame" until the job is taken or the frame budget runs out.
    void poll_until_idle() {
        for (int frame = 0; frame < 60000 && m->job_running; ++frame) {
            launcher_model_poll_prepare_disc(m.get());
            if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(m->job_running) << "job never finished";
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> g(script().lock);
        return script().calls;
    }

    RecompLauncherCConfig config;
    ModelBox m;
};

TEST_F(LauncherJobs, ProgressReachesTheModelAndASecondStartIsRefused) {
    {
        std::lock_guard<std::mutex> g(script().lock);
        script().gate_closed = true;
        script().progress = 0.5f;
        script().progress_text = "Half way";
        script().result = 0;
        script().error = "Compiler exploded";
    }
    launcher_model_start_prepare_disc(m.get(), "game.cue");
    ASSERT_EQ(m->job_running, 1);
    EXPECT_STREQ(m->status_text, "Preparing disc image…");
    EXPECT_STREQ(m->media_path, "game.cue");
    for (int i = 0; i < 60000 && std::strcmp(m->status_text, "Half way") != 0; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_STREQ(m->status_text, "Half way");
    EXPECT_FLOAT_EQ(m->job_progress, 0.5f);
    EXPECT_EQ(launcher_jobs_busy(), 1);

    // Every start refuses while the job runs.
    m->rebuild = fake_rebuild_hook;
    m->pgo_optimize = fake_pgo_hook;
    launcher_model_start_prepare_disc(m.get(), "other.cue");
    launcher_model_start_rebuild(m.get());
    launcher_model_request_pgo_optimize(m.get());
    EXPECT_STREQ(m->media_path, "game.cue");
    EXPECT_EQ(m->pgo_confirm_open, 0);

    open_gate();
    poll_until_idle();
    EXPECT_STREQ(m->error_text, "Compiler exploded");
    EXPECT_STREQ(m->status_text, "");
    EXPECT_EQ(m->setup_done, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"generate game.cue"}));
}

TEST_F(LauncherJobs, IndeterminateProgressKeepsTheBarAndTheAnimationCycles) {
    {
        std::lock_guard<std::mutex> g(script().lock);
        script().gate_closed = true;
        script().progress = -1.0f;
        script().progress_text = "";
    }
    launcher_model_start_prepare_disc(m.get(), "game.cue");
    float last_anim = 0.0f;
    bool wrapped = false;
    for (int frame = 0; frame < 60; ++frame) {
        launcher_model_poll_prepare_disc(m.get());
        if (m->job_anim < last_anim) wrapped = true;
        last_anim = m->job_anim;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_FLOAT_EQ(m->job_progress, -1.0f);
    EXPECT_STREQ(m->status_text, "Preparing disc image…");
}

TEST_F(LauncherJobs, GenerateChainsIntoRebuildThenAsksForRelaunch) {
    m->rebuild = fake_rebuild_hook;
    m->rebuild_after_generate = 1;
    m->relaunch_after_build = 1;
    {
        std::lock_guard<std::mutex> g(script().lock);
        script().gate_closed = true;
        script().output = "generated/game.cue";
    }
    launcher_model_start_prepare_disc(m.get(), "game.cue");
    open_gate();
    for (int i = 0; i < 60000 && calls().size() < 2; ++i) {
        launcher_model_poll_prepare_disc(m.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The generate result started the rebuild at once: still running, not yet done.
    EXPECT_EQ(m->setup_done, 0);
    EXPECT_STREQ(m->media_path, "generated/game.cue");
    poll_until_idle();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"generate game.cue", "rebuild generated/game.cue"}));
    EXPECT_EQ(m->setup_done, 1);
    EXPECT_EQ(m->exit_request, kLauncherRelaunch);
    EXPECT_STREQ(m->prepared_media_path, "generated/game.cue");
    EXPECT_STREQ(m->status_text, "Build complete — restarting…");
}

TEST_F(LauncherJobs, ResultsAndTheirTexts) {
    struct Row {
        const char* name;
        int kind; // 0 prepare-only host, 1 rebuild, 3 pgo
        int result;
        const char* output;
        const char* error;
        const char* error_text;
        const char* status_text;
        const char* call;
    };
    const Row rows[] = {
        {"prepare hook only", 0, 1, "prepared.cue", "", "", "Disc ready.", "prepare game.cue"},
        {"prepare fails", 0, 0, "", "", "Disc prepare failed.", "", "prepare game.cue"},
        {"rebuild without output", 1, 1, "", "", "Rebuild failed.", "", "rebuild game.cue"},
        {"rebuild with its text", 1, 0, "", "No space left", "No space left", "",
         "rebuild game.cue"},
        {"rebuild done", 1, 1, "bin/game", "", "", "Build complete.", "rebuild game.cue"},
        {"pgo fails", 3, 0, "", "", "FMV optimize failed.", "", "pgo game.cue"},
        {"pgo done", 3, 1, "bin/game", "", "", "FMV optimize complete.", "pgo game.cue"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecompLauncherCConfig c = psx_config();
        c.setup_hooks_present = 1;
        c.prepare_disc = fake_prepare_hook;
        c.rebuild = fake_rebuild_hook;
        c.pgo_optimize = fake_pgo_hook;
        launcher_model_init(m.get(), nullptr, &c, "game.cue");
        {
            std::lock_guard<std::mutex> g(script().lock);
            script().calls.clear();
            script().result = row.result;
            script().output = row.output;
            script().error = row.error;
        }
        if (row.kind == 0) {
            launcher_model_start_prepare_disc(m.get(), "game.cue");
        } else if (row.kind == 1) {
            launcher_model_start_rebuild(m.get());
        } else {
            launcher_model_request_pgo_optimize(m.get());
            ASSERT_EQ(m->pgo_confirm_open, 1);
            launcher_model_pgo_confirm_accept(m.get());
            EXPECT_STREQ(m->job_title, "Optimize FMV Playback");
        }
        ASSERT_EQ(m->job_running, 1);
        poll_until_idle();
        EXPECT_STREQ(m->error_text, row.error_text);
        EXPECT_STREQ(m->status_text, row.status_text);
        EXPECT_EQ(calls(), (std::vector<std::string>{row.call}));
        EXPECT_EQ(m->exit_request, kLauncherRunning);
    }

    // Without a medium the rebuild and the optimisation refuse with a text.
    RecompLauncherCConfig c = psx_config();
    c.setup_hooks_present = 1;
    c.rebuild = fake_rebuild_hook;
    c.pgo_optimize = fake_pgo_hook;
    launcher_model_init(m.get(), nullptr, &c, nullptr);
    launcher_model_start_rebuild(m.get());
    EXPECT_STREQ(m->error_text, "Select a ROM before rebuilding.");
    launcher_model_pgo_confirm_accept(m.get());
    EXPECT_STREQ(m->error_text, "Select a disc image before optimizing FMV.");
    EXPECT_EQ(m->job_running, 0);
    // Without generate and prepare hooks nothing starts.
    c = psx_config();
    launcher_model_init(m.get(), nullptr, &c, nullptr);
    launcher_model_start_prepare_disc(m.get(), "game.cue");
    EXPECT_EQ(m->job_running, 0);
}

TEST_F(LauncherJobs, ToolchainJobModesAndAdvance) {
    m->offer_toolchain_step = 1;
    m->toolchain_auto_download = 0;
    m->toolchain_ready = 0;
    m->toolchain_ready_hook = fake_toolchain_ready;
    fake_host().toolchain_ready = 0;
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 0);

    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->error_text, "Toolchain install is not available in this build.");
    m->toolchain_ensure = fake_toolchain_hook;
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->error_text,
                 "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    EXPECT_EQ(m->job_running, 0);

    std::strcpy(m->toolchain_zip_path, "/tmp/pack.zip");
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->job_title, "Installing build tools…");
    EXPECT_STREQ(m->status_text, "Installing toolchain from zip…");
    poll_until_idle();
    EXPECT_EQ(script().toolchain_mode, 0);
    EXPECT_EQ(script().toolchain_zip, "/tmp/pack.zip");
    EXPECT_EQ(m->toolchain_ready, 1);
    EXPECT_EQ(m->setup_step, 1);
    EXPECT_STREQ(m->status_text, "Build tools ready — continue with BIOS and disc.");
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), 1);

    // An offered update with automatic download runs in mode 2; skipping it keeps the pack.
    m->toolchain_update_available = 1;
    m->toolchain_auto_download = 1;
    {
        std::lock_guard<std::mutex> g(script().lock);
        script().result = 0;
    }
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_STREQ(m->status_text, "Downloading toolchain update…");
    poll_until_idle();
    EXPECT_EQ(script().toolchain_mode, 2);
    EXPECT_EQ(script().toolchain_zip, "(null)");
    EXPECT_STREQ(m->error_text, "Toolchain install failed.");
    launcher_model_skip_toolchain_update(m.get());
    EXPECT_STREQ(m->status_text, "Keeping current toolchain — continue with BIOS and disc.");
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->status_text, "Using existing portable toolchain.");
}

TEST_F(LauncherJobs, WaitingForARunningJobBeforeTheModelGoesAway) {
    {
        std::lock_guard<std::mutex> g(script().lock);
        script().gate_closed = true;
        script().output = "done.cue";
    }
    launcher_model_start_prepare_disc(m.get(), "game.cue");
    EXPECT_EQ(launcher_jobs_busy(), 1);
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open_gate();
    });
    launcher_jobs_wait_idle();
    opener.join();
    EXPECT_EQ(launcher_jobs_busy(), 0);
    // The result waits for the poll of the model that started it.
    ModelBox other;
    launcher_model_init(other.get(), nullptr, &config, nullptr);
    other->job_running = 1;
    launcher_model_poll_prepare_disc(other.get());
    EXPECT_EQ(other->job_running, 1);
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_EQ(m->job_running, 0);
    EXPECT_STREQ(m->status_text, "Disc ready.");
    EXPECT_STREQ(m->media_path, "done.cue");
}

} // namespace
