// The dispatch-statistics and function-trace commands, request by request, against golden
// replies over seeded state.
#include "core/session_values.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

namespace {

class DispatchFnCommands : public DebugCommandState {};

TEST_F(DispatchFnCommands, GoldenReplies) {
    psx_dispatch_stats()->static_hits = 12345;
    psx_unknown_dispatch_record(0x80031000, 0, 0x80010008, 1, 2, uint32_t(psx_frame_count()));
    psx_unknown_dispatch_record(0x80031000, 0, 0x80010010, 1, 2, uint32_t(psx_frame_count()));
    psx_unknown_dispatch_record(0xA0000500, 0, 0x80010018, 1, 2, uint32_t(psx_frame_count()));
    expect_golden({
        {R"({"id":7,"cmd":"dispatch_stats"})",
         R"({"id":7,"ok":true,"static_hits":12345,"miss_total":3,"miss_unique":2})"},
        // The dispatch ring records nothing in this build: no address is found in it.
        {R"({"id":7,"cmd":"dispatch_check","addr":"0x80031000"})",
         R"({"id":7,"ok":true,"addr":"0x80031000","found":false,"total":0})"},
        {R"({"id":7,"cmd":"dispatch_check","addr":0})",
         R"({"id":7,"ok":true,"addr":"0x00000000","found":false,"total":0})"},
        // Converted in base 0: quoted digits are decimal here.
        {R"({"id":7,"cmd":"dispatch_check","addr":"100"})",
         R"({"id":7,"ok":true,"addr":"0x00000064","found":false,"total":0})"},
        {R"({"id":7,"cmd":"dispatch_tail","count":9})",
         R"({"id":7,"ok":true,"total":0,"count":0,"addrs":[]})"},
        {R"({"id":7,"cmd":"card_mgr_trace","count":5,"newest":1})",
         R"({"id":7,"ok":true,"total":0,"oldest":0,"entries":[]})"},
        {R"({"id":7,"cmd":"card_mgr_clear"})", R"({"id":7,"ok":true})"},
        // An address key: quoted digits read as hexadecimal, a bare number as its value.
        {R"({"id":7,"cmd":"fn_filter","lo":"100"})",
         R"({"id":7,"ok":true,"lo":"0x00000100","hi":"0xFFFFFFFF","active":1})"},
        {R"({"id":7,"cmd":"fn_filter","lo":100})",
         R"({"id":7,"ok":true,"lo":"0x00000064","hi":"0xFFFFFFFF","active":1})"},
        // Only hi: lo stays.
        {R"({"id":7,"cmd":"fn_filter","hi":"0x80020000"})",
         R"({"id":7,"ok":true,"lo":"0x00000064","hi":"0x80020000","active":1})"},
        {R"({"id":7,"cmd":"fn_disable"})", R"({"id":7,"ok":true,"active":0})"},
        {R"({"id":7,"cmd":"fn_stats"})",
         R"({"id":7,"ok":true,"entry_total":0,"exit_total":0,"stack_top":0,)"
         R"("unmatched_returns":0,"stack_overflows":0,"tail_calls":0,"entry_capacity":262144,)"
         R"("exit_capacity":262144,"filter_lo":"0x00000064","filter_hi":"0x80020000",)"
         R"("active":0,"direct_seen":0,"direct_no_cpu":0,"direct_filtered":0})"},
        {R"({"id":7,"cmd":"fn_entry_dump","count":0,"seq_lo":"0x05","seq_hi":77})",
         R"({"id":7,"ok":true,"total":0,"oldest":0,"seq_lo":5,"seq_hi":0,"entries":[],)"
         R"("emitted":0})"},
        {R"({"id":7,"cmd":"fn_exit_dump","count":5000})",
         R"({"id":7,"ok":true,"total":0,"oldest":0,"seq_lo":0,"seq_hi":0,"entries":[],)"
         R"("emitted":0})"},
        {R"({"id":7,"cmd":"fn_entry_tail","count":100000})",
         R"({"id":7,"ok":true,"total":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"fn_clear"})", R"({"id":7,"ok":true})"},
    });
}

// Before the server's start made the rings, the dumps say so instead of answering empty.
TEST_F(DispatchFnCommands, DumpsWithoutTheirRings) {
    debug_trace_rings_release();
    expect_golden({
        {R"({"id":3,"cmd":"fn_entry_dump"})", R"({"id":3,"ok":false,"error":"not initialized"})"},
        {R"({"id":3,"cmd":"fn_entry_tail"})", R"({"id":3,"ok":false,"error":"not initialized"})"},
        {R"({"id":3,"cmd":"fn_exit_dump"})", R"({"id":3,"ok":false,"error":"not initialized"})"},
        {R"({"id":3,"cmd":"fn_clear"})", R"({"id":3,"ok":true})"},
    });
}

} // namespace
