// Watchpoints, the write-trace range table, the write-trace and call-focus rings and the CD-ROM
// sector-timing reader, against golden replies over seeded state.
#include "core/memory.h"
#include "media/cdrom_diagnostics.h"
#include "media/cdrom_internal.h"
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Sends JSON command lines to the server's dispatcher and compares the replies with exact text, or
// with values that Python reads out of them. The cases of one list share state and run in order,
// so a reply often depends on the requests above it, and moving or adding a case can change later
// slots and counts. The fixture supplies the starting state, including 22 write-trace ranges and
// the trace rings.
class WriteTraceCommands : public DebugCommandState {};

TEST_F(WriteTraceCommands, WatchpointsFillRefuseAndReuseTheLowestFreeSlot) {
    // Written before the watchpoint at this address is armed, so that the slot has a known byte to
    // capture; the last check of the test reads it back.
    psx_write_byte(0x80010003, 0x5A);
    std::vector<GoldenCase> cases = {
        {R"({"id":7,"cmd":"watch"})", R"({"id":7,"ok":false,"error":"missing addr"})"},
        {R"({"id":7,"cmd":"unwatch"})", R"({"id":7,"ok":false,"error":"missing addr"})"},
        // A bare decimal number is that value; quoted digits spell hexadecimal.
        {R"({"id":7,"cmd":"watch","addr":65536})",
         R"({"id":7,"ok":true,"slot":0,"addr":"0x00010000"})"},
        {R"({"id":7,"cmd":"watch","addr":"65536"})",
         R"({"id":7,"ok":true,"slot":1,"addr":"0x00065536"})"},
        {R"({"id":7,"cmd":"watch","addr":"0x80010003"})",
         R"({"id":7,"ok":true,"slot":2,"addr":"0x80010003"})"},
    };
    char request[96], reply[96];
    std::vector<std::string> owned;
    // Fills the five slots left after the three above, giving each its own address: slot 3 watches
    // 0x80010030, slot 4 watches 0x80010040 and slot 7 watches 0x80010070. The table of eight is
    // then full.
    for (int slot = 3; slot < 8; ++slot) {
        std::snprintf(request, sizeof request, R"({"id":7,"cmd":"watch","addr":"0x8001%04X"})",
                      slot * 16);
        std::snprintf(reply, sizeof reply, R"({"id":7,"ok":true,"slot":%d,"addr":"0x8001%04X"})",
                      slot, slot * 16);
        owned.push_back(request);
        owned.push_back(reply);
    }
    // The pointers are taken in a second pass, once owned has stopped growing. Taking them in the
    // loop above would risk leaving them dangling when push_back moves the strings to new storage.
    for (size_t i = 0; i < owned.size(); i += 2)
        cases.push_back({owned[i].c_str(), owned[i + 1].c_str()});
    // With all eight slots taken, a new watch is refused. Removing 65536 (0x00010000) frees slot 0
    // and removing 0x80010040 frees slot 4, so the next two watches land in 0 and then 4. Slot 2
    // already watches the same address, which does not stop either of them.
    const std::vector<GoldenCase> rest = {
        {R"({"id":7,"cmd":"watch","addr":"0x80020000"})",
         R"x({"id":7,"ok":false,"error":"all watchpoint slots full (max 8)"})x"},
        {R"({"id":7,"cmd":"unwatch","addr":"0x80020000"})",
         R"({"id":7,"ok":false,"error":"watchpoint not found"})"},
        {R"({"id":7,"cmd":"unwatch","addr":65536})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"unwatch","addr":"0x80010040"})", R"({"id":7,"ok":true})"},
        // The lowest free slot is taken again; two slots may watch one address.
        {R"({"id":7,"cmd":"watch","addr":"0x80010003"})",
         R"({"id":7,"ok":true,"slot":0,"addr":"0x80010003"})"},
        {R"({"id":7,"cmd":"watch","addr":"0x80010003"})",
         R"({"id":7,"ok":true,"slot":4,"addr":"0x80010003"})"},
        {R"({"id":7,"cmd":"unwatch","addr":"0x80010003"})", R"({"id":7,"ok":true})"},
    };
    cases.insert(cases.end(), rest.begin(), rest.end());
    expect_golden(cases);
    // Slots 0, 2 and 4 all watch 0x80010003 by now. One unwatch clears only the first match, slot
    // 0, so a client has to repeat it once for each slot.
    EXPECT_EQ(s_watchpoints[0].active, 0u) << "the lower of the two went";
    EXPECT_EQ(s_watchpoints[2].active, 1u);
    EXPECT_EQ(s_watchpoints[4].active, 1u);
    EXPECT_EQ(s_watchpoints[2].value, 0x5A) << "the byte there when armed";
}

// Follows the range table through its edits. wtrace_range replaces the whole table, and with lo
// equal to hi it leaves it empty: the 22 starting ranges become 0. wtrace_arm and wtrace_add
// append and answer with the slot taken. Addresses lose their segment bits, so 0x80010000 and
// 0xA0010100 are stored as 0x00010000 and 0x00010100. Disarming slot 0 moves the later ranges down
// by one, so slot numbers a client has kept go stale.
TEST_F(WriteTraceCommands, RangeTableGoldenReplies) {
    expect_golden({
        {R"({"id":7,"cmd":"wtrace_stats"})",
         R"({"id":7,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,)"
         R"("ranges":22})"},
        {R"({"id":7,"cmd":"wtrace_range","lo":"0x80010000"})",
         R"({"id":7,"ok":false,"error":"missing hi"})"},
        {R"({"id":7,"cmd":"wtrace_range","hi":"0x80010000"})",
         R"({"id":7,"ok":false,"error":"missing lo"})"},
        {R"({"id":7,"cmd":"wtrace_range","lo":"0x80010000","hi":"0x80010000"})",
         R"({"id":7,"ok":true,"lo":"0x00010000","hi":"0x00010000"})"},
        {R"({"id":7,"cmd":"wtrace_ranges"})", R"({"id":7,"ok":true,"count":0,"ranges":[]})"},
        {R"({"id":7,"cmd":"wtrace_range","lo":"0x80010000","hi":"0xA0010100"})",
         R"({"id":7,"ok":true,"lo":"0x00010000","hi":"0x00010100"})"},
        // Stored as given, even backwards or empty.
        {R"({"id":7,"cmd":"wtrace_arm","lo":"0x80020000","hi":"0x80010000"})",
         R"({"id":7,"ok":true,"slot":1,"lo":"0x00020000","hi":"0x00010000"})"},
        {R"({"id":7,"cmd":"wtrace_add","lo":"0x1F800000","hi":"0x1F800000"})",
         R"({"id":7,"ok":true,"slot":2,"lo":"0x1F800000","hi":"0x1F800000"})"},
        {R"({"id":7,"cmd":"wtrace_ranges"})",
         R"({"id":7,"ok":true,"count":3,"ranges":[{"slot":0,"lo":"0x00010000","hi":"0x00010100"},)"
         R"({"slot":1,"lo":"0x00020000","hi":"0x00010000"},)"
         R"({"slot":2,"lo":"0x1F800000","hi":"0x1F800000"}]})"},
        {R"({"id":7,"cmd":"wtrace_disarm","slot":3})",
         R"({"id":7,"ok":false,"error":"invalid slot"})"},
        {R"({"id":7,"cmd":"wtrace_disarm","slot":-1})",
         R"({"id":7,"ok":false,"error":"invalid slot"})"},
        {R"({"id":7,"cmd":"wtrace_del"})", R"({"id":7,"ok":false,"error":"invalid slot"})"},
        {R"({"id":7,"cmd":"wtrace_disarm","slot":0})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"wtrace_ranges"})",
         R"({"id":7,"ok":true,"count":2,"ranges":[{"slot":0,"lo":"0x00020000","hi":"0x00010000"},)"
         R"({"slot":1,"lo":"0x1F800000","hi":"0x1F800000"}]})"},
        {R"({"id":7,"cmd":"wtrace_disarm_all"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"wtrace_stats"})",
         R"({"id":7,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,)"
         R"("ranges":0})"},
    });
}

TEST_F(WriteTraceCommands, SixtyFourRangesInOneLineAndTheNextRefused) {
    // Reads the starting table through the command itself, since the loop below relies on exactly
    // 22 ranges being there.
    std::ofstream("start.json") << serve_request(R"({"id":1,"cmd":"wtrace_ranges"})");
    // The commas are not inside parentheses, so Python prints the values separated by spaces and
    // not as a tuple; the expected text follows that form.
    EXPECT_EQ(py_json("start.json", "d['count'], d['ranges'][0], d['ranges'][21]['lo']"),
              "22 {'slot': 0, 'lo': '0x00079EB0', 'hi': '0x00079EC0'} 0x00007260");
    // Adds 42 ranges to the 22, which makes 64. They are all alike, as the table accepts
    // duplicates, so the refusal that follows can only come from the limit.
    for (int i = 22; i < 64; ++i)
        serve_request(R"({"id":1,"cmd":"wtrace_arm","lo":"0x100","hi":"0x200"})");
    expect_golden({
        {R"({"id":7,"cmd":"wtrace_arm","lo":"0x100","hi":"0x200"})",
         R"x({"id":7,"ok":false,"error":"all write-trace ranges in use (max 64)"})x"},
    });
    // The longest list the table can give must still be one line, as a client reading line by line
    // would otherwise get a broken piece of JSON. The only newline is the last byte.
    const std::string raw = serve_request_raw(R"({"id":1,"cmd":"wtrace_ranges"})");
    EXPECT_EQ(raw.find('\n'), raw.size() - 1) << "one line";
    std::ofstream("all.json") << raw;
    EXPECT_EQ(py_json("all.json", "d['count'], len(d['ranges']), d['ranges'][63]"),
              "64 64 {'slot': 63, 'lo': '0x00000100', 'hi': '0x00000200'}");
}

// Runs the dump, stats and reset commands of each ring while the rings exist but are empty.
// Filters, a count of 0 and a count of 99999 are all accepted and give an empty list. The boot
// trace differs from the others: its dump reports "stored" rather than "available", and its stats
// say whether it is full.
TEST_F(WriteTraceCommands, RingsGoldenReplies) {
    const char* filters =
        R"("addr_lo":"0x80010000","addr_hi":"0x80020000","frame_lo":3,"frame_hi":9,"newest":1)";
    // Kept in a named string because the cases point into it; it is sent before and after the
    // resets and must get the same reply.
    const std::string dump = std::string(R"({"id":7,"cmd":"wtrace_dump",)") + filters + "}";
    expect_golden({
        {dump.c_str(), R"({"id":7,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"wtrace_reset"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"wtrace_clear"})", R"({"id":7,"ok":true})"},
        {dump.c_str(), R"({"id":7,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"wtrace_boot_dump","count":99999})",
         R"({"id":7,"ok":true,"total":0,"stored":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"wtrace_boot_summary","max_addrs":4})",
         R"({"id":7,"ok":true,"total":0,"stored":0,"distinct":0,"overflow":false,"entries":[]})"},
        {R"({"id":7,"cmd":"wtrace_boot_stats"})",
         R"({"id":7,"ok":true,"total":0,"stored":0,"capacity":262144,"newest_seq":0,)"
         R"("ranges":1,"full":false})"},
        {R"({"id":7,"cmd":"wtrace_boot_reset"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"wtrace_all_dump","count":0})",
         R"({"id":7,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"wtrace_all_stats"})",
         R"({"id":7,"ok":true,"total":0,"capacity":4194304,"oldest_seq":0,"newest_seq":0})"},
        {R"({"id":7,"cmd":"wtrace_all_reset"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"wtrace_trans_dump","seq_lo":"0x10"})",
         R"({"id":7,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"wtrace_trans_stats"})",
         R"({"id":7,"ok":true,"total":0,"capacity":1048576,"oldest_seq":0,"newest_seq":0,)"
         R"("ranges":1})"},
        {R"({"id":7,"cmd":"wtrace_trans_reset"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"call_focus_dump","func":"0x80030000","frame_lo":"5","count":600})",
         R"({"id":7,"ok":true,"total":0,"available":0,"oldest":0,"seq_lo":0,"seq_hi":0,)"
         R"("entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"call_focus_stats"})",
         R"({"id":7,"ok":true,"total":0,"capacity":1048576,"oldest_seq":0,"newest_seq":0})"},
        {R"({"id":7,"cmd":"call_focus_reset"})", R"({"id":7,"ok":true})"},
    });
}

TEST_F(WriteTraceCommands, DumpsBeforeTheRingsExist) {
    // Takes away the rings that the fixture provided, so the commands below run with no storage
    // behind them.
    debug_trace_rings_release();
    // A dump without its ring is an error that names the ring, so a client can tell it from an
    // empty trace. The two resets still answer ok, since there is nothing left to clear.
    expect_golden({
        {R"({"id":2,"cmd":"wtrace_dump"})",
         R"({"id":2,"ok":false,"error":"trace not initialized"})"},
        {R"({"id":2,"cmd":"wtrace_boot_dump"})",
         R"({"id":2,"ok":false,"error":"boot trace not initialized"})"},
        {R"({"id":2,"cmd":"wtrace_boot_summary"})",
         R"({"id":2,"ok":false,"error":"boot trace not initialized"})"},
        {R"({"id":2,"cmd":"wtrace_all_dump"})",
         R"({"id":2,"ok":false,"error":"wtrace_all not initialized"})"},
        {R"({"id":2,"cmd":"wtrace_trans_dump"})",
         R"({"id":2,"ok":false,"error":"wtrace_trans not initialized"})"},
        {R"({"id":2,"cmd":"call_focus_dump"})",
         R"({"id":2,"ok":false,"error":"call_focus not initialized"})"},
        {R"({"id":2,"cmd":"wtrace_reset"})", R"({"id":2,"ok":true})"},
        {R"({"id":2,"cmd":"call_focus_reset"})", R"({"id":2,"ok":true})"},
    });
}

TEST_F(WriteTraceCommands, SectorTimingDumpFiltersByLba) {
    // The total is process-wide and may already count sectors from earlier tests, so the final
    // check is made relative to it.
    const uint64_t base = cdrom_timing_total();
    for (int32_t lba : {100, 150, 200}) {
        const uint64_t seq = cdrom::timing_open(5000, lba);
        // The flags differ by sector so that the first entry of a reply can be recognised: 0x21 on
        // sector 150 reads back as (1, 0, 0, 0, 0, 1), and 0x02 on the others as (0, 1, 0, 0, 0,
        // 0).
        cdrom::timing_mark(seq, uint8_t(lba == 150 ? 0x21 : 0x02)); // data+intc_seen / dma
    }
    struct Case {
        const char* request;
        const char* expect; // lbas, flags of the first entry
    };
    // Both bounds are optional, and lba_hi is inclusive: 150 keeps sector 150. A lower bound of
    // 120 drops only sector 100. Bounds the wrong way round, 100 to 50, match nothing and give an
    // empty list, not an error.
    const Case cases[] = {
        {R"({"id":7,"cmd":"cdrom_timing_dump","tail":3})", "[100, 150, 200] (0, 1, 0, 0, 0, 0)"},
        {R"({"id":7,"cmd":"cdrom_timing_dump","tail":3,"lba_lo":120})",
         "[150, 200] (1, 0, 0, 0, 0, 1)"},
        {R"({"id":7,"cmd":"cdrom_timing_dump","tail":3,"lba_hi":150})",
         "[100, 150] (0, 1, 0, 0, 0, 0)"},
        {R"({"id":7,"cmd":"cdrom_timing_dump","tail":1})", "[200] (0, 1, 0, 0, 0, 0)"},
        {R"({"id":7,"cmd":"cdrom_timing_dump","tail":3,"lba_lo":100,"lba_hi":50})", "[] None"},
    };
    for (const Case& c : cases) {
        const std::string raw = serve_request_raw(c.request);
        // Must stop the test on failure: with fewer than 4 bytes the subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(raw.size(), 4u);
        EXPECT_EQ(raw.substr(raw.size() - 4), "]}\n\n") << "ends with an empty line";
        std::ofstream("timing.json") << raw;
        // The condition covers just the tuple, so an empty list prints as "[] None" instead of
        // failing on entry 0.
        EXPECT_EQ(py_json("timing.json",
                          "[e['lba'] for e in d['entries']], tuple(d['entries'][0][k] for k in "
                          "('data','dma','pended','lost','irq_armed','intc_seen')) if "
                          "d['entries'] else None"),
                  c.expect)
            << c.request;
        // The total counts the sectors recorded, not those returned, so it is base + 3 in every
        // case, even when the bounds match nothing.
        EXPECT_EQ(py_json("timing.json", "d['id'], d['ok'], d['total']"),
                  "7 True " + std::to_string(base + 3));
    }
}

} // namespace
