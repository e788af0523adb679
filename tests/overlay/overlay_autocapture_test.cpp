// Autocapture on a clock and a frame count of the test's own, with a provider that records what
// it was asked: the sampling thresholds, the spacing of captures, the futility back-off and the
// retries of failed writes.
#include "capture_fixture.h"

#include "core/cpu/dirty_ram_interp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

uint64_t s_autocapture_now_ms = 0;
uint64_t autocapture_test_clock() {
    return s_autocapture_now_ms;
}

struct FakeProvider {
    int accept = 1;
    int requests = 0;
};
FakeProvider s_fake;

int fake_configured() {
    return 1;
}
int fake_request() {
    ++s_fake.requests;
    return s_fake.accept;
}
int fake_busy() {
    return 0;
}
const OverlayCodeProvider kFake = {"fake", fake_configured, fake_request, fake_busy, nullptr};

class AutocaptureTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        s_autocapture_now_ms = 0;
        s_fake = FakeProvider{};
        dirty_ram_stats()->window_dispatches = 0;
        g_dirty_ram_insns_run = 0;
        overlay_autocapture_set_clock(autocapture_test_clock);
        overlay_autocapture_set_provider(&kFake);
    }
    void TearDown() override {
        dirty_ram_stats()->window_dispatches = 0;
        g_dirty_ram_insns_run = 0;
        CaptureTest::TearDown();
    }
    // One tick at `frame` after `dispatches` more dispatches into code without native code.
    static void tick_at(uint64_t frame, uint64_t dispatches = 0) {
        psx_set_frame_count(frame);
        dirty_ram_stats()->window_dispatches += dispatches;
        overlay_autocapture_tick();
    }
    // Waits for the writer thread to finish (the tick then joins it).
    static void wait_written() {
        for (int i = 0; i < 30000 && overlay_autocapture_write_state() == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(overlay_autocapture_write_state(), 2);
    }
    static uint32_t backoff() {
        uint32_t b = 0;
        overlay_autocapture_get_futility(&b, nullptr);
        return b;
    }
};

TEST_F(AutocaptureTest, OffOrBeforeTheGameStartsNothingIsSampledOrWritten) {
    tick_at(500, 1000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    overlay_autocapture_set_enabled(1);
    tick_at(1000, 1000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled") << "the game has not started";
    EXPECT_EQ(overlay_autocapture_write_state(), 0);
    EXPECT_FALSE(fs::exists(capture()));
}

TEST_F(AutocaptureTest, SamplingThresholdsAndTheSpacingOfCaptures) {
    activate();
    overlay_autocapture_set_enabled(1);
    executed(0x80000);
    tick_at(119, 500);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    // 127 dispatches and 99,999 instructions are too little interpretation.
    tick_at(120, 127 - 500);
    g_dirty_ram_insns_run += 99999;
    tick_at(240, 127);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(overlay_autocapture_write_state(), 0);
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(delta, 127u);
    EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);

    // The interval also passes on the clock alone, and 100,000 instructions are enough.
    s_autocapture_now_ms = 2000;
    g_dirty_ram_insns_run += 100000;
    tick_at(241);
    ASSERT_EQ(overlay_autocapture_write_state(), 1);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x80000 >> 7], 0u) << "the next capture starts afresh";
    wait_written();
    tick_at(242);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    EXPECT_EQ(s_fake.requests, 1);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    EXPECT_TRUE(fs::exists(capture()));

    // No new capture before 300 frames or 5,000 ms, whichever comes first.
    executed(0x90000);
    tick_at(241 + 299, 1000);
    EXPECT_EQ(overlay_autocapture_write_state(), 0);
    s_autocapture_now_ms = 2000 + 4999;
    tick_at(241 + 299 + 120, 1000);
    EXPECT_EQ(overlay_autocapture_write_state(), 1) << "300 frames passed";
    wait_written();
    tick_at(700);
    s_autocapture_now_ms = 2000 + 4999 + 5000;
    tick_at(701 + 120, 1000);
    EXPECT_EQ(overlay_autocapture_write_state(), 1) << "5,000 ms passed, 121 frames";
    wait_written();
    tick_at(822);
}

// The same capture submitted again with nothing new registered would change nothing: the back-off
// doubles up to 128 and postpones the next capture; an accepted request resets it.
TEST_F(AutocaptureTest, RepeatedCapturesBackOffUntilOneIsAccepted) {
    activate();
    overlay_autocapture_set_enabled(1);
    uint64_t join = 0;
    // Each sample comes 2,000 ms after the last, well inside the spacing's milliseconds.
    auto capture_at = [&](uint64_t frame) {
        s_autocapture_now_ms += 2000;
        executed(0x80000); // the same evidence each time: the same capture
        tick_at(frame, 1000);
        ASSERT_EQ(overlay_autocapture_write_state(), 1) << "frame " << frame;
        wait_written();
        join = frame + 1;
        tick_at(join);
    };
    capture_at(120);
    EXPECT_EQ(s_fake.requests, 1);
    EXPECT_EQ(backoff(), 1u);
    uint64_t next = 120 + 300;
    for (uint32_t expected : {2u, 4u, 8u, 16u, 32u, 64u, 128u, 128u}) {
        // One frame short of the postponed capture nothing starts.
        s_autocapture_now_ms += 2000;
        tick_at(next - 1, 1000);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        EXPECT_EQ(overlay_autocapture_write_state(), 0) << expected;
        capture_at(next);
        EXPECT_EQ(backoff(), expected);
        next = join + 300 * expected;
    }
    EXPECT_EQ(s_fake.requests, 1) << "futile requests never reach the provider";
    uint32_t futile = 0;
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 8u);

    executed(0xA0000); // other code: a new capture, accepted
    capture_at(next);
    EXPECT_EQ(s_fake.requests, 2);
    EXPECT_EQ(backoff(), 1u);
}

TEST_F(AutocaptureTest, FailedWritesAndRefusedRequestsAreRetriedLater) {
    activate();
    overlay_autocapture_set_enabled(1);
    executed(0x80000);
    fs::create_directories(capture()); // the capture file cannot be replaced
    tick_at(120, 1000);
    uint32_t attempts = 0;
    for (uint64_t retry : {6u, 12u, 18u}) {
        wait_written();
        const uint64_t at = psx_frame_count() + 1;
        tick_at(at); // joins the failed write
        overlay_autocapture_get_gates(nullptr, nullptr, nullptr, &attempts, nullptr, nullptr);
        EXPECT_EQ(attempts, retry / 6);
        tick_at(at + retry - 1);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
        EXPECT_EQ(overlay_autocapture_write_state(), 0) << retry;
        tick_at(at + retry);
        EXPECT_EQ(overlay_autocapture_write_state(), 1) << retry;
    }
    wait_written();
    fs::remove(capture());
    s_fake.accept = 0;
    tick_at(psx_frame_count() + 1); // the write failed once more
    tick_at(psx_frame_count() + 24);
    wait_written();
    tick_at(psx_frame_count() + 1); // written: the provider refuses it
    EXPECT_EQ(s_fake.requests, 1);
    int pending = 0;
    uint32_t provider_attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &provider_attempts);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(provider_attempts, 1u);
    tick_at(psx_frame_count() + 5);
    EXPECT_EQ(s_fake.requests, 1) << "not before 6 frames";
    s_fake.accept = 1;
    tick_at(psx_frame_count() + 1);
    EXPECT_EQ(s_fake.requests, 2);
    EXPECT_EQ(overlay_autocapture_pending_sig(), 0u);
}

// At shutdown a capture whose write failed goes to the preserve writer rather than being lost.
TEST_F(AutocaptureTest, AFailedCaptureIsHandedToThePreserveWriterAtShutdown) {
    activate();
    overlay_capture_configure_history(1, nullptr, "G");
    overlay_autocapture_set_enabled(1);
    executed(0x80000);
    fs::create_directories(capture());
    tick_at(120, 1000);
    wait_written();
    tick_at(121);
    fs::remove(capture());
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    EXPECT_TRUE(fs::exists(capture()));
    const std::string text = read_file_bytes(addendum());
    EXPECT_NE(text.find("\"reason\":\"preserve-outgoing\""), std::string::npos) << text;
}

} // namespace
