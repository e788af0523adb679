#include "frontend/frontend_state.h"
#include "frontend/load_slot_env.h"
#include "frontend/message_box.h"
#include "frontend/overlay_worker_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

TEST(LoadSlot, OnlyASlotNumberIsASlot) {
    const struct {
        const char* text;
        int slot;
    } cases[] = {
        {"0", 0},    {"7", 7},   {"11", 11},  {" 3 ", 3},  {"011", 11},
        {"12", -1},  {"-1", -1}, {"+1", -1},  {"", -1},    {" ", -1},
        {"abc", -1}, {"1a", -1}, {"1.0", -1}, {"0x1", -1}, {"99999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_load_slot(c.text), c.slot) << "'" << c.text << "'";
    EXPECT_EQ(parse_load_slot(nullptr), -1);
}

TEST(LoadSlot, AValueThatIsNoSlotIsReportedAndIgnored) {
    unsetenv("PSX_LOAD_SLOT");
    EXPECT_EQ(load_slot_from_env(), -1);
    for (const auto& [text, slot, reported] :
         {std::tuple{"5", 5, false}, {"abc", -1, true}, {"", -1, true}, {"12", -1, true}}) {
        setenv("PSX_LOAD_SLOT", text, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_slot_from_env(), slot) << text;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), !reported) << text;
        if (reported) {
            EXPECT_EQ(err, std::string("corvane: PSX_LOAD_SLOT=") + text +
                               " ignored: not a slot number 0..11\n");
        }
    }
    unsetenv("PSX_LOAD_SLOT");
}

// Whatever the environment, a headless session and one without a display only write the text.
TEST(MessageBox, NeverWaitsWithoutAWindowOrDisplay) {
    const char* saved_display = std::getenv("DISPLAY");
    const std::string display = saved_display ? saved_display : "";
    for (const bool headless : {true, false}) {
        frontend_state_reset();
        g_headless = headless;
        if (!headless) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            EXPECT_FALSE(message_box_display_available());
        }
        testing::internal::CaptureStderr();
        show_startup_problem("Caption", "Text\nover lines");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: Text\nover lines\n");
    }
    if (saved_display) setenv("DISPLAY", display.c_str(), 1);
    frontend_state_reset();
}

OverlayWorkerInputs g_seen;

TEST(OverlayWorker, RunsOnItsThreadAndIsJoined) {
    OverlayWorkerThread worker;
    OverlayWorkerInputs inputs;
    inputs.game_id = "SLUS-00001";
    ASSERT_TRUE(worker.start(inputs, nullptr,
                             [](const OverlayWorkerInputs& in) { g_seen.game_id = in.game_id; }));
    EXPECT_TRUE(worker.join_and_check());
    EXPECT_EQ(g_seen.game_id, "SLUS-00001");
    // A second join (the launcher's paths and the common tail both join) is harmless.
    EXPECT_TRUE(worker.join_and_check());
}

TEST(OverlayWorker, AFailureInsideIsReportedAfterTheJoin) {
    OverlayWorkerThread worker;
    OverlayWorkerInputs inputs;
    ASSERT_TRUE(worker.start(inputs, nullptr, [](const OverlayWorkerInputs&) {
        throw std::runtime_error("overlay capture path exceeds runtime limit");
    }));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(worker.join_and_check());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: overlay cache init failed: overlay capture path exceeds runtime limit\n");
}

TEST(OverlayWorker, AThreadThatCannotBeMadeFailsTheStartInsteadOfAborting) {
    OverlayWorkerThread worker;
    OverlayWorkerInputs inputs;
    testing::internal::CaptureStderr();
    const bool started = worker.start(inputs, [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_EQ(err.rfind("corvane: overlay cache init failed: cannot start worker thread: ", 0), 0u)
        << err;
    EXPECT_TRUE(worker.join_and_check());
}

} // namespace
