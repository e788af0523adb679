// The latency ring against a scripted clock (one tick per microsecond); the summary and raw dump
// are read back with Python's json module and the figures recomputed there.
#include "trace/latency_ring.h"
#include "tests/debug/child_process.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

uint64_t s_clock = 0;
uint64_t fake_now() {
    return s_clock;
}

class LatencyRingTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        latency_ring_reset();
        latency_ring_set_clock(fake_now, 1000000);
        s_clock = 1000;
    }
    void TearDown() override {
        latency_ring_reset();
        latency_ring_set_clock(nullptr, 0);
        TempDirTest::TearDown();
    }
    // One frame: input at the current time, then each stage the given microseconds after it
    // (negative: never stamped); the next frame begins period microseconds after this one.
    static void frame(int paced, int swap_begin, int swap_end, int period = 16667) {
        const uint64_t start = s_clock;
        latency_ring_frame_begin();
        const int marks[] = {paced, swap_begin, swap_end};
        for (int m = 0; m < 3; ++m) {
            if (marks[m] < 0) continue;
            s_clock = start + uint64_t(marks[m]);
            latency_ring_mark(m + 1);
        }
        s_clock = start + uint64_t(period);
    }
    static std::string summary(int window) {
        std::vector<char> buf(4096);
        return std::string(buf.data(), size_t(latency_ring_summary_json(buf.data(), 4096, window)));
    }
    static std::string dump(int count) {
        std::vector<char> buf(1 << 20);
        return std::string(buf.data(), size_t(latency_ring_dump_json(buf.data(), 1 << 20, count)));
    }
};

TEST_F(LatencyRingTest, BeforeTheFirstFrameNothingIsStamped) {
    latency_ring_mark(1);
    latency_ring_restamp_input();
    std::ofstream("s.json") << summary(0);
    EXPECT_EQ(py_json("s.json", "(d['backend'], d['present_mode'], d['frames'], "
                                "[d[k]['n'] for k in ('frame_period', 'input_to_swap', "
                                "'swap_block', 'input_to_paced')], d['frame_period']['mean_us'])"),
              "('?', 1, 0, [0, 0, 0, 0], 0.0)");
    std::ofstream("r.json") << dump(0);
    EXPECT_EQ(py_json("r.json", "d"), "[]");
}

TEST_F(LatencyRingTest, SummaryFiguresMatchAnIndependentComputation) {
    latency_ring_set_backend("opengl-with-a-long-name");
    latency_ring_set_present_mode(0);
    struct Case {
        std::vector<int> paced;
        const char* expect; // input_to_paced (mean, min, max, p50, p95, n)
    };
    const Case cases[] = {
        {{10, 20}, "(15.0, 10.0, 20.0, 20.0, 20.0, 2)"},
        {{7}, "(7.0, 7.0, 7.0, 7.0, 7.0, 1)"},
        {{5, 1, 4, 2, 3}, "(3.0, 1.0, 5.0, 3.0, 5.0, 5)"},
    };
    for (const Case& c : cases) {
        latency_ring_reset();
        latency_ring_set_present_mode(0);
        for (int p : c.paced)
            frame(p, -1, -1);
        std::ofstream("s.json") << summary(0);
        EXPECT_EQ(py_json("s.json", "tuple(d['input_to_paced'][k] for k in ('mean_us', 'min_us', "
                                    "'max_us', 'p50_us', 'p95_us', 'n'))"),
                  c.expect);
        // Frames that never swapped give nothing to the swap intervals.
        EXPECT_EQ(py_json("s.json", "(d['present_mode'], d['input_to_swap']['n'], "
                                    "d['swap_block']['n'], d['frame_period']['n'])"),
                  "(0, 0, 0, " + std::to_string(c.paced.size() - 1) + ")");
    }
    latency_ring_set_backend("opengl");
    std::ofstream("s.json") << summary(0);
    EXPECT_EQ(py_json("s.json", "d['backend']"), "opengl");
}

TEST_F(LatencyRingTest, OnlyFramesStillInTheRingCount) {
    for (int i = 0; i < 5000; ++i)
        frame(100 + i % 7, 200, 250 + i % 3, 16000 + i % 5);
    std::ofstream("s.json") << summary(10000);
    std::ofstream("r.json") << dump(10000);
    // The raw dump starts with the oldest frame kept, at 0.0, without a leading comma; the
    // summary's figures are recomputed from its stamps.
    EXPECT_EQ(py_json("r.json", "(len(d), d[0]['f'], d[0]['input'], d[-1]['f'])"),
              "(4096, 904, 0.0, 4999)");
    EXPECT_EQ(py_json("s.json", "(d['frames'], d['frame_period']['n'], d['input_to_swap']['n'], "
                                "d['swap_block']['n'])"),
              "(5000, 4095, 4096, 4096)");
    EXPECT_EQ(py_json("r.json", "sorted(b['swap_end'] - b['swap_begin'] for b in d)[len(d) // 2]"),
              py_json("s.json", "d['swap_block']['p50_us']"));
    EXPECT_EQ(py_json("r.json", "round(sum(b['paced'] - b['input'] for b in d) / len(d), 1)"),
              py_json("s.json", "d['input_to_paced']['mean_us']"));
}

TEST_F(LatencyRingTest, UnstampedStagesDumpAsMinusOne) {
    frame(30, -1, -1);
    frame(40, 50, 60);
    latency_ring_restamp_input();
    std::ofstream("r.json") << dump(0);
    EXPECT_EQ(
        py_json("r.json", "[(b['f'], b['paced'], b['swap_begin'], b['swap_end']) for b in d]"),
        "[(0, 30.0, -1.0, -1.0), (1, 16707.0, 16717.0, 16727.0)]");
}

} // namespace
