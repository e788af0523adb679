// Input injection, savestate requests, turbo, the dirty break and the removed run-control
// commands against golden replies over seeded state; the input the getter hands the pad is
// checked call by call.
#include "debug/diag_hooks.h"
#include "debug/input_overrides.h"
#include "input/sio.h"
#include "state/savestate_slots.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives debug commands as JSON requests and compares each reply with its expected text, then
// confirms the effect by calling the same hooks the emulator uses. The fixture puts input
// overrides, savestate requests and both pads into a known state before and after a test, since
// that state is shared by the process. Requests in a table run in order and later rows depend on
// earlier ones: a word set by one request is what the next status reply shows. Timed input is
// spent by reading it, so getter_calls stands for frames passing and must be called exactly as
// often as the test means.
class RunControlCommands : public DebugCommandState {
  protected:
    // The base set-up runs first and the resets follow, so the pad settings below are applied to a
    // freshly initialised port.
    void SetUp() override {
        DebugCommandState::SetUp();
        debug_input_reset();
        savestate_reset();
        sio_init();
        sio_set_pad_connected(0, true);
        sio_set_pad_connected(1, false);
        // Slot 1 is disconnected yet analog with four different stick values, so pad_status shows
        // that it reports a pad's settings regardless of connection, and a swapped axis would be
        // noticed.
        sio_set_pad_analog(1, true, 1, 2, 3, 4);
    }
    // Tear-down undoes the fixture's own state before the base's, the reverse of set-up.
    void TearDown() override {
        sio_init();
        debug_input_reset();
        savestate_reset();
        DebugCommandState::TearDown();
    }
    // One getter call counts as one frame: it returns the word in force and uses up a frame of a
    // timed press or route. A result of -1 means that no override applies.
    static std::vector<int> getter_calls(int n) {
        std::vector<int> words;
        for (int i = 0; i < n; ++i)
            words.push_back(debug_server_get_input_override());
        return words;
    }
};

// The id 4 is echoed from the request, so requests compared with this text must carry the same id.
const char* const kOk = R"({"id":4,"ok":true})";

// The text is pasted in without JSON escaping, so it must hold no quote or backslash.
std::string run_control_error(const char* text) {
    return std::string(R"({"id":4,"ok":false,"error":")") + text + "\"}";
}

// The table ends with a held word and no stick override, which is the state the getter calls after
// it start from.
TEST_F(RunControlCommands, HeldAndTimedInputGoldenReplies) {
    const std::string missing = run_control_error("missing buttons");
    // set_input takes bare hex "FFFE", while press refuses it and takes a number or a 0x string. A
    // negative number counts as missing. An lx of 300 is clamped to 255 and the axes not named
    // stay at the centre, 128. In pad_status the override 65534 is 0xFFFE, and override_frames 0
    // marks it as held. Turbo answers 0 or 1, so 5 comes back as 1. The error strings built inside
    // the table live until the whole call ends.
    expect_golden({
        {R"({"id":4,"cmd":"set_input","buttons":"FFFE"})", kOk},
        {R"({"id":4,"cmd":"press","buttons":"FFFE"})", missing.c_str()},
        {R"({"id":4,"cmd":"press"})", missing.c_str()},
        {R"({"id":4,"cmd":"press","buttons":-3})", missing.c_str()},
        {R"({"id":4,"cmd":"set_input"})", missing.c_str()},
        {R"({"id":4,"cmd":"set_input","buttons":"FFFE","lx":300})", kOk},
        {R"({"id":4,"cmd":"pad_status"})",
         R"({"id":4,"ok":true,"pad":"0xFFFF","slot0":{"buttons":"0xFFFF","connected":true,)"
         R"("analog":false,"sticks":[128,128,128,128]},"slot1":{"buttons":"0xFFFF",)"
         R"("connected":false,"analog":true,"sticks":[1,2,3,4]},"override":65534,)"
         R"("override_frames":0,"override_axes":[255,128,128,128],"override_axes_valid":true})"},
        {R"({"id":4,"cmd":"set_input","buttons":"FFFE"})", kOk},
        {R"({"id":4,"cmd":"turbo","enabled":5})", R"({"id":4,"ok":true,"enabled":1})"},
        {R"({"id":4,"cmd":"turbo","enabled":-1,"on":0})", R"({"id":4,"ok":true,"enabled":0})"},
        {R"({"id":4,"cmd":"turbo"})", run_control_error("missing enabled").c_str()},
        {R"({"id":4,"cmd":"turbo_state"})", R"({"id":4,"ok":true,"enabled":0})"},
    });
    // The null argument asks just whether a stick override is in force. The earlier lx of 300
    // would still be if the last set_input had not replaced it.
    EXPECT_EQ(debug_server_get_axis_override(nullptr), 0)
        << "a request without stick keys recentres them";
    EXPECT_EQ(getter_calls(3), (std::vector<int>{0xFFFE, 0xFFFE, 0xFFFE})) << "held until cleared";
    // The press replaces the held word instead of covering it for a while: after two frames the
    // getter gives -1, not the held 0xFFFE again.
    serve_request(R"({"id":4,"cmd":"press","buttons":65534})");
    EXPECT_EQ(getter_calls(3), (std::vector<int>{0xFFFE, 0xFFFE, -1})) << "two frames by default";
    serve_request(R"({"id":4,"cmd":"press","buttons":"0xBFFF","frames":3})");
    EXPECT_EQ(getter_calls(4), (std::vector<int>{0xBFFF, 0xBFFF, 0xBFFF, -1}));
    // A count of 0 is not an empty press. Four calls, more than either timed press lasted, still
    // return the word.
    serve_request(R"({"id":4,"cmd":"press","buttons":1,"frames":0})");
    EXPECT_EQ(getter_calls(4), (std::vector<int>{1, 1, 1, 1})) << "0 frames holds";
    EXPECT_EQ(serve_request(R"({"id":4,"cmd":"clear_input"})"), kOk);
    EXPECT_EQ(getter_calls(1), (std::vector<int>{-1}));
}

// Appends steps, starts the route and reads it back frame by frame; the status replies in between
// show how index and remaining move.
TEST_F(RunControlCommands, InputRouteGoldenRepliesAndPlayback) {
    // Each route reply ends in an empty line after the object.
    EXPECT_EQ(
        serve_request_raw(R"({"id":4,"cmd":"input_route_status"})"),
        "{\"id\":4,\"ok\":true,\"active\":false,\"steps\":0,\"index\":0,\"remaining\":0}\n\n");
    // Frames are checked before buttons: the row with 0 frames and 70000 buttons gets the frames
    // error. 65536 is one past the largest 16-bit word, and absent buttons get the same error. The
    // set_input row comes just before the start so that there is a held word and a stick override
    // for the start to drop. While the route is active, appending is refused, and remaining 2 is
    // the frame count of step 0.
    expect_golden({
        {R"({"id":4,"cmd":"input_route_start"})",
         run_control_error("input route is empty").c_str()},
        {R"({"id":4,"cmd":"input_route_append","frames":0,"buttons":70000})",
         run_control_error("frames must be positive").c_str()},
        {R"({"id":4,"cmd":"input_route_append","frames":2,"buttons":65536})",
         run_control_error("buttons must be a 16-bit pad word").c_str()},
        {R"({"id":4,"cmd":"input_route_append","frames":2})",
         run_control_error("buttons must be a 16-bit pad word").c_str()},
        {R"({"id":4,"cmd":"input_route_append","frames":2,"buttons":65534})",
         R"({"id":4,"ok":true,"steps":1})"},
        {R"({"id":4,"cmd":"input_route_append","frames":1,"buttons":"0xFFFD"})",
         R"({"id":4,"ok":true,"steps":2})"},
        {R"({"id":4,"cmd":"set_input","buttons":"1","lx":3})", kOk},
        {R"({"id":4,"cmd":"input_route_start"})",
         R"({"id":4,"ok":true,"steps":2,"start_frame":0})"},
        {R"({"id":4,"cmd":"input_route_append","frames":1,"buttons":1})",
         run_control_error("input route is active").c_str()},
        {R"({"id":4,"cmd":"input_route_status"})",
         R"({"id":4,"ok":true,"active":true,"steps":2,"index":0,"remaining":2})"},
    });
    EXPECT_EQ(debug_server_get_axis_override(nullptr), 0) << "the start drops the stick override";
    // Step 0 gives 0xFFFE for two frames and step 1 gives 0xFFFD for one, so the fourth call finds
    // the route over.
    EXPECT_EQ(getter_calls(4), (std::vector<int>{0xFFFE, 0xFFFE, 0xFFFD, -1}))
        << "the held word is gone once the route ends";
    // An index equal to steps, here 2 of 2, marks a route that ran to its end.
    EXPECT_EQ(serve_request(R"({"id":4,"cmd":"input_route_status"})"),
              R"({"id":4,"ok":true,"active":false,"steps":2,"index":2,"remaining":0})");
    // A finished route keeps its steps and plays again; stop keeps index and steps.
    serve_request(R"({"id":4,"cmd":"input_route_start"})");
    // One frame is spent so that step 0 is stopped halfway, with one of its two frames left. The
    // status after the stop then shows remaining cleared to 0 while index stays 0.
    getter_calls(1);
    EXPECT_EQ(serve_request(R"({"id":4,"cmd":"input_route_stop"})"), kOk);
    EXPECT_EQ(serve_request(R"({"id":4,"cmd":"input_route_status"})"),
              R"({"id":4,"ok":true,"active":false,"steps":2,"index":0,"remaining":0})");
    // The two steps still stored would use up room, and the last two appends of the loop below
    // would fail.
    EXPECT_EQ(serve_request(R"({"id":4,"cmd":"input_route_clear"})"), kOk);
    for (int i = 0; i < DEBUG_INPUT_ROUTE_STEPS; ++i)
        ASSERT_TRUE(debug_input_route_append(1, 0xFFFF));
    // The frames and buttons are valid here, so the full route is the sole reason for the refusal.
    EXPECT_EQ(serve_request(R"({"id":4,"cmd":"input_route_append","frames":1,"buttons":1})"),
              run_control_error("input route is full"));
}

TEST_F(RunControlCommands, SavestateTurboBreakAndRemovedCommandsGoldenReplies) {
    const std::string refused =
        run_control_error("savestate request refused (LLE run cannot load states; "
                          "check slot / configuration / netplay host)");
    // A negative slot counts as missing, and slot is checked before op. The op must match exactly:
    // neither "Save" nor "saves" passes. After the refusal of slot 12 the status still shows
    // generation 0 and last_slot -1, so a refused request leaves no trace. For the dirty break,
    // equal lo and hi make an empty range and are refused; the last row arms the range that the
    // direct call below hits.
    expect_golden({
        {R"({"id":4,"cmd":"savestate"})", run_control_error("missing slot").c_str()},
        {R"({"id":4,"cmd":"savestate","slot":-1,"op":"save"})",
         run_control_error("missing slot").c_str()},
        {R"({"id":4,"cmd":"savestate","slot":1})", run_control_error("missing op").c_str()},
        {R"({"id":4,"cmd":"savestate","slot":1,"op":"Save"})",
         run_control_error("op must be save|load").c_str()},
        {R"({"id":4,"cmd":"savestate","slot":1,"op":"saves"})",
         run_control_error("op must be save|load").c_str()},
        {R"({"id":4,"cmd":"savestate","slot":12,"op":"save"})", refused.c_str()},
        {R"({"id":4,"cmd":"savestate_status"})",
         R"({"id":4,"ok":true,"generation":0,"pending":0,"last_ok":0,"last_op":"save",)"
         R"("last_slot":-1})"},
        {R"({"id":4,"cmd":"pause"})",
         run_control_error("pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
                           "gpu_frame_dump, etc.) instead of synthesizing a snapshot")
             .c_str()},
        {R"({"id":4,"cmd":"continue"})",
         run_control_error("continue is removed (pause is removed; nothing to resume)").c_str()},
        {R"({"id":4,"cmd":"step"})",
         run_control_error(
             "step is removed; query a ring buffer over the window of interest instead of "
             "advancing N frames synchronously")
             .c_str()},
        {R"({"id":4,"cmd":"run_to_frame"})",
         run_control_error(
             "run_to_frame is removed; use frame_range / read_frame_ram against the live "
             "frame ring buffer instead")
             .c_str()},
        {R"({"id":4,"cmd":"dirty_break_range","hi":"0x80020000"})",
         run_control_error("missing lo").c_str()},
        {R"({"id":4,"cmd":"dirty_break_range","lo":"0x80010000"})",
         run_control_error("missing hi").c_str()},
        {R"({"id":4,"cmd":"dirty_break_range","lo":"0x80010000","hi":"0x80010000"})",
         run_control_error("invalid range").c_str()},
        {R"({"id":4,"cmd":"dirty_break_range","lo":"0x80010000","hi":"0x80020000"})",
         R"({"id":4,"ok":true,"active":true,"lo":"0x80010000","hi":"0x80020000"})"},
    });
    // All registers start at zero, so a0 to a3 read as 0 in the reply; register 31 is the return
    // address and 29 the stack pointer by MIPS convention.
    CPUState cpu{};
    cpu.gpr[31] = 0x80012345;
    cpu.gpr[29] = 0x801FFF00;
    // 0x80015000 lies between the armed bounds, so the call reports a hit. The hit also disarms
    // the range, which is why the next state reply has active false.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80015000, &cpu), 1);
    const char* latched =
        R"("hits":1,"target":"0x80015000","ra":"0x80012345","a0":"0x00000000","a1":)"
        R"("0x00000000","a2":"0x00000000","a3":"0x00000000","sp":"0x801FFF00","frame":0,)"
        R"("paused":false})";
    // Clearing keeps the latched registers and the range. Arming a new range zeroes the target and
    // registers but not the hit count, which stays 1.
    expect_golden({
        {R"({"id":4,"cmd":"dirty_break_state"})",
         (std::string(R"({"id":4,"ok":true,"active":false,"lo":"0x80010000","hi":"0x80020000",)") +
          latched)
             .c_str()},
        {R"({"id":4,"cmd":"dirty_break_clear"})", kOk},
        {R"({"id":4,"cmd":"dirty_break_state"})",
         (std::string(R"({"id":4,"ok":true,"active":false,"lo":"0x80010000","hi":"0x80020000",)") +
          latched)
             .c_str()},
        {R"({"id":4,"cmd":"dirty_break_range","lo":"0x80030000","hi":"0x80040000"})",
         R"({"id":4,"ok":true,"active":true,"lo":"0x80030000","hi":"0x80040000"})"},
        {R"({"id":4,"cmd":"dirty_break_state"})",
         R"({"id":4,"ok":true,"active":true,"lo":"0x80030000","hi":"0x80040000","hits":1,)"
         R"("target":"0x00000000","ra":"0x00000000","a0":"0x00000000","a1":"0x00000000",)"
         R"("a2":"0x00000000","a3":"0x00000000","sp":"0x00000000","frame":0,"paused":false})"},
    });
}

} // namespace
