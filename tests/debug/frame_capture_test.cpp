// The per-frame records (history, display ring, fingerprints, access record), the input
// overrides' frame counting, and the phase sampler's tables and commands.
#include "core/cpu/cycle_clock.h"
#include "core/memory.h"
#include "debug/debug_commands.h"
#include "debug/debug_cpu.h"
#include "debug/debug_server_reply.h"
#include "debug/diag_hooks.h"
#include "debug/frame_capture.h"
#include "debug/input_overrides.h"
#include "debug/phase_sampler.h"
#include "trace/trace_hooks.h"
#include "core/session_values.h"
#include "core/machine_reset.h"
#include "tests/debug/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Exercises the per-frame debug records by calling the debug functions directly. A case changes
// cpu_ or ram, calls blank() to count and capture a frame, then reads the records back; command
// handlers run through serve(), which also leaves the reply in reply.json for Python to evaluate.
// The debug modules keep their state between cases, so SetUp resets them before lending cpu_ to
// the capture, and TearDown resets them again.
class FrameCaptureTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // These have to be gone before debug_frame_capture_start() below, which arms the read
        // watch from them; values inherited from the shell would start a recording.
        for (const char* v : {"PSX_RECORD_FRAME", "PSX_READ_WATCH", "PSX_DISPLAY_RING"})
            unsetenv(v);
        psx_machine_reset();
        debug_diag_hooks_reset();
        debug_input_reset();
        phase_sampler_reset();
        debug_frame_capture_start();
        debug_frame_capture_reset();
        cpu_ = CPUState{};
        debug_server_set_cpu(&cpu_);
    }
    void TearDown() override {
        phase_sampler_fix_second(0);
        // The capture holds a pointer to cpu_ and reads through it at a blank, so the pointer must
        // be withdrawn before the fixture object dies.
        debug_server_set_cpu(nullptr);
        debug_frame_capture_reset();
        debug_input_reset();
        debug_diag_hooks_reset();
        unsetenv("PSX_DISPLAY_RING");
        TempDirTest::TearDown();
    }
    static std::string serve(void (*handler)(int, const char*), const char* line) {
        debug_server_reply_begin();
        handler(3, line);
        size_t n = 0;
        const char* text = debug_server_reply_end(&n);
        std::string reply(text, n);
        if (!reply.empty()) reply.pop_back();
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before Python opens it.
        std::ofstream("reply.json") << reply;
        return reply;
    }
    // One vertical blank as the frontend runs it: the frame is counted, then captured.
    static void blank() {
        psx_frame_count_advance();
        debug_server_record_frame();
    }
    CPUState cpu_;
};

TEST_F(FrameCaptureTest, HistoryKeepsTheMachineOfEachFrameUntilOverwritten) {
    setenv("PSX_DISPLAY_RING", "0", 1); // the history alone: the display ring stays empty
    cpu_.gpr[2] = 0x1234;
    cpu_.cop0[12] = 0x401;
    ram[0x100] = 0xAB;
    debug_frame_set_snapshot(1, 0x80000100, 1);
    // Slot 2 has the same address as slot 1 but is inactive. The 0 expected from it, against 0xAB
    // from slot 1, shows that the flag decides the copying, while the address is recorded either
    // way.
    debug_frame_set_snapshot(2, 0x80000100, 0);
    blank();
    EXPECT_EQ(psx_frame_count(), 1u) << "the capture does not count the frame again";
    FrameHistoryRecord r;
    EXPECT_EQ(debug_frame_history_get(0, nullptr), 0) << "no blank was frame 0";
    ASSERT_EQ(debug_frame_history_get(1, &r), 1);
    EXPECT_EQ(r.frame, 1u);
    EXPECT_EQ(r.gpr[2], 0x1234u);
    EXPECT_EQ(r.cop0_sr, 0x401u);
    EXPECT_EQ(r.verify_pass, -1);
    EXPECT_STREQ(r.last_func, "(no tracking)");
    EXPECT_EQ(r.snapshot[1][0], 0xAB);
    EXPECT_EQ(r.snapshot[2][0], 0) << "an inactive slot stays zero";
    EXPECT_EQ(r.snapshot_addr[2], 0x80000100u);
    EXPECT_EQ(debug_display_ring_entry(1)->valid, 0);
    // With frame 1 above, these 36,000 blanks bring the count to 36,001. That frame shares a ring
    // slot with frame 1, so a lookup of frame 1 must notice the other number and fail.
    for (int i = 1; i <= DEBUG_FRAME_HISTORY; ++i)
        blank();
    EXPECT_EQ(psx_frame_count(), uint64_t(DEBUG_FRAME_HISTORY + 1));
    EXPECT_EQ(debug_frame_history_get(1, nullptr), 0) << "frame 36,001 took its slot";
    ASSERT_EQ(debug_frame_history_get(DEBUG_FRAME_HISTORY + 1, &r), 1);
    EXPECT_EQ(r.frame, uint32_t(DEBUG_FRAME_HISTORY + 1));
    EXPECT_EQ(debug_fingerprint_total(), uint64_t(DEBUG_FRAME_HISTORY + 1));
    FrameFingerprint f;
    EXPECT_EQ(debug_fingerprint_get(0, &f), 0) << "only the last 32,768 are held";
    // Fingerprints are looked up by a zero-based index, not by frame number: index 36,000 is frame
    // 36,001. The oldest index still held is 36,001 - 32,768 = 3,233.
    ASSERT_EQ(debug_fingerprint_get(DEBUG_FRAME_HISTORY, &f), 1);
    EXPECT_EQ(f.frame, uint32_t(DEBUG_FRAME_HISTORY + 1));
    EXPECT_EQ(f.wr_hash, 1469598103934665603ull);
}

TEST_F(FrameCaptureTest, FmvQuietOnlyCountsAndNoCpuRecordStopsTheCapture) {
    debug_server_set_fmv_quiet(1);
    blank();
    EXPECT_EQ(psx_frame_count(), 1u);
    // The count is the newest frame plus one, so 2 stands for frames 0 and 1 although neither has
    // a record: quiet mode moves the count and stores nothing.
    EXPECT_EQ(debug_frame_history_count(), 2u);
    EXPECT_EQ(debug_fingerprint_total(), 0u);
    EXPECT_EQ(debug_frame_history_get(1, nullptr), 0);
    debug_server_set_fmv_quiet(0);
    debug_server_set_cpu(nullptr);
    blank();
    EXPECT_EQ(debug_frame_history_count(), 2u) << "nothing is captured without a CPU record";
    EXPECT_EQ(debug_fingerprint_total(), 0u);
}

TEST_F(FrameCaptureTest, FrameHistoryDumpReadsBackWithPythonsJson) {
    setenv("PSX_DISPLAY_RING", "0", 1);
    for (int i = 0; i < 100; ++i) {
        cpu_.cop0[13] = uint32_t(i);
        blank();
    }
    struct Case {
        uint32_t limit;
        const char* expect; // (count, first frame, last frame, last cause)
    };
    // A limit above the 100 captured frames gives them all, 10 gives the newest ten in ascending
    // order, and 0 still gives a valid, empty array. Frame 100 was captured with cause 99, which
    // is 0x63.
    const Case cases[] = {{3600, "(100, 1, 100, '0x00000063')"},
                          {10, "(10, 91, 100, '0x00000063')"},
                          {0, "(0, None, None, None)"}};
    for (const Case& c : cases) {
        FILE* f = std::fopen("history.json", "w");
        ASSERT_NE(f, nullptr);
        debug_server_freeze_dump_frame_history_json(f, c.limit);
        std::fclose(f);
        EXPECT_EQ(py_json("history.json", "(len(d), d[0]['frame'] if d else None, d[-1]['frame'] "
                                          "if d else None, d[-1]['cause'] if d else None)"),
                  c.expect)
            << c.limit;
    }
    debug_server_freeze_dump_frame_history_json(nullptr, 10); // nothing, no crash
}

TEST_F(FrameCaptureTest, ReadWatchRecordsOnlyItsWindowOnItsFrame) {
    // The window is half open: 0x100 is in, 0x200 is out. Frame 0 is the current frame after the
    // reset, so recording is live at once.
    debug_record_arm(0, 0x100, 0x200);
    for (uint32_t offset : {0xFCu, 0x100u, 0x1FCu, 0x200u})
        debug_server_trace_ram_read_watch(offset, offset * 2, psx_frame_count(),
                                          psx_get_cycle_count());
    const RecordedAccess* rec = nullptr;
    uint32_t count = 0, overflow = 0;
    debug_record_get(&rec, &count, &overflow);
    ASSERT_EQ(count, 2u) << "below the window and at its end are left out";
    EXPECT_EQ(rec[1].addr, 0x1FCu);
    EXPECT_EQ(rec[1].val, 0x3F8u);
    EXPECT_EQ(rec[1].kind, 4);
    // Two records are already held, so the last two of these reads find the buffer full and are
    // counted as overflow.
    for (int i = 0; i < DEBUG_RECORDED_ACCESSES; ++i)
        debug_server_trace_ram_read_watch(0x100, 0, psx_frame_count(), psx_get_cycle_count());
    debug_record_get(&rec, &count, &overflow);
    EXPECT_EQ(count, uint32_t(DEBUG_RECORDED_ACCESSES));
    EXPECT_EQ(overflow, 2u);
    debug_record_arm(5, 0x100, 0x200); // another frame: nothing recorded now
    debug_server_trace_ram_read_watch(0x100, 0, psx_frame_count(), psx_get_cycle_count());
    debug_record_get(&rec, &count, &overflow);
    EXPECT_EQ(count, 0u);
    setenv("PSX_READ_WATCH", "0x10,0x20", 1);
    setenv("PSX_RECORD_FRAME", "0", 1);
    debug_frame_capture_start();
    debug_server_trace_ram_read_watch(0x18, 1, psx_frame_count(), psx_get_cycle_count());
    debug_record_get(&rec, &count, &overflow);
    EXPECT_EQ(count, 1u);
    unsetenv("PSX_READ_WATCH");
    unsetenv("PSX_RECORD_FRAME");
}

TEST_F(FrameCaptureTest, OverridesCountTheirFrames) {
    struct Step {
        int frames;
        uint16_t buttons;
    };
    struct Case {
        const char* name;
        std::vector<Step> route;
        // A held of -1 sets no plain override, and a held_frames of 0 keeps it until cleared. In
        // expect, -1 stands for a frame without an override.
        int held, held_frames;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {"press for two frames", {}, 0xFFFE, 2, {0xFFFE, 0xFFFE, -1, -1}},
        {"held until cleared", {}, 0xFFFD, 0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"route, then the plain override",
         {{3, 0x1}, {3, 0x2}},
         0xFFFB,
         0,
         {0x1, 0x1, 0x1, 0x2, 0x2, 0x2, 0xFFFB, 0xFFFB}},
        {"a step of 0 frames holds", {{1, 0x1}, {0, 0x2}}, -1, 0, {0x1, 0x2, 0x2, 0x2}},
        {"nothing", {}, -1, 0, {-1, -1}},
    };
    for (const Case& c : cases) {
        debug_input_reset();
        for (const Step& s : c.route)
            debug_input_route_append(uint32_t(s.frames), s.buttons);
        if (!c.route.empty()) debug_input_route_start();
        if (c.held >= 0) debug_input_set_buttons(c.held, c.held_frames);
        std::vector<int> got;
        // Asking for the override is what counts a frame. In the third case calls 1 to 3 use up
        // the first step, 4 to 6 the second, and the plain override takes over from the seventh.
        for (size_t i = 0; i < c.expect.size(); ++i)
            got.push_back(debug_server_get_input_override());
        EXPECT_EQ(got, c.expect) << c.name;
    }
    uint8_t sticks[4] = {1, 2, 3, 4};
    debug_input_set_axis(sticks);
    uint32_t out[4];
    ASSERT_EQ(debug_server_get_axis_override(out), 1);
    EXPECT_EQ(out[3], 4u);
    debug_input_clear();
    EXPECT_EQ(debug_server_get_axis_override(out), 0);
}

TEST_F(FrameCaptureTest, PhaseSamplerSlotsHotTablesAndCommands) {
    // Seventeen addresses on the same 16 probes: the last is a drop.
    uint32_t addrs[PHASE_HOT_SLOTS] = {};
    uint64_t counts[PHASE_HOT_SLOTS] = {};
    uint64_t drops = 0;
    for (uint32_t i = 0; i < 17; ++i) {
        // (a / 4) * 2481 mod 4096 is the same for every a that differs by 4 * 4096.
        phot_add_to(addrs, counts, &drops, 0x1000 + i * 4 * 4096 * 1);
    }
    // An address already held is counted in its slot, and address 0 is ignored without being a
    // drop. The 19 calls therefore give 16 + 1 = 17 counted, 1 dropped and 1 ignored.
    phot_add_to(addrs, counts, &drops, 0x1000);
    phot_add_to(addrs, counts, &drops, 0);
    EXPECT_EQ(drops, 1u);
    uint64_t held = 0;
    for (uint64_t c : counts)
        held += c;
    EXPECT_EQ(held, 17u);

    const uint64_t now = 1000;
    phase_sampler_fix_second(now);
    for (int i = 0; i < 30; ++i)
        phase_sampler_sample(now - 1, 3, i < 6, 0, 0x80010000 + uint32_t(i % 3) * 4);
    for (int i = 0; i < 10; ++i)
        phase_sampler_sample(now - 2, 1, 0, 0, 0);
    phase_sampler_sample(now, 1, 0, 0, 0); // the current second is never counted
    // The window of 100 is cut to 62 seconds and takes in seconds 998 and 999: 10 + 30 = 40
    // samples, 6 of them flagged as exceptions, and 6 / 40 = 0.15. The total of 41 includes the
    // sample of the current second.
    serve(handle_phase_profile, R"({"window":100})");
    EXPECT_EQ(py_json("reply.json", "(d['window_s'], d['samples'], d['static_samples'], "
                                    "d['interp_samples'], d['exc_share'], d['samples_total'])"),
              "(62, 40, 30, 10, 0.15, 41)");
    // A window of 0 is raised to one second, which leaves the 30 samples of second 999.
    serve(handle_phase_profile, R"({"window":0})");
    EXPECT_EQ(py_json("reply.json", "(d['window_s'], d['samples'])"), "(1, 30)");
    // Three addresses tie at ten samples, and the result follows table order: by the formula above
    // they start at slots 0, 2481 and 4962 - 4096 = 866, so 0x80010008 comes ahead of 0x80010004.
    serve(handle_phase_hot, R"({"set":"static","top":2})");
    EXPECT_EQ(py_json("reply.json", "(d['set'], d['phase_samples_total'], "
                                    "[(e['addr'], e['samples']) for e in d['top']])"),
              "('static', 30, [('0x80010000', 10), ('0x80010008', 10)])");
    serve(handle_phase_hot, R"({"set":"xyz"})");
    EXPECT_EQ(py_json("reply.json", "(d['set'], d['top'])"), "('native', [])");
    phase_sampler_fix_second(0);
}

} // namespace
