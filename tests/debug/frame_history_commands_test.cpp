// The frame-history commands against golden replies over a history filled by the per-frame
// capture, with records seeded where a case needs a value the capture never writes.
#include "core/session_values.h"
#include "debug/debug_cpu.h"
#include "debug/frame_capture.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sends JSON requests to the history commands and compares the replies with golden text. The
// history is filled by blanks(), which counts and captures frames from the fixture's cpu_ and the
// global ram, with the display ring switched off. A frame's record carries its own copy of the
// snapshot regions, so these have to be set before the blanks. Values the capture would not
// produce are written into the ring after it.
class FrameHistoryCommands : public DebugCommandState {
  protected:
    void SetUp() override {
        DebugCommandState::SetUp();
        setenv("PSX_DISPLAY_RING", "0", 1);
        debug_frame_capture_start();
        debug_frame_capture_reset();
        cpu_ = CPUState{};
        debug_server_set_cpu(&cpu_);
    }
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        debug_frame_capture_reset();
        unsetenv("PSX_DISPLAY_RING");
        DebugCommandState::TearDown();
    }
    // Frames 1..n as the frontend's vertical blank captures them.
    static void blanks(int n) {
        for (int i = 0; i < n; ++i) {
            psx_frame_count_advance();
            debug_server_record_frame();
        }
    }
    CPUState cpu_;
};

// Returned by value, and the callers pass on c_str() of the temporary. That pointer lives until
// the end of the full expression, so it is good for the whole expect_golden() call but would
// dangle if the table were first stored in a named variable.
std::string error(const char* text) {
    return std::string(R"({"id":5,"ok":false,"error":")") + text + "\"}";
}

TEST_F(FrameHistoryCommands, EmptyRingAndErrorsGoldenReplies) {
    // From 10 to 210 is 201 frames, one over the limit, while an end before the start gives an
    // empty list and no error. Inside a list a frame without a record keeps its place, as null in
    // the time series and as available false in the range. A missing slot gets the same error as
    // slot 4.
    expect_golden({
        {R"({"id":5,"cmd":"history"})", R"({"id":5,"ok":true,"count":0,"oldest":0,"newest":0})"},
        {R"({"id":5,"cmd":"get_frame"})", error("missing frame").c_str()},
        {R"({"id":5,"cmd":"get_frame","frame":0})", error("frame not in buffer").c_str()},
        {R"({"id":5,"cmd":"frame_range","end":3})", error("missing start/end").c_str()},
        {R"({"id":5,"cmd":"frame_range","start":10,"end":210})",
         error("max 200 frames per request").c_str()},
        {R"({"id":5,"cmd":"frame_range","start":5,"end":4})", R"({"id":5,"ok":true,"frames":[]})"},
        {R"({"id":5,"cmd":"frame_timeseries","start":0,"end":1})",
         R"({"id":5,"ok":true,"ts":[null,null]})"},
        {R"({"id":5,"cmd":"frame_range","start":0,"end":0})",
         R"({"id":5,"ok":true,"frames":[{"frame":0,"available":false}]})"},
        {R"({"id":5,"cmd":"first_failure"})",
         R"({"id":5,"ok":true,"frame":-1,"message":"no failures found"})"},
        {R"({"id":5,"cmd":"read_frame_ram","frame":0})", error("missing addr").c_str()},
        {R"({"id":5,"cmd":"set_snapshot","slot":4,"addr":"0x80010000"})",
         error("invalid slot (0-3)").c_str()},
        {R"({"id":5,"cmd":"set_snapshot","addr":"0x80010000"})",
         error("invalid slot (0-3)").c_str()},
        {R"({"id":5,"cmd":"set_snapshot","slot":1})", error("missing addr").c_str()},
        {R"({"id":5,"cmd":"get_snapshots"})",
         R"({"id":5,"ok":true,"snapshots":[{"slot":0,"addr":"0x00000000","active":0},)"
         R"({"slot":1,"addr":"0x00000000","active":0},{"slot":2,"addr":"0x00000000",)"
         R"("active":0},{"slot":3,"addr":"0x00000000","active":0}]})"},
    });
    debug_frame_capture_reset();
    EXPECT_EQ(serve_request(R"({"id":5,"cmd":"read_frame_ram","frame":0,"addr":"0x80000000"})"),
              error("frame not in buffer"));
}

TEST_F(FrameHistoryCommands, RecordedFramesGoldenReplies) {
    ram[0x10000] = 0xDE;
    ram[0x10001] = 0xAD;
    ram[0x1007F] = 0x5A;
    cpu_.gpr[31] = 0x80012344;
    cpu_.cop0[12] = 0x40000401;
    // Slot 2 covers 0x80010000 to 0x8001007F, so the three bytes set above are its first two and
    // its last, and slot 3 begins right behind it. Both must be set before blanks(), because a
    // frame copies the regions active at its capture.
    expect_golden({
        {R"({"id":5,"cmd":"set_snapshot","slot":2,"addr":"0x80010000"})",
         R"({"id":5,"ok":true,"slot":2,"addr":"0x80010000"})"},
        {R"({"id":5,"cmd":"set_snapshot","slot":3,"addr":"0x80010080"})",
         R"({"id":5,"ok":true,"slot":3,"addr":"0x80010080"})"},
    });
    blanks(3);
    // This points into the ring itself, so the record is changed in place. It has to follow
    // blanks(), whose capture would overwrite the values.
    FrameHistoryRecord* two = debug_frame_history_slot(2);
    two->verify_pass = 0; // a failed verification, which the capture never writes
    two->diff_count = 7;
    // The display and serial-port fields as a machine mid-game would leave them.
    FrameHistoryRecord* three = debug_frame_history_slot(3);
    three->disp_x = 0;
    three->disp_y = 256;
    three->disp_w = 320;
    three->disp_h = 240;
    three->disabled = 0;
    three->pad_buttons = 0xBFFF;
    three->sio_stat = 0x0005;
    three->sio_ctrl = 0x1003;
    for (uint64_t f = 1; f <= 2; ++f)
        debug_frame_history_slot(f)->pad_buttons = 0xFFFF;
    std::string gpr;
    for (int r = 0; r < 32; ++r)
        gpr += std::string(r ? "," : "") + (r == 31 ? "\"0x80012344\"" : "\"0x00000000\"");
    // The last piece uses the delimiter x because its text contains a closing parenthesis followed
    // by a quote, after "no tracking", which would end a plain raw string there.
    const std::string frame3 =
        R"({"id":5,"ok":true,"frame":3,"verify_pass":-1,"diff_count":0,"cop0_sr":"0x40000401",)"
        R"("cop0_cause":"0x00000000","cop0_epc":"0x00000000","i_stat":"0x00000000",)"
        R"("i_mask":"0x00000000","display":{"x":0,"y":256,"w":320,"h":240,"disabled":0},)"
        R"("pad_buttons":"0xBFFF","sio_stat":"0x0005","sio_ctrl":"0x1003","dispatch_count":0,)"
        R"x("total_dispatches":3,"last_func":"(no tracking)","gpr":[)x" +
        gpr + "]}";
    // The count of 4 stands for frames 0 to 3. Frame 0 lies in that range but was never captured,
    // hence the mismatch, while frame 4 is past the newest. The search for a failure passes over
    // frame 1, whose -1 is not a failure, and stops at the 0 in frame 2.
    expect_golden({
        {R"({"id":5,"cmd":"history"})", R"({"id":5,"ok":true,"count":4,"oldest":0,"newest":3})"},
        {R"({"id":5,"cmd":"get_frame","frame":3})", frame3.c_str()},
        {R"({"id":5,"cmd":"get_frame","frame":0})", error("frame record mismatch").c_str()},
        {R"({"id":5,"cmd":"get_frame","frame":4})", error("frame not in buffer").c_str()},
        {R"({"id":5,"cmd":"frame_range","start":1,"end":2})",
         R"({"id":5,"ok":true,"frames":[{"frame":1,"verify":-1,"sr":"0x40000401",)"
         R"("i_stat":"0x00000000","pad":"0xFFFF"},{"frame":2,"verify":0,"sr":"0x40000401",)"
         R"("i_stat":"0x00000000","pad":"0xFFFF"}]})"},
        {R"({"id":5,"cmd":"frame_timeseries","start":3,"end":4})",
         R"({"id":5,"ok":true,"ts":[{"f":3,"v":-1,"sr":"0x40000401","ist":"0x00000000",)"
         R"("imk":"0x00000000","pad":"0xBFFF","dc":0},null]})"},
        {R"({"id":5,"cmd":"first_failure"})", R"({"id":5,"ok":true,"frame":2,"diff_count":7})"},
        {R"({"id":5,"cmd":"read_frame_ram","frame":1,"addr":"0x80010000","len":2})",
         R"({"id":5,"ok":true,"frame":1,"addr":"0x80010000","len":2,"hex":"dead"})"},
        {R"({"id":5,"cmd":"read_frame_ram","frame":1,"addr":"0x8001007F"})",
         R"({"id":5,"ok":true,"frame":1,"addr":"0x8001007F","len":1,"hex":"5a"})"},
        // A range crossing the end of slot 2's region is refused although slot 3 follows it.
        {R"({"id":5,"cmd":"read_frame_ram","frame":1,"addr":"0x8001007F","len":2})",
         error("address not in any snapshot region for this frame").c_str()},
        {R"({"id":5,"cmd":"set_snapshot","slot":2,"addr":0})",
         R"({"id":5,"ok":true,"slot":2,"addr":"0x00000000"})"},
        {R"({"id":5,"cmd":"get_snapshots"})",
         R"({"id":5,"ok":true,"snapshots":[{"slot":0,"addr":"0x00000000","active":0},)"
         R"({"slot":1,"addr":"0x00000000","active":0},{"slot":2,"addr":"0x00000000",)"
         R"("active":0},{"slot":3,"addr":"0x80010080","active":1}]})"},
    });
    // A read of 200 bytes is cut to the 128 a snapshot holds.
    const std::string whole =
        serve_request(R"({"id":5,"cmd":"read_frame_ram","frame":1,"addr":"0x80010000","len":200})");
    // Slot 2 was switched off by the address 0 above, yet frame 1 still serves its bytes, since
    // the record holds its own address and copy.
    EXPECT_NE(whole.find(R"("len":128,"hex":"dead)"), std::string::npos) << whole;
    // The 0x5A sits at offset 0x7F = 127, so a reply ending in it stops exactly at the 128th byte.
    EXPECT_NE(whole.find("5a\"}"), std::string::npos) << whole;
    // 200 frames fit one request, 201 do not.
    const std::string wide =
        serve_request(R"({"id":5,"cmd":"frame_timeseries","start":10,"end":210})");
    EXPECT_NE(wide.find("max 200"), std::string::npos);
    // From 10 to 209 is exactly 200 frames. None was captured, as the newest is 3, so the reply
    // lists the full range as unavailable.
    const std::string most = serve_request(R"({"id":5,"cmd":"frame_range","start":10,"end":209})");
    EXPECT_NE(most.find(R"({"id":5,"ok":true,"frames":[{"frame":10,"available":false},)"),
              std::string::npos);
    EXPECT_NE(most.find(R"({"frame":209,"available":false}]})"), std::string::npos);
    EXPECT_EQ(python_reads_all({whole, most}), "1");
}

} // namespace
