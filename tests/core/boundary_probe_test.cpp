// Re-entry statistics of the interpreter's dispatch and the boundary probe over native calls
// into the dispatcher: counts, rings, watch lists, the armed trip, and their JSON read back by
// Python's json.
#include "core/boundary_probe.h"
#include "core/reentry_stats.h"
#include "config/env_switch.h"
#include "core/session_values.h"
#include "interp_fixture.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The report names its members after these targets, dispatch_8001A954 and dispatch_80046264, so
// the values and the JSON keys below have to change together.
constexpr uint32_t kA954 = 0x8001A954u, kD264 = 0x80046264u;

// The re-entry counters, the probe and the frame number outlive a single test, so the fixture
// clears them on the way in and again on the way out.
class BoundaryProbeTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        dirty_ram_reentry_reset();
        dirty_ram_xprobe_reset();
        // A watch list left in the caller's environment would otherwise be picked up. The variable
        // is removed before the cache is dropped, so the next lookup finds it gone.
        unsetenv("PSX_XPROBE_WATCH");
        psx_env_reset_cache();
        psx_set_frame_count(0);
    }
    void TearDown() override {
        dirty_ram_reentry_reset();
        dirty_ram_xprobe_reset();
        psx_set_frame_count(0);
        InterpTest::TearDown();
    }

    void python_check(const std::string& json, const std::string& assertion) {
        python_json_check(dir(), json, assertion);
    }
    // The reporter writes bare members, each closed by a comma, with no braces round them. The
    // opening brace and a last "end" member turn that into a valid object, even when nothing was
    // written. The returned length trims the zero-filled buffer.
    static std::string re954(int size = 4096) {
        std::string buf(size_t(size), '\0');
        return "{" + buf.substr(0, size_t(dirty_ram_re954_json(buf.data(), size))) + "\"end\":0}";
    }
    // Unlike the re-entry report, this one is a complete JSON object, so cutting the buffer to the
    // returned length is enough.
    static std::string xprobe(int size = 1 << 16) {
        std::string buf(size_t(size), '\0');
        return buf.substr(0, size_t(dirty_ram_xprobe_json(buf.data(), size)));
    }
    // The frame number is set before the dispatch because the counters file each entry under the
    // frame current at that moment.
    void dispatch_in_frame(uint64_t frame, uint32_t target) {
        psx_set_frame_count(frame);
        dirty_ram_dispatch(&cpu, target, 0);
    }
};

TEST_F(BoundaryProbeTest, ReentryCountsPerFrameAndSite) {
    // Three entries in frame 7 and one in frame 8 leave the first target with a maximum of 3, a
    // current count of 1 and one closed frame, {f:7, n:3}. The second target is never entered
    // after frame 7, so its count of 1 is still current and its history is empty.
    for (int i = 0; i < 3; ++i)
        dispatch_in_frame(7, kA954);
    dispatch_in_frame(7, kD264);
    dispatch_in_frame(7, 0xA001A954u); // another segment's address is another target
    dispatch_in_frame(8, kA954);
    // The cycle stamp is compared with itself because only its presence can be foretold.
    // 4294967295 is the largest 32-bit value, which stands as the frame of a counter that has not
    // counted yet.
    python_check(re954(), "d['dispatch_8001A954']=={'max_per_frame':3,'cur_frame':8,"
                          "'cur_count':1,'history':[{'f':7,'n':3,'cyc':d['dispatch_8001A954']"
                          "['history'][0]['cyc']}]} and "
                          "d['dispatch_80046264']['cur_frame']==7 and "
                          "d['dispatch_80046264']['cur_count']==1 and "
                          "d['dispatch_80046264']['history']==[] and "
                          "d['reentry_interp_8001A954']['cur_frame']==4294967295 and "
                          "'cut' not in d");
}

TEST_F(BoundaryProbeTest, ReentryHistoryKeepsTheLast32Frames) {
    // Frame f makes f % 5 + 1 entries, so frame 8 makes 4 and the maximum is 5. Frame 40 is still
    // the current one and not yet history; the 32 closed frames kept are therefore 8 to 39, and
    // frames 1 to 7 have been pushed out.
    for (uint64_t f = 1; f <= 40; ++f)
        for (uint64_t n = 0; n < f % 5 + 1; ++n)
            dispatch_in_frame(f, kA954);
    python_check(re954(), "[h['f'] for h in d['dispatch_8001A954']['history']]=="
                          "list(range(8,40)) and "
                          "all(h['n']==h['f']%5+1 for h in d['dispatch_8001A954']['history']) and "
                          "d['dispatch_8001A954']['max_per_frame']==5");
    // Cut short: the members that fit, closed, and the member saying so.
    for (int size : {60, 200, 700}) {
        // Eight marker bytes lie beyond the size given to the reporter, so a write past its limit
        // shows up as a changed '#'.
        std::string buf(size_t(size) + 8, '#');
        const int n = dirty_ram_re954_json(buf.data(), size);
        ASSERT_LT(n, size);
        EXPECT_EQ(buf.substr(size_t(size)), std::string(8, '#'));
        python_check("{" + buf.substr(0, size_t(n)) + "\"end\":0}", "d['cut'] is True");
    }
}

TEST_F(BoundaryProbeTest, WatchListsParseLikeTheEnvironment) {
    struct Case {
        const char* text;
        std::vector<uint32_t> expected;
    };
    // Numbers follow the C prefixes: 0x is hexadecimal, a leading 0 is octal (010 gives 8) and the
    // rest is decimal. Segment bits are dropped, so 0xA0000010 becomes 0x10. Runs of blanks, tabs,
    // commas and semicolons separate entries, and the first word that is no number ends the list,
    // which is why 0x200 is lost.
    const Case cases[] = {
        {"0x80010000, 0x80020000;0x1234", {0x10000, 0x20000, 0x1234}},
        {"\t 16 ;; 010,0xA0000010", {16, 8, 0x10}},
        {"0x100 junk 0x200", {0x100}},
        {"", {}},
    };
    for (const Case& c : cases) {
        dirty_ram_xprobe_watch_set(c.text);
        ASSERT_EQ(dirty_ram_xprobe_watch_count(), int(c.expected.size())) << c.text;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            uint32_t a = 0;
            EXPECT_EQ(dirty_ram_xprobe_watch_get(int(i), &a), 1);
            EXPECT_EQ(a, c.expected[i]) << c.text << " #" << i;
        }
        // One past the last entry and -1 are both refused with 0. The output pointer may be null
        // here because no address is delivered.
        EXPECT_EQ(dirty_ram_xprobe_watch_get(int(c.expected.size()), nullptr), 0);
        EXPECT_EQ(dirty_ram_xprobe_watch_get(-1, nullptr), 0);
    }
    std::string many;
    // Forty entries fill the list to its maximum; entries beyond that are dropped and the ones
    // before them stay.
    for (int i = 1; i <= 40; ++i)
        many += std::to_string(i) + ",";
    dirty_ram_xprobe_watch_set(many.c_str());
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), PSX_XPROBE_WATCH_MAX);
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);

    // The reset discards the list set by hand and the cache is dropped after the variable is set,
    // so the query below has to take its list from the environment. 0xA001A954 and 0x8001A954 are
    // both physical 0x1A954 and therefore match.
    dirty_ram_xprobe_reset();
    setenv("PSX_XPROBE_WATCH", "0x8001A954", 1);
    psx_env_reset_cache();
    EXPECT_EQ(g_xprobe_watch(0xA001A954u), 1) << "read from the environment, compared physically";
    unsetenv("PSX_XPROBE_WATCH");
}

TEST_F(BoundaryProbeTest, CrossingsAreLoggedAndSummarisedPerFrame) {
    dirty_ram_xprobe_watch_set("0x8001A954 0x80030000");
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x80050000u, 0x80010008u, 0), 0);
    EXPECT_EQ(psx_boundary_probe()->detail_seq, 0u) << "an unwatched target changes nothing";
    // Two reports in a row are equal, so writing the report does not alter the probe.
    EXPECT_EQ(xprobe(), xprobe());

    // The two registers hold different values so that the record shows which one was read: a note
    // whose last argument is 0 keeps gpr[4] (0x44) under site 20, and one with 1 keeps gpr[2]
    // (0x22) under site 21.
    cpu.gpr[4] = 0x44;
    cpu.gpr[2] = 0x22;
    psx_set_frame_count(3);
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 0), 1);
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 1), 1);
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x80030000u, 0x80010010u, 0), 1);
    psx_set_frame_count(4);
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x80030000u, 0x80010010u, 0), 1);
    // Five notes were made but four records are expected, since the unwatched target left none.
    // Frame 3 sums up to three crossings, two of them to 0x8001A954, and frame 4 to one crossing
    // with none to that target.
    python_check(xprobe(), "d['tripped']==0 and d['trip_frame']==4 and "
                           "d['first_depth_frame']==-1 and d['mixed_depth_now']==0 and "
                           "len(d['watched'])==4 and d['watched'][0]['op']=='RES' and "
                           "d['watched'][0]['site']==20 and d['watched'][1]['site']==21 and "
                           "d['watched'][0]['ds']=='0x00000044' and "
                           "d['watched'][1]['ds']=='0x00000022' and "
                           "d['watched'][0]['src']=='0x80010008' and "
                           "d['watched'][0]['tgt']=='0x8001A954' and d['watched'][0]['stk']>0 and "
                           "[(s['f'],s['cr'],s['a954']) for s in d['summary']]=="
                           "[(3,3,2),(4,1,0)] and "
                           "len(d['detail'])==4 and d['detail'][0]['op']=='?' and "
                           "d['detail'][0]['ist']=='0x0' and 'imk' in d['detail'][0]");
}

TEST_F(BoundaryProbeTest, ProbeReportStopsAtTheBufferAndSaysSo) {
    // Each size is too small for the report of fifty crossings, so the reporter has to stop at a
    // different place each time and still close its brackets, or Python would reject the text.
    for (int size : {25, 100, 400, 2000}) {
        dirty_ram_xprobe_reset();
        dirty_ram_xprobe_watch_set("0x8001A954");
        for (int i = 0; i < 50; ++i)
            dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, uint32_t(i & 1));
        std::string buf(size_t(size) + 8, '#');
        const int n = dirty_ram_xprobe_json(buf.data(), size);
        ASSERT_LT(n, size);
        EXPECT_EQ(buf.substr(size_t(size)), std::string(8, '#'));
        python_check(buf.substr(0, size_t(n)), "d['cut'] is True");
    }
}

// The host stack is measured against the thread's own stack: the halt runs in a re-executed
// program, not on the short stack a forked death-test child gets.
class BoundaryProbeDeathTest : public BoundaryProbeTest {
  protected:
    void SetUp() override {
        BoundaryProbeTest::SetUp();
        // The style is a flag of the whole test program, not of this fixture, so TearDown puts
        // "fast" back for the tests that follow.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        BoundaryProbeTest::TearDown();
    }
};

// The arguments are a crossing limit per frame, a host-stack limit (0 switches it off) and the
// first frame in which a trip may happen. Eleven crossings in frame 50 exceed 10 but come before
// frame 100. In frame 100 the count starts again, ten crossings pass, and the eleventh ends the
// program with status 1.
TEST_F(BoundaryProbeDeathTest, ArmedProbeTripsOnlyAfterTheWarmup) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    dirty_ram_xprobe_arm(10, 0, 100);
    psx_set_frame_count(50);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 0), 1);
    psx_set_frame_count(100);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 0), 1);
    // The exit takes place in a child process. That child runs the test body again from its start,
    // so it too has ten crossings of frame 100 behind it when it reaches this statement.
    EXPECT_EXIT(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 0), testing::ExitedWithCode(1),
                "xprobe: interp<->compiled boundary onset trip");
}

// A crossing made with about 64 KiB more of host stack in use than the one before it. Each level
// reads its frame back after the level below returns, so no optimiser can turn the recursion into
// a loop or a tail call that reuses one frame.
[[gnu::noinline]] int note_deep(CPUState* cpu, int levels) {
    // Volatile keeps the store and the later load in the compiled code. Levels run from 16 down to
    // 0, which a char holds, so the comparison after the call succeeds and the probe's result is
    // passed up unchanged.
    volatile char frame[4096];
    frame[0] = char(levels);
    const int result = levels > 0 ? note_deep(cpu, levels - 1)
                                  : dirty_ram_xprobe_call_note(cpu, kA954, 0x80010008u, 0);
    return frame[0] == char(levels) ? result : result + 1;
}

TEST_F(BoundaryProbeDeathTest, ArmedProbeTripsOnHostStack) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    ASSERT_EQ(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 0), 1);
    // The depth at which a test runs differs between machines, so a first crossing measures it.
    // The fixture has just reset the probe, which makes this crossing entry 0.
    const uint32_t shallow = psx_boundary_probe()->detail[0].stk;
    // A crossing limit of 0 switches the count off, leaving the stack as the one cause of a trip.
    // The next crossing comes from the same depth and stays below the margin of 32; only the 16
    // nested frames go beyond it.
    dirty_ram_xprobe_arm(0, int(shallow) + 32, 0);
    ASSERT_EQ(dirty_ram_xprobe_call_note(&cpu, kA954, 0x80010008u, 0), 1);
    EXPECT_EXIT(note_deep(&cpu, 16), testing::ExitedWithCode(1), "host-stack over armed threshold");
}

} // namespace
