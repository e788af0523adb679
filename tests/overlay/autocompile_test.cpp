// The code provider's runs with real children: the stand-in's failure switches give the back-off
// sequence and the degraded reason, result lines are told from other lines, the child gets its
// variables without this process's environment changing, and the compile tiers resolve.
#include "capture_fixture.h"

#include "overlay/autocompile_state.h"
#include "overlay/overlay_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The provider's time in these tests. It moves only when a test changes it, so back-off delays
// pass without waiting.
uint64_t s_now_ms = 0;
uint64_t test_clock() {
    return s_now_ms;
}

class AutocompileTest : public CaptureTest {
  protected:
    void SetUp() override {
        // Has to come first: the base SetUp resets the capture world, which sets the clock to null
        // and would undo the test clock installed below.
        CaptureTest::SetUp();
        s_now_ms = 1000000;
        autocompile_set_clock(test_clock);
    }
    static std::string python_cmd(const std::string& args) {
        return std::string(CORVANE_PYTHON) + " " + args;
    }
    static std::string standin(const std::string& switches) {
        return python_cmd(std::string(CORVANE_SOURCE_DIR) +
                          "/tools/overlay_standin_compile.py --game G --config-hash 0 " + switches);
    }
    // Starts a run and polls, as the frames would, until it was reaped.
    static void run_to_end() {
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_EQ(autocompile_request(), 1);
        // The sleep is real because the child is a real process, while the provider's clock stands
        // still. The loop gives up after 12000 rounds of 5 ms, about a minute.
        for (int i = 0; i < 12000 && autocompile_busy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            autocompile_poll_main();
        }
        ASSERT_EQ(autocompile_busy(), 0);
    }
    static std::string status() {
        char text[8192];
        autocompile_status_json(text, sizeof text);
        return text;
    }
    // The quote and comma in the searched parts matter. "fails" with its opening quote does not
    // match inside "consecutive_fails", and the comma after a 1 keeps it from matching 12.
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(AutocompileTest, FailedRunsBackOffDoublingAndTheThirdMarksTheProviderDegraded) {
    autocompile_set_cache_paths((dir() / "cache").c_str(), capture().c_str());
    autocompile_configure(standin("--fail").c_str(), dir().c_str());
    EXPECT_EQ(autocompile_configured(), 1);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    testing::internal::CaptureStdout();
    for (uint64_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        run_to_end();
        // The five delays are 1000, 2000, 4000, 8000 and 16000 ms. The status shows the full delay
        // because the clock has not moved since the run failed.
        const uint64_t delay = 1000ull << (n - 1);
        EXPECT_TRUE(contains(status(), "\"retry_ms\":" + std::to_string(delay) + ",")) << status();
        EXPECT_TRUE(contains(status(), "\"consecutive_fails\":" + std::to_string(n) + ","));
        // Still at the moment of failure, so the request must be refused, and a refused request
        // must not count as a run: the total stays at 5 below.
        EXPECT_EQ(autocompile_request(), 0) << "inside the back-off";
        // Null after the first and second failure, set from the third on.
        EXPECT_EQ(autocompile_degraded_reason() != nullptr, n >= 3);
        // Advances by exactly the delay, so the next request also checks that the end of the
        // back-off is already allowed. After five rounds the clock reads 1031000.
        s_now_ms += delay;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // Five runs have failed by now, yet the text still says 3: the reason is kept as it was when
    // the third failure set it.
    EXPECT_STREQ(autocompile_degraded_reason(),
                 "overlay autocompile failed 3 consecutive runs (last exit 3); nothing is being "
                 "compiled to native code, so overlay execution stays in the interpreter. Check "
                 "[runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve "
                 "from the process working directory.");
    EXPECT_TRUE(contains(out, "corvane: WARNING: overlay autocompile has failed 3 consecutive runs "
                              "(last exit 3).\n  Nothing is being compiled"))
        << out;
    EXPECT_TRUE(contains(out, "  Last compiler output:\nstand-in: failing as asked\n")) << out;
    // First and last position agree only when the text occurs once, although runs 4 and 5 failed
    // too. The check above already proved it is there, so two "not found" results cannot pass as
    // equal.
    EXPECT_EQ(out.find("WARNING: overlay autocompile has failed"),
              out.rfind("WARNING: overlay autocompile has failed"))
        << "once per process";
    EXPECT_TRUE(contains(status(), "\"degraded\":1,\"degraded_reason\":\"overlay autocompile "
                                   "failed 3 consecutive runs"));
    EXPECT_TRUE(contains(status(), "\"runs\":5,\"fails\":5,"));
}

TEST_F(AutocompileTest, OnlyAWholeResultLineWithoutErrorsIsASuccessfulRun) {
    const std::string long_path(800, 'x');
    // `failed` is the expected verdict on the run and `seen` whether the line was accepted as a
    // result line. They differ: a line reporting failed shards is seen and still fails the run,
    // while a trailing bare word means no result was seen, which fails the run even with exit
    // status 0.
    const struct {
        const char* what;
        std::string script; // Python run as the compile command
        bool failed, seen;
    } cases[] = {
        {"result with an extra field",
         "print('PSX_SHARD_RESULT ok=2 failed=0 skipped=1 shards_total=3')", false, true},
        {"a bare word after it", "print('PSX_SHARD_RESULT ok=2 failed=0 skipped=1 word')", true,
         false},
        {"failed shards", "print('PSX_SHARD_RESULT ok=2 failed=1 skipped=0')", true, true},
        {"no newline at the end",
         "import sys; sys.stdout.write('PSX_SHARD_RESULT ok=1 "
         "failed=0 skipped=0')",
         true, true},
        {"a published path too long",
         "print('PSX_SHARD_PUBLISHED " + long_path +
             "'); print('PSX_SHARD_RESULT ok=1 "
             "failed=0 skipped=0')",
         true, true},
        {"an exit status",
         "import sys; print('PSX_SHARD_RESULT ok=0 failed=0 skipped=0'); "
         "sys.exit(4)",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from zero. Otherwise the failure count would add up across cases, and
        // the back-off from a failed case would refuse the next request, since the clock never
        // moves here.
        autocompile_reset();
        autocompile_set_clock(test_clock);
        // The script is placed inside double quotes, so the scripts in the table use single quotes
        // only.
        autocompile_configure(python_cmd("-c \"" + c.script + "\"").c_str(), nullptr);
        run_to_end();
        EXPECT_TRUE(contains(status(), c.failed ? "\"fails\":1," : "\"fails\":0,")) << status();
        EXPECT_TRUE(
            contains(status(), std::string("\"shard_result_seen\":") + (c.seen ? "1" : "0")))
            << status();
    }
}

// The child's variables are its own: this process's environment is never changed for them.
TEST_F(AutocompileTest, TheChildGetsItsVariablesAndOursStayAsTheyWere) {
    // Cleared first so that the null checks at the end prove the run set nothing here, whatever
    // environment the tests were started in.
    unsetenv("PSX_OVERLAY_LIVE_AUTOCOMPILE");
    unsetenv("PSX_OVERLAY_CACHE_DIR");
    // The paths are only handed on, so they need not exist. The space in the first shows that a
    // value arrives whole.
    autocompile_set_cache_paths("/cache root", "/captures/c.json");
    // The child prints its variables, with '-' for a missing one, and then its working folder. The
    // test reads that output back through the status.
    autocompile_configure(
        python_cmd("-c \"import os; e = os.environ; print('|'.join(e.get(k, '-') for k in "
                   "('PSX_OVERLAY_CACHE_DIR', 'PSX_OVERLAY_CAPTURES', "
                   "'PSX_OVERLAY_LIVE_AUTOCOMPILE', 'PSX_OVERLAY_FLAVOR')) + '|' + os.getcwd())\"")
            .c_str(),
        dir().c_str());
    run_to_end();
    // The folder is made canonical because getcwd reports the path with symbolic links resolved,
    // and the temporary folder may be reached through one.
    EXPECT_TRUE(contains(status(), "/cache root|/captures/c.json|1|0|" +
                                       std::filesystem::canonical(dir()).string()))
        << status();
    EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
    EXPECT_EQ(getenv("PSX_OVERLAY_CACHE_DIR"), nullptr);
}

TEST_F(AutocompileTest, AMissingInterpreterOrRecompilerMarksTheProviderDegraded) {
    testing::internal::CaptureStdout();
    // The reason is set by configuring alone; no run has been started yet.
    autocompile_configure("no-such-interpreter-here x.py", dir().c_str());
    EXPECT_STREQ(autocompile_degraded_reason(),
                 "overlay autocompile interpreter \"no-such-interpreter-here\" does not resolve on "
                 "PATH; every compile run will fail and overlay execution will stay in the "
                 "interpreter.");
    autocompile_reset();
    // The relative recompiler path is resolved against the folder passed as the second argument,
    // which gives the bin/rc under dir() expected below. One option is joined with '=' and the
    // other takes its value as the next word, so both forms are parsed.
    autocompile_configure(python_cmd("x.py --recompiler=bin/rc --runtime-include /").c_str(),
                          dir().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string resolved = (dir() / "bin/rc").string();
    EXPECT_STREQ(autocompile_degraded_reason(),
                 ("overlay autocompile cannot start: --recompiler \"bin/rc\" does not exist "
                  "(resolved to \"" +
                  resolved +
                  "\"). Every compile will fail and overlay execution will stay in the "
                  "interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build the "
                  "recompiler where it points.")
                     .c_str());
    EXPECT_TRUE(contains(out, "corvane: overlay autocompile interpreter '"
                              "no-such-interpreter-here' does not resolve on PATH \xE2\x80\x94"));
    EXPECT_FALSE(contains(out, "--runtime-include")) << "the root folder exists";
    // A degraded provider still runs, and its runs fail the normal way.
    run_to_end();
    EXPECT_TRUE(contains(status(), "\"fails\":1,"));
}

TEST_F(AutocompileTest, TiersResolveFromTheProjectAndTheEnvironment) {
    // The environment wins over the project's value, except that an unknown word such as "other"
    // leaves the project's value in force. "auto" gives GCC with a toolchain and TCC without,
    // while a plain "gcc" stays GCC even when there is none.
    const struct {
        const char* configured;
        const char* env; // PSX_OVERLAY_BACKEND, null: unset
        int toolchain;
        int tier;
    } cases[] = {
        {"gcc", nullptr, 0, OVERLAY_BACKEND_GCC},
        {"tcc", nullptr, 1, OVERLAY_BACKEND_TCC},
        {"auto-no-gcc", nullptr, 1, OVERLAY_BACKEND_TCC},
        {nullptr, nullptr, 1, OVERLAY_BACKEND_GCC},
        {"auto", nullptr, 0, OVERLAY_BACKEND_TCC},
        {"gcc", "auto", 0, OVERLAY_BACKEND_TCC},
        {"tcc", "auto", 1, OVERLAY_BACKEND_GCC},
        {"tcc", "gcc", 0, OVERLAY_BACKEND_GCC},
        {"gcc", "auto-no-gcc", 1, OVERLAY_BACKEND_TCC},
        {"tcc", "other", 1, OVERLAY_BACKEND_TCC},
    };
    for (const auto& c : cases) {
        // Set or cleared for every row, so a value from the row before cannot leak into this one.
        if (c.env)
            setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(code_provider_init(c.configured, c.toolchain), c.tier)
            << (c.configured ? c.configured : "(none)") << " " << (c.env ? c.env : "(unset)");
        EXPECT_EQ(overlay_backend_active(), c.tier);
    }
    unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // A number without a name of its own falls back to "auto".
    EXPECT_STREQ(overlay_backend_name(9), "auto");
    // The last row resolved to the TCC tier, yet the active provider is still named "gcc": the
    // provider's name does not follow the tier.
    EXPECT_STREQ(code_provider_active()->name, "gcc");
}

TEST_F(AutocompileTest, EscapingForTheStatus) {
    char out[64];
    json_escape_into(out, sizeof out, "a\"b\\c\td\ne\rf\x01\xC3", 13);
    EXPECT_STREQ(out, "a\\\"b\\\\c\\td\\nef\\u0001\\u00c3");
    // With a capacity of 12, output stops after 12 - 8 = 4 characters. That reserve holds the
    // longest escape seen above, six characters, plus the terminator.
    json_escape_into(out, 12, "0123456789abcdef", 16);
    EXPECT_STREQ(out, "0123") << "stops 8 short of the capacity";
}

} // namespace
