// The large trace rings exist only once the server's start made them, at sizes a test can lower;
// and the function-trace filter the start reads from PSX_FN_FILTER.
#include "debug/fn_trace_filter.h"
#include "debug/trace_rings.h"
#include "tests/debug/command_golden.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

namespace {

// Checks when the trace rings exist and how the function-trace filter is parsed, both held in
// process-wide state. The fixture releases the rings before and after a test, so the first test
// can see none of them and then see one start call make them all. Tear-down also puts the filter
// back to inactive over the full 32-bit range, so no parsed text reaches a later test.
class TraceRings : public ::testing::Test {
  protected:
    void SetUp() override { debug_trace_rings_release(); }
    void TearDown() override {
        debug_trace_rings_release();
        *fn_trace_filter() = FnTraceFilter{0, 0xFFFFFFFFu, 0};
    }
};

TEST_F(TraceRings, MadeAtTheStartAtALowerableSize) {
    for (int r = 0; r < DEBUG_RING_COUNT; ++r)
        EXPECT_FALSE(debug_trace_ring_exists(DebugTraceRingId(r))) << r;
    EXPECT_EQ(debug_trace_ring_capacity(DEBUG_RING_WTRACE_ALL), 4194304u);
    {
        // The shift halves the ring once per step: 4194304 >> 4 is 262144. It must be set while
        // the rings are made; the lowered capacity then outlasts the scope.
        ScopedEnv shift("PSX_DEBUG_RING_SHIFT", "4");
        debug_trace_rings_start();
    }
    for (int r = 0; r < DEBUG_RING_COUNT; ++r)
        EXPECT_TRUE(debug_trace_ring_exists(DebugTraceRingId(r))) << r;
    EXPECT_EQ(debug_trace_ring_capacity(DEBUG_RING_WTRACE_ALL), 262144u);
    EXPECT_EQ(serve_request(R"({"id":1,"cmd":"wtrace_all_stats"})"),
              R"({"id":1,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0})");
    // A dump's count is bounded by the ring it reads.
    EXPECT_EQ(serve_request(R"({"id":1,"cmd":"mmio_dump","count":262144})"),
              R"({"id":1,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})");
    debug_trace_ring_clear(DEBUG_RING_CALL_FOCUS);
    EXPECT_EQ(debug_trace_ring_total(DEBUG_RING_CALL_FOCUS), 0u);
}

TEST_F(TraceRings, FunctionFilterFromTheEnvironment) {
    struct Case {
        const char* text;
        int active;
        uint32_t lo, hi;
    };
    const Case cases[] = {
        {"0x80010000,0x80020000", 1, 0x80010000u, 0x80020000u},
        {"16 - 32", 1, 16, 32},
        {"0x10:0x20", 1, 16, 32},
        {"\t8 ;\t9", 1, 8, 9},
        {"0x20,0x10", 0, 0, 0xFFFFFFFFu},
        {"0x20,0x20", 0, 0, 0xFFFFFFFFu},
        {"0x10", 0, 0, 0xFFFFFFFFu},
        {"0x10/0x20", 0, 0, 0xFFFFFFFFu},
        {"0x10,0x20x", 0, 0, 0xFFFFFFFFu},
        {"-1,5", 0, 0, 0xFFFFFFFFu},
    };
    // No reset between cases, so the order matters: "0x20,0x10" follows a text that set 8 to 9,
    // and passes only if a refused text restores the inactive full range.
    for (const Case& c : cases) {
        ScopedEnv filter("PSX_FN_FILTER", c.text);
        fn_trace_filter_from_env();
        const FnTraceFilter* f = fn_trace_filter();
        EXPECT_EQ(f->active, c.active) << c.text;
        EXPECT_EQ(f->lo, c.lo) << c.text;
        EXPECT_EQ(f->hi, c.hi) << c.text;
    }
}

} // namespace
