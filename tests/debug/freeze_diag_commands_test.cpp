// The freeze-diagnosis commands: the liveness snapshot, the machine core's small rings, the cycle
// stopwatch, the PC probes, the I/O traces and the freeze-frame marker, over seeded state.
#include "core/cpu/cycle_clock.h"
#include "core/machine_reset.h"
#include "core/interrupts.h"
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Seeds the machine's rings, counters and traces by hand, then asks the diagnosis commands for
// them. Short replies are compared whole as golden text; long ones go through save() into
// reply.json, where py_json evaluates a Python expression on the parsed object. SetUp resets the
// machine after the base fixture, so a ring that a case leaves alone reads as empty. Requests
// within a case share state: arming, clearing and marking carry over to the next request, so their
// order matters.
class FreezeDiagCommands : public DebugCommandState {
  protected:
    void SetUp() override {
        DebugCommandState::SetUp();
        psx_machine_reset();
    }
    // The reply of one request, saved for py_json.
    static void save(const std::string& request, const char* file = "reply.json") {
        // The unnamed stream closes at the end of this statement, so py_json finds the complete
        // file.
        std::ofstream(file) << serve_request(request);
    }
};

TEST_F(FreezeDiagCommands, FreezeCheckMembersAndWindow) {
    // Python keeps an object's members in the order they were read, so this pins the order as well
    // as the names: adding, removing or moving a member in the reply means changing this list.
    const std::string keys =
        "['id', 'ok', 'current_func', 'last_store_pc', 'total_checks', 'dispatch_count', "
        "'in_exception', 'post_exception_cooldown', 'exception_entries', "
        "'exception_reentry_blocks', 'sio_irq_pending', 'sio_irq_countdown', 'sio_stat', "
        "'sio_ctrl', 'sio_card_active', 'i_stat', 'i_mask', 'async_rfe_resume_pc', "
        "'dirty_safe_resume_pc', 'async_rfe_set', 'async_rfe_fire', 'reach_dirty', "
        "'reach_traps', 'reach_async', 'dirty_ram_blocks', 'dirty_ram_insns', "
        "'dirty_ram_aborts', 'dirty_ram_guard_yields', 'slice_fired', 'slice_irq_taken', "
        "'slice_block', 'slice_first_pc', 'slice_first_insn', 'slice_committed', 'slice_istat', "
        "'slice_imask', 'slice_sr', 'slice_entry_deliverable', 'fn_entry_total', "
        "'sio_irq_total', 'sio_byte_seq', 'mc_max_state', 'mc_aborts', 'mc_read_done', "
        "'tx_writes', 'psx_cycle_count', 'frame_count', 'paused', 'step_count', 'run_to', "
        "'client_connected', 'window', 'recent_func_min', 'recent_func_max', 'recent_total', "
        "'pczero_count', 'pczero_addr', 'pczero_ra', 'pczero_in_exc', 'pczero_async_rfe', "
        "'pczero_dirty_safe', 'nestgate_depth', 'nestgate_rfepend', 'nestgate_escreason', "
        "'nestgate_iec', 'hist']";
    psx_set_frame_count(321);
    i_mask = 0x0D;
    struct Case {
        const char* request;
        const char* window;
    };
    // The window names frames of the frame history, so the history's 36,000 bound it.
    const Case cases[] = {
        {R"({"id":4,"cmd":"freeze_check"})", "256"},
        {R"({"id":4,"cmd":"freeze_check","window":0})", "1"},
        {R"({"id":4,"cmd":"freeze_check","window":100000})", "36000"},
        {R"({"id":4,"cmd":"freeze_check","window":"0x20"})", "32"},
    };
    // Without a window the reply uses 256. A 0 is raised to 1, 100,000 is cut to the 36,000 frames
    // of the history, and a quoted hexadecimal "0x20" is taken as 32.
    for (const Case& c : cases) {
        save(c.request);
        EXPECT_EQ(py_json("reply.json", "d['window']"), c.window) << c.request;
    }
    EXPECT_EQ(py_json("reply.json", "str(list(d))"), keys);
    // This reads the reply of the last case in the loop. Values listed without parentheses are
    // printed with spaces between them, which is why the expected text is no tuple.
    EXPECT_EQ(py_json("reply.json", "d['id'], d['ok'], d['hist'], d['frame_count'], d['i_mask'], "
                                    "d['paused'], d['fn_entry_total']"),
              "4 True [] 321 0x0000000D 0 0");
}

TEST_F(FreezeDiagCommands, CoreRingsGoldenReplies) {
    for (uint64_t s = 1; s <= 2; ++s) {
        // The initializer goes by the order of the struct's fields, where the new value comes
        // before the old one; the reply prints old first. For s = 1 that is new 0x101 and old 1.
        D44Entry& e = psx_d44_ring()->entries[s % PSX_D44_RING_SIZE];
        e = D44Entry{s, uint32_t(0x100 + s), uint32_t(s), 0x80012340, 1, 3, 0x1FF000, 0x10, 9};
    }
    psx_d44_ring()->seq = 2;
    // These entries are numbered from 0 and disp_tail_seq is the next number, so 2 means entries 0
    // and 1. The d44 ring above counts from 1, and its seq of 2 is the number of the last entry.
    fntrace_state()->disp_tail[0] = {500, 0x80030000, 0x80010008, 0x801FFF00};
    fntrace_state()->disp_tail[1] = {600, 0x80031000, 0x80010010, 0x801FFEF0};
    fntrace_state()->disp_tail_seq = 2;
    expect_golden({
        {R"({"id":7,"cmd":"d44_ring"})",
         R"({"id":7,"ok":true,"total":2,"entries":[{"seq":1,"frame":9,"old":"0x00000001",)"
         R"("new":"0x00000101","store_pc":"0x80012340","dma_depth":1,"dma_ch":3,)"
         R"("dma_madr":"0x001FF000","dma_bcr":"0x00000010"},{"seq":2,"frame":9,)"
         R"("old":"0x00000002","new":"0x00000102","store_pc":"0x80012340","dma_depth":1,)"
         R"("dma_ch":3,"dma_madr":"0x001FF000","dma_bcr":"0x00000010"}]})"},
        {R"({"id":7,"cmd":"sp_ring"})", R"({"id":7,"ok":true,"total":0,"entries":[]})"},
        {R"({"id":7,"cmd":"irqctx_ring"})",
         R"({"id":7,"ok":true,"total":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"disp_ring","count":1})",
         R"({"id":7,"ok":true,"total":2,"entries":[{"seq":1,"cycle":600,"target":"0x80031000",)"
         R"("ra":"0x80010010","sp":"0x801FFEF0"}]})"},
        {R"({"id":7,"cmd":"disp_ring"})",
         R"({"id":7,"ok":true,"total":2,"entries":[{"seq":0,"cycle":500,"target":"0x80030000",)"
         R"("ra":"0x80010008","sp":"0x801FFF00"},{"seq":1,"cycle":600,"target":"0x80031000",)"
         R"("ra":"0x80010010","sp":"0x801FFEF0"}]})"},
    });
}

TEST_F(FreezeDiagCommands, RingReadersWalkTheNewestOldestFirst) {
    // The ring holds 4,096 entries, so of these 5,000 the numbers 904 to 4,999 survive. Ten
    // entries share a frame: 4,980 to 4,989 are frame 498 and the last ten are frame 499.
    for (uint64_t s = 0; s < 5000; ++s) {
        IrqCtxEntry& e = psx_irqctx_log()->ring[s % PSX_IRQCTX_RING_SIZE];
        e = IrqCtxEntry{};
        e.seq = s;
        e.frame = uint32_t(s / 10);
    }
    psx_irqctx_log()->seq = 5000;
    for (uint64_t s = 1; s <= 40; ++s)
        psx_d44_ring()->entries[s % PSX_D44_RING_SIZE].seq = s;
    psx_d44_ring()->seq = 40;
    struct Case {
        const char* request;
        const char* expect;
    };
    // A frame_lo above frame_hi matches nothing, while the total still reports 5,000. A count of 1
    // gives the newest entry. From frame 498 on there are just 20 entries, so a count of 30 is not
    // reached.
    const Case cases[] = {
        {R"({"id":1,"cmd":"irqctx_ring","frame_lo":10,"frame_hi":5})", "5000 0 []"},
        {R"({"id":1,"cmd":"irqctx_ring","count":1})", "5000 1 [4999]"},
        {R"({"id":1,"cmd":"irqctx_ring","count":30,"frame_lo":498})",
         "5000 20 [4980, 4981, 4982, 4983, 4984, 4985, 4986, 4987, 4988, 4989, 4990, 4991, "
         "4992, 4993, 4994, 4995, 4996, 4997, 4998, 4999]"},
    };
    for (const Case& c : cases) {
        save(c.request);
        EXPECT_EQ(py_json("reply.json", "d['total'], d['emitted'], [e['seq'] for e in "
                                        "d['entries']]"),
                  c.expect)
            << c.request;
    }
    // At most the ring; the text budget of 410 characters an entry ends the walk early, as
    // every entry here is longer.
    save(R"({"id":1,"cmd":"irqctx_ring","count":99999})");
    // The walk starts at the oldest entry held, 5,000 - 4,096 = 904, and runs towards the newest.
    // When the text budget ends it early, the entries left out are therefore the newest ones.
    EXPECT_EQ(py_json("reply.json", "d['entries'][0]['seq'], d['emitted'] == len(d['entries']), "
                                    "3000 < d['emitted'] < 4096"),
              "904 True True");
    save(R"({"id":1,"cmd":"d44_ring"})");
    // This ring holds 32 entries, so of the numbers 1 to 40 the last 32 remain: 9 to 40, as the
    // end of a Python range is exclusive.
    EXPECT_EQ(py_json("reply.json", "d['total'], [e['seq'] for e in d['entries']] == "
                                    "list(range(9, 41))"),
              "40 True");
}

// Entries longer than their share of the text budget (as the demo's are, some frames in) end the
// walk early, and the reply still closes: every count gives a whole JSON object.
TEST_F(FreezeDiagCommands, IrqContextRepliesCloseWhateverTheEntriesLength) {
    for (uint64_t s = 0; s < 757; ++s) {
        IrqCtxEntry& e = psx_irqctx_log()->ring[s % PSX_IRQCTX_RING_SIZE];
        e = IrqCtxEntry{};
        e.seq = s;
        e.cycle = 6094909 + s;
        e.frame = 10;
        e.sr = 0x40000401;
        e.istat = 0x40;
        e.imask = 0x41;
    }
    psx_irqctx_log()->seq = 757;
    for (int count = 1; count <= 24; ++count) {
        save("{\"id\":1,\"cmd\":\"irqctx_ring\",\"count\":" + std::to_string(count) + "}");
        // Python chains the comparison: emitted must equal the number of entries, and that number
        // must be above 0. A reply cut off in the middle would already fail to parse.
        EXPECT_EQ(py_json("reply.json", "d['emitted'] == len(d['entries']) > 0"), "True") << count;
    }
}

TEST_F(FreezeDiagCommands, CycleWatchArmsRecordsAndClears) {
    // Giving an end makes the watch a region, here one whose end equals its start, with 16 hits by
    // default. The second arming replaces the first completely: the end goes back to 0, region to
    // 0, and the limit becomes 2.
    expect_golden({
        {R"({"id":7,"cmd":"cyc_watch","n":3})",
         R"({"id":7,"ok":false,"error":"cyc_watch requires pc"})"},
        {R"({"id":7,"cmd":"cyc_watch","pc":"0x80010000","end":"0x80010000"})",
         R"({"id":7,"ok":true,"anchor":"0x80010000","anchor_phys":"0x00010000",)"
         R"("end":"0x80010000","end_phys":"0x00010000","region":1,"max_hits":16})"},
        {R"({"id":7,"cmd":"cyc_watch","pc":"0x80020000","n":2})",
         R"({"id":7,"ok":true,"anchor":"0x80020000","anchor_phys":"0x00020000",)"
         R"("end":"0x00000000","end_phys":"0x00000000","region":0,"max_hits":2})"},
    });
    // The raw reply keeps the line break that the dump writes inside an empty list; the golden
    // text for the same command further down has none.
    const std::string armed = serve_request_raw(R"({"id":7,"cmd":"cyc_watch_dump"})");
    EXPECT_EQ(armed,
              "{\"id\":7,\"ok\":true,\"anchor\":\"0x80020000\",\"anchor_phys\":\"0x00020000\","
              "\"end\":\"0x00000000\",\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":1,"
              "\"max_hits\":2,\"hits\":0,\"entries\":[\n]}\n");
    // Three arrivals at the anchor: the watch takes two, then disarms.
    for (int i = 0; i < 3; ++i) {
        psx_advance_cycles(100);
        // The watch was armed with 0x80020000 and this arrival is at 0xA0020000. Both come down to
        // the physical address 0x00020000, which is what is compared, so it counts as a hit.
        debug_server_dirty_break_maybe_pause(0xA0020000, nullptr);
    }
    save(R"({"id":7,"cmd":"cyc_watch_dump"})");
    // The recorded hits stay readable after the watch has disarmed itself. The two lie 100 cycles
    // apart, the amount advanced between arrivals.
    EXPECT_EQ(py_json("reply.json", "d['armed'], d['hits'], [(e['hit_index'], e['pc']) for e in "
                                    "d['entries']], d['entries'][1]['cycles'] - "
                                    "d['entries'][0]['cycles']"),
              "0 2 [(0, '0x00020000'), (1, '0x00020000')] 100");
    expect_golden({
        {R"({"id":7,"cmd":"cyc_watch_clear"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"cyc_watch_dump"})",
         R"({"id":7,"ok":true,"anchor":"0x00000000","anchor_phys":"0x00000000",)"
         R"("end":"0x00000000","end_phys":"0x00000000","region":0,"armed":0,"max_hits":16,)"
         R"("hits":0,"entries":[]})"},
    });
}

TEST_F(FreezeDiagCommands, PcProbesGoldenReplies) {
    // A preset of 0 and a list holding just 0 count as nothing to arm. The list takes commas and
    // spaces as separators, and addresses are reduced to physical ones before duplicates are
    // dropped, so three entries give two probes. With preset 2 the list adds only 0x50000 to the
    // preset's eight addresses, which makes nine.
    expect_golden({
        {R"({"id":7,"cmd":"pc_probe_arm","n":100})",
         R"({"id":7,"ok":false,"error":"pc_probe_arm needs pcs=... and/or qj_intro=1..5"})"},
        {R"({"id":7,"cmd":"pc_probe_arm","qj_intro":0,"pcs":"0"})",
         R"({"id":7,"ok":false,"error":"pc_probe_arm needs pcs=... and/or qj_intro=1..5"})"},
        {R"({"id":7,"cmd":"pc_probe_dump"})",
         R"({"id":7,"ok":true,"armed":0,"n_pcs":0,"sample_max":32,"samples_n":0,"slots":[],)"
         R"("samples":[]})"},
        {R"({"id":7,"cmd":"pc_probe_arm","pcs":"0x80044580, 0x80044580 0xA0001000","n":8})",
         R"({"id":7,"ok":true,"armed":1,"n_pcs":2,"sample_max":8,"qj_intro":0})"},
        {R"({"id":7,"cmd":"pc_probe_dump"})",
         R"({"id":7,"ok":true,"armed":1,"n_pcs":2,"sample_max":8,"samples_n":0,"slots":[)"
         R"({"pc":"0x00044580","count":0,"t0_zero":0,"t0_nonzero":0,"last_t0":"0x00000000",)"
         R"("last_fp":"0x00000000","last_v0":"0x00000000","last_mode":"0x00000000",)"
         R"("last_depth":"0x00000000","last_ot_base":"0x00000000","last_ot_index":"0x00000000",)"
         R"("last_frame":0},{"pc":"0x00001000","count":0,"t0_zero":0,"t0_nonzero":0,)"
         R"("last_t0":"0x00000000","last_fp":"0x00000000","last_v0":"0x00000000",)"
         R"("last_mode":"0x00000000","last_depth":"0x00000000","last_ot_base":"0x00000000",)"
         R"("last_ot_index":"0x00000000","last_frame":0}],"samples":[]})"},
        // A preset and a list together; the preset's 0x44580 is not taken twice.
        {R"({"id":7,"cmd":"pc_probe_arm","qj_intro":2,"pcs":"0x44580,0x50000"})",
         R"({"id":7,"ok":true,"armed":1,"n_pcs":9,"sample_max":32,"qj_intro":2})"},
        {R"({"id":7,"cmd":"pc_probe_arm","qj_intro":7})",
         R"({"id":7,"ok":true,"armed":1,"n_pcs":9,"sample_max":32,"qj_intro":7})"},
        {R"({"id":7,"cmd":"pc_probe_clear"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"pc_probe_dump"})",
         R"({"id":7,"ok":true,"armed":0,"n_pcs":0,"sample_max":32,"samples_n":0,"slots":[],)"
         R"("samples":[]})"},
    });
    // The text is left open in the middle of the pcs value and closed when it is saved. Its 20
    // distinct decimal addresses, 16 to 320, are cut to the 16 probes available, without an error.
    std::string many = R"({"id":7,"cmd":"pc_probe_arm","pcs":")";
    for (int i = 1; i <= 20; ++i)
        many += (i > 1 ? "," : "") + std::to_string(i * 16);
    save(many + "\"}");
    EXPECT_EQ(py_json("reply.json", "d['n_pcs']"), "16");
}

TEST_F(FreezeDiagCommands, IoTracesAndReadRangesGoldenReplies) {
    // Two read ranges exist from the start, so the first one armed here gets slot 2. Its addresses
    // are given with the 0xBF prefix and stored as 0x1F, the form the two existing ranges use. A
    // missing bound is refused and takes no slot.
    std::vector<GoldenCase> cases = {
        {R"({"id":7,"cmd":"mmio_dump","addr":"0x1F801070","frame_lo":1,"count":999999})",
         R"({"id":7,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"mmio_clear"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"rtrace_dump","newest":1})",
         R"({"id":7,"ok":true,"total":0,"available":0,"entries":[],"emitted":0})"},
        {R"({"id":7,"cmd":"rtrace_clear"})", R"({"id":7,"ok":true})"},
        {R"({"id":7,"cmd":"rtrace_stats"})",
         R"({"id":7,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,)"
         R"("ranges":2})"},
        {R"({"id":7,"cmd":"rtrace_arm","lo":"0x1F801810"})",
         R"({"id":7,"ok":false,"error":"missing hi"})"},
        {R"({"id":7,"cmd":"rtrace_arm","hi":"0x1F801810"})",
         R"({"id":7,"ok":false,"error":"missing lo"})"},
        {R"({"id":7,"cmd":"rtrace_arm","lo":"0xBF801810","hi":"0xBF801818"})",
         R"({"id":7,"ok":true,"slot":2,"lo":"0x1F801810","hi":"0x1F801818"})"},
    };
    expect_golden(cases);
    EXPECT_EQ(serve_request_raw(R"({"id":7,"cmd":"rtrace_ranges"})"),
              "{\"id\":7,\"ok\":true,\"count\":3,\"ranges\":[\n"
              "{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
              "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n,\n"
              "{\"slot\":2,\"lo\":\"0x1F801810\",\"hi\":\"0x1F801818\"}\n]}\n");
    // These five fill slots 3 to 7. Identical ranges are not merged, so even a repeat takes a
    // slot, and the ninth range is refused.
    for (int i = 3; i < 8; ++i)
        serve_request(R"({"id":7,"cmd":"rtrace_arm","lo":"0x10","hi":"0x20"})");
    expect_golden({
        {R"({"id":7,"cmd":"rtrace_arm","lo":"0x10","hi":"0x20"})",
         R"({"id":7,"ok":false,"error":"max ranges reached"})"},
    });
    // With the rings released a dump has to answer with an error, whereas clearing has nothing to
    // do and still succeeds.
    debug_trace_rings_release();
    expect_golden({
        {R"({"id":7,"cmd":"mmio_dump"})",
         R"({"id":7,"ok":false,"error":"mmio trace not initialized"})"},
        {R"({"id":7,"cmd":"rtrace_dump"})",
         R"({"id":7,"ok":false,"error":"rtrace not initialized"})"},
        {R"({"id":7,"cmd":"mmio_clear"})", R"({"id":7,"ok":true})"},
    });
}

TEST_F(FreezeDiagCommands, FreezeFrameMarker) {
    psx_set_frame_count(100);
    // The marker counts as frozen once it is above 0 and the current frame has reached it: 50 and
    // 100 are frozen at frame 100, 200 is not yet. A request without a frame only reports, a
    // negative one leaves the marker at 50, and 0 removes it.
    expect_golden({
        {R"({"id":7,"cmd":"capture_freeze"})",
         R"({"id":7,"ok":true,"freeze_frame":0,"cur_frame":100,"frozen":0})"},
        {R"({"id":7,"cmd":"capture_freeze","frame":50})",
         R"({"id":7,"ok":true,"freeze_frame":50,"cur_frame":100,"frozen":1})"},
        {R"({"id":7,"cmd":"capture_freeze","frame":-3})",
         R"({"id":7,"ok":true,"freeze_frame":50,"cur_frame":100,"frozen":1})"},
        {R"({"id":7,"cmd":"capture_freeze","frame":100})",
         R"({"id":7,"ok":true,"freeze_frame":100,"cur_frame":100,"frozen":1})"},
        {R"({"id":7,"cmd":"capture_freeze","frame":200})",
         R"({"id":7,"ok":true,"freeze_frame":200,"cur_frame":100,"frozen":0})"},
        {R"({"id":7,"cmd":"capture_freeze","frame":0})",
         R"({"id":7,"ok":true,"freeze_frame":0,"cur_frame":100,"frozen":0})"},
    });
}

} // namespace
