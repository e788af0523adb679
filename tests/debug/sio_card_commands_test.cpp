// The serial port, memory-card and card-traffic debug commands over seeded state. The port's
// rings live for the process (nothing empties them), so windows are checked relative to their
// totals, and the empty-ring replies in a fresh copy of the test program.
#include "core/trace_stamp_now.h"
#include "trace/card_data_writes.h"
#include "debug/device_commands.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "input/sio_internal.h"
#include "tests/debug/device_command_golden.h"
#include "tests/support/temp_dir.h"

#include <fstream>

namespace {

// Feeds the serial port's trace, transaction, hand-off and card-write recorders directly, then
// calls the debug handlers and checks their replies. A table row names a handler, a request, a
// Python expression over the decoded reply d, and the expected value; rows with an empty
// expression compare the raw text, line ends included. Rows run in order, so a reset row changes
// what later rows see. Some rings keep entries from earlier tests, so those checks use positions
// relative to the total or look at the newest entries.
class SioCommandsTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        sio_init();
        // A transaction left open would be carried on by the next txn_open_if_closed, mixing old
        // bytes into a new test's entry.
        if (sio_txn_open) txn_close(SIO_TXN_OTHER);
        card_read_summary_reset();
        card_data_writes_reset();
    }
    // The open transaction is closed first because the last fixture test leaves one open on
    // purpose. The card slots are set up again without files before the base class tears down, so
    // that no slot goes on using a file in the test's directory.
    void TearDown() override {
        if (sio_txn_open) txn_close(SIO_TXN_OTHER);
        sio_init();
        card_read_summary_reset();
        card_data_writes_reset();
        MemcardSlotPaths none{};
        memcard_init_slots("", &none);
        TempDirTest::TearDown();
    }
    // A closed card transaction on `slot` sending `n` bytes 0x81, 0x52, 0x00, ...
    static void transaction(int slot, int n, uint8_t reason = SIO_TXN_COMPLETED) {
        // The slot is chosen before the transaction opens, so that the entry is listed under it.
        selected_slot = slot;
        txn_open_if_closed();
        // The bytes sent are the card address, the read command and then zeros; the byte received
        // is the index, which makes it easy to tell apart.
        for (int i = 0; i < n; ++i)
            txn_note_card_byte(i == 0 ? 0x81 : i == 1 ? 0x52 : 0x00, uint8_t(i), false);
        // A reason of 0 skips the close and leaves the transaction live.
        if (reason) txn_close(reason);
    }
};

TEST_F(SioCommandsTest, TraceAndItsWindowOverTheNewestBytes) {
    // The byte sent equals its index, so the last three are 97 to 99, which are 0x61 to 0x63 in
    // the reply.
    for (int i = 0; i < 100; ++i)
        sio_trace_byte(uint8_t(i), 0, 1, false);
    // With null arguments the call serves just to fetch the running total, which includes bytes
    // from earlier tests.
    const uint32_t total = sio_get_trace(nullptr, nullptr);
    // The extra text goes in straight after the number, so it must be empty or begin with a comma.
    const auto window = [&](long seq, const char* more) {
        return "{\"cmd\":\"sio_trace_window\",\"seq\":" + std::to_string(seq) + more + "}";
    };
    // Position 0 is the newest byte and -2 the third newest, whatever the total is.
    const std::string rel = "[e['seq'] - d['total'] for e in d['entries']]";
    // A count of -3 is raised to 1, and without a count 64 entries come back. A window around
    // position -50 starts at -58, so the default for before is 8; before 0 with after -1 gives the
    // same window, so neither value is taken literally. Near the end the window stops at the
    // newest byte. With before 2 and after 1 it holds 2 + 1 + 1 = 4 entries. A negative seq counts
    // as missing.
    expect_golden_replies({
        {handle_sio_trace, R"({"cmd":"sio_trace","count":3})",
         "(d['count'], " + rel + ", [e['tx'] for e in d['entries']])",
         "(3, [-2, -1, 0], ['0x61', '0x62', '0x63'])"},
        {handle_sio_trace, R"({"cmd":"sio_trace","count":-3})", rel, "[0]"},
        {handle_sio_trace, R"({"cmd":"sio_trace"})", "len(d['entries'])", "64"},
        // Bytes are numbered from 1; the window runs from seq - before to seq + after.
        {handle_sio_trace_window, window(total - 50, ""), rel, str_range(-58, -34)},
        {handle_sio_trace_window, window(total - 2, ""), rel, str_range(-10, 0)},
        {handle_sio_trace_window, window(total - 50, ",\"before\":0,\"after\":-1"), rel,
         str_range(-58, -34)},
        {handle_sio_trace_window, window(total - 50, ",\"before\":2,\"after\":1"),
         "(d['seq'] - d['total'], d['emitted'], " + rel + ")", "(-50, 4, [-52, -51, -50, -49])"},
        {handle_sio_trace_window, window(-1, ""), "d",
         "{'id': 7, 'ok': False, 'error': 'missing seq'}"},
        {handle_sio_trace_window, "{\"cmd\":\"sio_trace_window\"}", "d['error']", "'missing seq'"},
    });
}

TEST_F(SioCommandsTest, CardImageBytesAndSlotStatus) {
    // Slot 1's file has a quote and a tab in its name: the reply escapes them.
    const std::string odd = (dir() / "we\"ird\tcard.mcd").string();
    // Byte i holds i x 3 modulo 256 and the first two are then replaced by the card's "MC" mark,
    // so the image starts 4d 43 06 09.
    std::string image(MEMCARD_SIZE, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 3);
    image[0] = 'M';
    image[1] = 'C';
    // The stream is a temporary and closes here, so the image is on disk before the slots are set
    // up.
    std::ofstream(odd, std::ios::binary) << image;
    MemcardSlotPaths paths{};
    // The entry keeps a pointer to the text of odd, which lives until the test ends. Index 0 here
    // is slot 0 in the requests and replies.
    paths.slot[0] = {odd.c_str(), 1};
    paths.slot[1] = {nullptr, 0};
    memcard_init_slots(dir().c_str(), &paths);
    // The dump cuts a long read at the end of the image: from offset 131000, 131072 - 131000
    // leaves 72 bytes, or 144 hex digits. The huge len is cut to the full 131072 in the same way.
    // Offset 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits, so the row proves
    // it is refused. An offset exactly at the end passes the offset check but fails as a read,
    // with the same error as the empty slot 1.
    const auto buffer = handle_card_buffer_dump;
    expect_golden_replies({
        {handle_mc_status, R"({"cmd":"mc_status"})",
         "(d['slot0']['present'], d['slot0']['path'] == " + py_text(odd) +
             ", d['slot0']['magic'], d['slot0']['magic_hex'], d['slot1'])",
         "(True, True, 'MC', '4D43', {'present': False, 'dirty': False, 'path': '', 'magic': "
         "'?"
         "?', 'magic_hex': '0000'})"},
        {buffer, R"({"cmd":"card_buffer_dump","len":4})", "(d['slot'], d['len'], d['hex'])",
         "(0, 4, '4d430609')"},
        {buffer, R"({"cmd":"card_buffer_dump","offset":131000,"len":256})",
         "(d['offset'], d['len'], len(d['hex']))", "(131000, 72, 144)"},
        {buffer, R"({"cmd":"card_buffer_dump","slot":2})", "d['error']", "'bad slot'"},
        {buffer, R"({"cmd":"card_buffer_dump","offset":-1})", "d['error']", "'bad offset'"},
        {buffer, R"({"cmd":"card_buffer_dump","offset":4294967296})", "d['error']", "'bad offset'"},
        {buffer, R"({"cmd":"card_buffer_dump","len":0})", "d['error']", "'bad len'"},
        {buffer, R"({"cmd":"card_buffer_dump","offset":131072})", "d['error']",
         "'slot empty or read failed'"},
        {buffer, R"({"cmd":"card_buffer_dump","slot":1})", "d['error']",
         "'slot empty or read failed'"},
        {buffer, R"({"cmd":"card_buffer_dump","len":99999999999})", "(d['len'], len(d['hex']))",
         "(131072, 262144)"},
    });
}

TEST_F(SioCommandsTest, CountersAuditPacingAndTheRinglessFamilies) {
    // Nothing has been recorded for these commands, so empty replies are compared as whole text;
    // their endings differ, one newline for chain_trace and two for sio_pc_trace. Where values
    // vary with the port's state, just the field names, the number of fields or the "0x" prefix is
    // checked. A byte_seq of 7 on an empty ring is a valid question with no entries, while -3
    // counts as missing.
    expect_golden_replies({
        {handle_sio_state, R"({"cmd":"sio_state"})",
         "(len(d), d['sio_stat'][:2], d['mc_last_caller'][:2])", "(19, '0x', '0x')"},
        {handle_sio_arm_audit, R"({"cmd":"sio_arm_audit"})",
         "(list(d['by_device']), sorted(d['by_device']['pad']))",
         "(['card', 'pad', 'none'], ['armed', 'ctrl_last', 'no_ack', 'no_ackirqen', "
         "'stat_post_last', 'stat_pre_last', 'tx_total'])"},
        {handle_sio_burst_stats, R"({"cmd":"sio_burst_stats"})", "",
         "{\"id\":7,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,\"break_idle\":0,"
         "\"break_mode_clear\":0,\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":0,"
         "\"last_break_reason\":\"n/a\"}\n\n"},
        {handle_pace_state, R"({"cmd":"pace_state"})",
         "(d['sio_model'], d['sio_quantum_cycles'], d['bus_owner'], len(d))",
         "('cycle_paced', 64, 'none', 19)"},
        {handle_chain_trace, R"({"cmd":"chain_trace","count":5})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {handle_sio_pc_trace, R"({"cmd":"sio_pc_trace"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {handle_sio_pc_window, R"({"cmd":"sio_pc_window","byte_seq":7})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[\n],"
         "\"emitted\":0}\n\n"},
        {handle_sio_pc_window, R"({"cmd":"sio_pc_window"})", "",
         "{\"id\":7,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {handle_sio_ctrl_reg_trace, R"({"cmd":"sio_ctrl_reg_trace"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {handle_sio_ctrl_reg_window, R"({"cmd":"sio_ctrl_reg_window","byte_seq":-3})", "d['error']",
         "'missing byte_seq'"},
        {handle_sio_ctrl_reg_clear, R"({"cmd":"sio_ctrl_reg_clear"})", "",
         "{\"id\":7,\"ok\":true}\n"},
    });
}

TEST_F(SioCommandsTest, CardTransactionsHandOffsReadsAndWrites) {
    // Indices 1, 3, 6 and 8 go to slot 1 and the other six to slot 0, so the newest two closed are
    // slot 1 and then slot 0.
    for (int i = 0; i < 10; ++i)
        transaction(i % 5 == 1 || i % 5 == 3 ? 1 : 0, 3);
    transaction(1, 2, 0); // left open
    // The third kind, 12, has no name in the reply and shows as "?", which covers the fallback.
    for (int i = 0; i < 3; ++i)
        card_handoff_push(uint8_t(i == 2 ? 12 : SIO_HANDOFF_TX), uint8_t(0x40 + i));
    // The records pass a null pointer, and data_peek comes back as 32 zero digits, or 16 bytes.
    // The command 'R' is shown as 0x52.
    for (int i = 0; i < 3; ++i)
        card_read_summary_record(1, 'R', uint16_t(0x20 + i), 0x5A, 0x80, nullptr,
                                 psx_trace_stamp_now());
    // 5000 writes overfill a ring of 4096 entries, so the first 904 are lost. The oldest kept has
    // address 4096 + 904 = 5000, or 0x1388, and the newest 4096 + 4999 = 9095, or 0x2387, with
    // value 4999 modulo 256 = 0x87.
    for (int i = 0; i < 5000; ++i) {
        // Arming comes before the check and names the same byte value, and it is repeated for each
        // write in the loop.
        card_data_writes_arm(uint8_t(i), 7, 12, 1);
        card_data_writes_check(0x1000 + uint32_t(i), uint8_t(i), 1, psx_trace_stamp_now());
    }
    const std::string txns = "[(e['slot'], e['live'], e['end_reason']) for e in d['entries']]";
    // An open transaction is added on top of count: a count of 2 gives 3 entries. A slot filter
    // applies to it too, so slot 1 gives its four closed ones and the open one, while slot 0
    // leaves it out. A count of 0 gives no hand-offs but is raised to 1 for card_data_writes. The
    // rows after each reset must stay after it, since they expect empty rings. card_trace_dump
    // defaults to 200 and cuts larger counts at 65536; naming an address sets filtered.
    expect_golden_replies({
        {handle_card_txn_dump, R"({"cmd":"card_txn_dump","count":2})",
         "(d['open'], d['count'], d['emitted'], " + txns + ")",
         "(True, 2, 3, [(1, False, 'success'), (0, False, 'success'), (1, True, 'open')])"},
        {handle_card_txn_dump, R"({"cmd":"card_txn_dump","slot":1,"count":10})",
         "(d['slot_filter'], d['emitted'], " + txns + ")",
         "(1, 5, [(1, False, 'success'), (1, False, 'success'), (1, False, 'success'), (1, "
         "False, 'success'), (1, True, 'open')])"},
        {handle_card_txn_dump, R"({"cmd":"card_txn_dump","count":1,"slot":0})",
         "[(e['cmd'], e['bytes'], e['tx'], len(e['rx'])) for e in d['entries']]",
         "[('0x52', 3, ['0x81', '0x52', '0x00'], 3)]"},
        {handle_card_handoff, R"({"cmd":"card_handoff","count":3})",
         "[(e['kind'], e['byte']) for e in d['entries']]",
         "[('tx', '0x40'), ('tx', '0x41'), ('?', '0x42')]"},
        {handle_card_handoff, R"({"cmd":"card_handoff","count":0})", "(d['count'], d['entries'])",
         "(0, [])"},
        {handle_card_read_summary, R"({"cmd":"card_read_summary"})",
         "(d['count'], d['cap'], [(e['sector'], e['cmd'], e['data_peek']) for e in "
         "d['entries']][:1])",
         "(3, 32, [(32, '0x52', '00000000000000000000000000000000')])"},
        {handle_card_read_summary_reset, R"({"cmd":"card_read_summary_reset"})", "",
         "{\"id\":7,\"ok\":true}\n\n"},
        {handle_card_read_summary, R"({"cmd":"card_read_summary"})", "",
         "{\"id\":7,\"ok\":true,\"count\":0,\"cap\":32,\"entries\":[]}\n"},
        {handle_card_data_writes, R"({"cmd":"card_data_writes","count":0})",
         "(d['total_seq'], d['avail'], d['count'], [(e['addr'], e['value'], e['slot']) for e in "
         "d['entries']])",
         "(5000, 4096, 1, [('0x00002387', '0x00000087', 1)])"},
        {handle_card_data_writes, R"({"cmd":"card_data_writes","count":100000})",
         "(d['count'], d['entries'][0]['addr'])", "(4096, '0x00001388')"},
        {handle_card_data_writes_reset, R"({"cmd":"card_data_writes_reset"})", "",
         "{\"id\":7,\"ok\":true}\n\n"},
        {handle_card_data_writes, R"({"cmd":"card_data_writes"})", "(d['avail'], d['entries'])",
         "(0, [])"},
        {handle_card_trace_dump, R"({"cmd":"card_trace_dump","addr_lo":"0x1000"})", "",
         "{\"id\":7,\"ok\":true,\"total\":0,\"count\":200,\"filtered\":1,\"entries\":[\n]}\n\n"},
        {handle_card_trace_dump, R"({"cmd":"card_trace_dump","count":100000})",
         "(d['count'], d['filtered'])", "(65536, 0)"},
    });
}

// Rings nothing empties, asked in a fresh process.
TEST(SioCommandsFresh, EmptyRingsAnswerEmptyWindows) {
    // The total must be exactly 0 here, which this process cannot promise once another test has
    // traced bytes.
    expect_fresh_process_reply(
        handle_sio_trace, R"({"cmd":"sio_trace"})",
        "{\"id\":7,\"ok\":true,\"total\":0,\"count\":0,\"entries\":[\n]}\n\n");
    // Bytes are numbered from 1, so oldest 0 means that the ring holds nothing. Asking for seq 5
    // is still answered with ok and an empty window.
    expect_fresh_process_reply(handle_sio_trace_window, R"({"cmd":"sio_trace_window","seq":5})",
                               "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"seq\":5,"
                               "\"entries\":[\n],\"emitted\":0}\n\n");
    // A slot_filter of -1 in the reply stands for a request that named no slot.
    expect_fresh_process_reply(
        handle_card_txn_dump, R"({"cmd":"card_txn_dump"})",
        "{\"id\":7,\"ok\":true,\"total_closed\":0,\"open\":false,"
        "\"slot_filter\":-1,\"count\":0,\"entries\":[\n],\"emitted\":0}\n\n");
    // Besides the empty ring, this pins armed at 0 in a process where no hand-off has been pushed.
    expect_fresh_process_reply(handle_card_handoff, R"({"cmd":"card_handoff"})",
                               "{\"id\":7,\"ok\":true,\"armed\":0,\"total\":0,\"count\":0,"
                               "\"entries\":[\n]}\n\n");
}

} // namespace
