// The overlay worker's start-up choices: the capture store from the environment or the
// project's environment files, refusal of paths holding a double quote, the switch that turns
// autocompile off, and the native block list's message.
#include "capture_fixture.h"

#include "overlay/overlay_worker.h"
#include "platform/exe_path.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class WorkerTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        clear_env();
        in_.project_root = dir() / "proj";
        fs::create_directories(in_.project_root);
        in_.game_id = "SLUS-1";
    }
    void TearDown() override {
        clear_env();
        CaptureTest::TearDown();
    }
    static void clear_env() {
        for (const char* name :
             {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
              "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD", "PSX_OVERLAY_BACKEND"})
            unsetenv(name);
    }
    struct Output {
        std::string out, err;
    };
    Output run_worker() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        overlay_worker_run(in_);
        Output o;
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
    static std::string default_store() {
        return platform::executable_dir() + "/overlay_captures.json";
    }
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    OverlayWorkerInputs in_;
};

TEST_F(WorkerTest, TheStoreComesFromTheEnvironmentOrTheProjectsEnvironmentFile) {
    const fs::path root = in_.project_root;
    const struct {
        const char* what;
        const char* name; // an environment variable set, or null
        std::string value;
        const char* env_file; // the project's .env, or null
        std::string store;
    } cases[] = {
        {"nothing", nullptr, "", nullptr, default_store()},
        {"quoted value in .env", nullptr, "",
         "# comment\n  PSX_OVERLAY_CAPTURES = \"caps/a.json\"  \nnoise\n",
         (root / "caps/a.json").string()},
        {"capture root", "PSX_OVERLAY_CAPTURE_ROOT", "roots", nullptr,
         (root / "roots/SLUS-1/overlay_captures.json").string()},
        {"absolute", "PSX_OVERLAY_CAPTURES", (dir() / "x/../y/c.json").string(), nullptr,
         (dir() / "y/c.json").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_env();
        fs::remove(root / ".env");
        if (c.name) setenv(c.name, c.value.c_str(), 1);
        if (c.env_file) write_text(root / ".env", c.env_file);
        const Output o = run_worker();
        EXPECT_STREQ(overlay_capture_path(), c.store.c_str());
        EXPECT_TRUE(contains(o.out, "corvane: additive overlay capture store = " + c.store +
                                        " (+ .d history)\n"))
            << o.out;
    }
}

// A path holding a double quote could break out of the quoted command line it is put in.
TEST_F(WorkerTest, PathsWithADoubleQuoteAreRefused) {
    write_text(in_.project_root / ".env", "PSX_OVERLAY_CAPTURES='caps/a\"b.json'\n");
    Output o = run_worker();
    EXPECT_STREQ(overlay_capture_path(), default_store().c_str());
    EXPECT_TRUE(contains(o.err, "the path contains a double quote: caps/a\"b.json")) << o.err;

    fs::remove(in_.project_root / ".env");
    setenv("PSX_OVERLAY_CAPTURE_ROOT", "r\"x", 1);
    setenv("PSX_OVERLAY_AUTOCOMPILE_CWD", "/tmp\" --evil", 1);
    in_.has_autocompile_cmd = true;
    in_.autocompile_cmd = std::string(CORVANE_PYTHON) + " -c pass";
    o = run_worker();
    EXPECT_STREQ(overlay_capture_path(), default_store().c_str());
    EXPECT_TRUE(contains(o.err, "corvane: PSX_OVERLAY_CAPTURE_ROOT refused")) << o.err;
    EXPECT_TRUE(contains(o.err, "corvane: PSX_OVERLAY_AUTOCOMPILE_CWD refused")) << o.err;
    EXPECT_EQ(autocompile_configured(), 1) << "the project root stays the working folder";
}

TEST_F(WorkerTest, AutocompileIsConfiguredUnlessSwitchedOff) {
    in_.has_autocompile_cmd = true;
    in_.autocompile_cmd = std::string(CORVANE_PYTHON) + " -c pass";
    const struct {
        const char* off; // PSX_OVERLAY_AUTOCOMPILE_OFF, null: unset
        bool enabled;
    } cases[] = {{nullptr, true}, {"0", true}, {"1", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.off ? c.off : "(unset)");
        autocompile_reset();
        overlay_autocapture_reset();
        if (c.off)
            setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off, 1);
        else
            unsetenv("PSX_OVERLAY_AUTOCOMPILE_OFF");
        const Output o = run_worker();
        EXPECT_EQ(autocompile_configured(), c.enabled ? 1 : 0);
        int enabled = -1;
        overlay_autocapture_get_status(&enabled, nullptr, nullptr);
        EXPECT_EQ(enabled, c.enabled ? 1 : 0);
        EXPECT_EQ(contains(o.out, "corvane: overlay autocompile enabled (gcc); cache="), c.enabled)
            << o.out;
        EXPECT_EQ(contains(o.out, "corvane: overlay autocompile disabled by environment\n"),
                  !c.enabled);
    }
}

TEST_F(WorkerTest, TheNativeBlockListSaysHowManyEntries) {
    in_.native_block = {0x80010000};
    EXPECT_TRUE(
        contains(run_worker().out, "corvane: overlay native blocklist seeded with 1 entry\n"));
    in_.native_block = {0x80010000, 0x80020000, 0x80030000};
    EXPECT_TRUE(
        contains(run_worker().out, "corvane: overlay native blocklist seeded with 3 entries\n"));
}

} // namespace
