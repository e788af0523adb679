// Environment changes asked for on another thread: kept aside until the main thread applies
// them, yet seen at once by env_get and by the children spawn_process starts.
#include "platform/process_env.h"
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

class ProcessEnv : public ::testing::Test {
  protected:
    void SetUp() override { cleanup(); }
    void TearDown() override { cleanup(); }
    static void cleanup() {
        platform::env_apply_pending();
        platform::env_set("CORVANE_ENV_PROBE", std::nullopt);
    }
};

std::string child_sees(const char* name) {
    platform::RunOptions options;
    options.capture_first_line = true;
    options.deadline_ms = 10000;
    const std::string script = std::string("printf '%s\\n' \"${") + name + ":-unset}\"";
    return platform::run_process({"/bin/sh", "-c", script}, options).first_line;
}

TEST_F(ProcessEnv, OtherThreadsChangeOnlyTheOverlayUntilTheMainThreadApplies) {
    ASSERT_TRUE(platform::on_main_thread());
    std::thread job([] {
        EXPECT_FALSE(platform::on_main_thread());
        platform::env_set("CORVANE_ENV_PROBE", std::string("from-job"));
        platform::env_apply_pending(); // not the main thread: nothing happens
    });
    job.join();
    EXPECT_EQ(std::getenv("CORVANE_ENV_PROBE"), nullptr);
    EXPECT_EQ(platform::env_get("CORVANE_ENV_PROBE"), std::optional<std::string>("from-job"));
    EXPECT_EQ(child_sees("CORVANE_ENV_PROBE"), "from-job");

    platform::env_apply_pending();
    ASSERT_NE(std::getenv("CORVANE_ENV_PROBE"), nullptr);
    EXPECT_STREQ(std::getenv("CORVANE_ENV_PROBE"), "from-job");

    // A removal from another thread hides the variable from children before it is applied.
    std::thread remover([] { platform::env_set("CORVANE_ENV_PROBE", std::nullopt); });
    remover.join();
    EXPECT_STREQ(std::getenv("CORVANE_ENV_PROBE"), "from-job");
    EXPECT_EQ(child_sees("CORVANE_ENV_PROBE"), "unset");
    EXPECT_EQ(platform::env_get("CORVANE_ENV_PROBE"), std::nullopt);

    // On the main thread a change is written at once.
    platform::env_set("CORVANE_ENV_PROBE", std::string("main"));
    EXPECT_STREQ(std::getenv("CORVANE_ENV_PROBE"), "main");
    EXPECT_EQ(child_sees("CORVANE_ENV_PROBE"), "main");
}

} // namespace
