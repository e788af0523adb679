// The instruction-freeze, probe-watch and call/return window commands against golden replies
// over seeded probe state.
#include "tests/debug/child_process.h"
#include "tests/debug/command_golden.h"
#include "tests/debug/command_state_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class InterpProbeCommands : public DebugCommandState {};

std::string regs(const uint32_t* gpr) {
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                          "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                          "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                          "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    std::string text = ",\"regs\":{";
    char word[32];
    for (int r = 0; r < 32; ++r) {
        std::snprintf(word, sizeof word, "%s\"%s\":\"0x%08X\"", r ? "," : "", names[r], gpr[r]);
        text += word;
    }
    return text + "}";
}

TEST_F(InterpProbeCommands, FreezeGateAndSnapshotGoldenReplies) {
    InterpProbes* const pr = interp_probes();
    pr->freeze_snap_gpr[29] = 0x801FFF00;
    pr->freeze_snap_gpr[31] = 0x80012344;
    pr->freeze_snap_pc = 0x80012340;
    pr->freeze_snap_insn = 0x27BDFFE8;
    pr->freeze_snap_tcb = 0xA000E35C;
    const std::string snapshot_regs = regs(pr->freeze_snap_gpr);
    const std::string snap_valid =
        R"({"id":7,"ok":true,"valid":1,"pc":"0x80012340","insn":"0x27BDFFE8","tcb":"0xA000E35C",)"
        R"("target":"0x00000000")" +
        snapshot_regs + "}";
    const std::string snap_cleared =
        R"({"id":7,"ok":true,"valid":0,"pc":"0x80012340","insn":"0x27BDFFE8","tcb":"0xA000E35C",)"
        R"("target":"0x80040000")" +
        snapshot_regs + "}";
    pr->freeze_snap_valid = 1;
    expect_golden({
        {R"({"id":7,"cmd":"dirty_insn_gate","lo":"80010000","hi":"0x80020000"})",
         R"({"id":7,"ok":true,"gate_lo":"0x80010000","gate_hi":"0x80020000"})"},
        {R"({"id":7,"cmd":"dirty_insn_gate","hi":"80030000"})",
         R"({"id":7,"ok":true,"gate_lo":"0x80010000","gate_hi":"0x80030000"})"},
        {R"({"id":7,"cmd":"insn_freeze","addr":"80031000","nth":3})",
         R"({"id":7,"ok":true,"freeze_addr":"0x00031000","nth":3})"},
        {R"({"id":7,"cmd":"insn_freeze_snapshot"})", snap_valid.c_str()},
        {R"({"id":7,"cmd":"insn_freeze_target","target":"0x80040000"})",
         R"({"id":7,"ok":true,"freeze_on_target":"0x80040000"})"},
        {R"({"id":7,"cmd":"insn_freeze_snapshot"})", snap_cleared.c_str()},
    });
    EXPECT_EQ(pr->insn_gate_lo, 0x80010000u);
    EXPECT_EQ(dirty_ram_debug_logs()->freeze_nth, 3u);
}

// The count keeps rising after the freeze; a new request without an address keeps the old one
// and restarts the count.
TEST_F(InterpProbeCommands, FreezeStatusAndRestart) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    serve_request(R"({"id":1,"cmd":"insn_freeze","addr":"80031000","nth":3})");
    logs->freeze_count = 5; // five dispatches to the address, frozen at the third
    fntrace_state()->insn_log_frozen = 1;
    logs->insn_log_seq = 42;
    expect_golden({
        {R"({"id":7,"cmd":"insn_freeze_status"})",
         R"({"id":7,"ok":true,"freeze_addr":"0x00031000","nth":3,"count":5,"frozen":1,)"
         R"("insn_log_seq":42})"},
        {R"({"id":7,"cmd":"insn_freeze"})",
         R"({"id":7,"ok":true,"freeze_addr":"0x00031000","nth":1})"},
        {R"({"id":7,"cmd":"insn_freeze_status"})",
         R"({"id":7,"ok":true,"freeze_addr":"0x00031000","nth":1,"count":0,"frozen":0,)"
         R"("insn_log_seq":42})"},
    });
}

TEST_F(InterpProbeCommands, WatchesGoldenReplies) {
    InterpProbes* const pr = interp_probes();
    pr->s3_smear_valid = 1;
    pr->ra_load_snap_valid = 1;
    pr->ra_load_snap_gpr[4] = 0x1234;
    const std::string ra_regs = regs(pr->ra_load_snap_gpr);
    const std::string ra_reply =
        R"({"id":7,"ok":true,"watch":"0x80012345","valid":0,"load_pc":"0x00000000",)"
        R"("insn":"0x00000000","before_ra":"0x00000000","src_addr":"0x00000000")" +
        ra_regs + "}";
    expect_golden({
        // Without lo: reported only, the old snapshot flag kept.
        {R"({"id":7,"cmd":"s3_smear_watch","hi":"0x80020000"})",
         R"({"id":7,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000",)"
         R"("excl":"0x00000000","valid":1,"pc":"0x00000000","insn":"0x00000000",)"
         R"("s3_old":"0x00000000","s3_new":"0x00000000","call_target":"0x00000000","frame":0})"},
        {R"({"id":7,"cmd":"s3_smear_watch","lo":"0x80010000","hi":"0x80020000","excl":"80010100"})",
         R"({"id":7,"ok":true,"armed":true,"lo":"0x80010000","hi":"0x80020000",)"
         R"("excl":"0x80010100","valid":0,"pc":"0x00000000","insn":"0x00000000",)"
         R"("s3_old":"0x00000000","s3_new":"0x00000000","call_target":"0x00000000","frame":0})"},
        // Only lo: hi and excl become 0, so the watch is not armed.
        {R"({"id":7,"cmd":"s3_smear_watch","lo":"0x80010000"})",
         R"({"id":7,"ok":true,"armed":false,"lo":"0x80010000","hi":"0x00000000",)"
         R"("excl":"0x00000000","valid":0,"pc":"0x00000000","insn":"0x00000000",)"
         R"("s3_old":"0x00000000","s3_new":"0x00000000","call_target":"0x00000000","frame":0})"},
        {R"({"id":7,"cmd":"ra_load_watch","value":"0x80012345"})", ra_reply.c_str()},
    });
}

TEST_F(InterpProbeCommands, CallReturnWindowGoldenReplies) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    logs->callret_lo = 0x80010000;
    logs->callret_hi = 0x80020000;
    logs->callret_seq = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        CallRetRecord& r = logs->callret_ring[i];
        r.cycle = 1000 + i;
        r.frame = 7;
        r.call_pc = 0x80010100 + 8 * i;
        r.target = 0x80030000;
        r.exit_code = 2;
        r.sp = 0x801FFF00;
        r.ra = 0x80010108;
        r.v0_after = 0x1;
        r.static_dispatches = 3;
        r.current_func = 0x80030000;
    }
    const char* entry =
        R"({"cyc":%u,"f":7,"pc":"0x%08X","tgt":"0x80030000","path":2,"sp_b":"0x801FFF00",)"
        R"("ra_b":"0x80010108","s0_b":"0x00000000","s3_b":"0x00000000","pc_a":"0x00000000",)"
        R"("ra_a":"0x00000000","sp_a":"0x00000000","s0_a":"0x00000000","s3_a":"0x00000000",)"
        R"("v0_a":"0x00000001","bail":0,"rfe":0,"esc":0,"in_exc":0,"dstatic":3,"dblocks":0,)"
        R"("dexc":0,"last_func":"0x80030000"})";
    char e0[512], e1[512];
    std::snprintf(e0, sizeof e0, entry, 1000u, 0x80010100u);
    std::snprintf(e1, sizeof e1, entry, 1001u, 0x80010108u);
    const std::string dump =
        std::string(R"({"id":7,"ok":true,"armed":true,"lo":"0x80010000","hi":"0x80020000",)"
                    R"("total":2,"entries":[)") +
        e0 + "," + e1 + "]}";
    expect_golden({
        {R"({"id":7,"cmd":"callret_watch"})", dump.c_str()},
        // lo without hi leaves the window as it is.
        {R"({"id":7,"cmd":"callret_watch","lo":"0x80040000"})",
         R"({"id":7,"ok":false,"error":"lo without hi","armed":true,"lo":"0x80010000",)"
         R"("hi":"0x80020000","note":"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to )"
         R"(stop; window left unchanged"})"},
        {R"({"id":7,"cmd":"callret_watch","lo":"0x80010000","hi":"0x80010000"})",
         R"({"id":7,"ok":true,"lo":"0x80010000","hi":"0x80010000","armed":false,)"
         R"("note":"empty window (hi <= lo) - NOT recording"})"},
        {R"({"id":7,"cmd":"callret_watch","lo":"0x80010000","hi":"0x80018000"})",
         R"({"id":7,"ok":true,"lo":"0x80010000","hi":"0x80018000","armed":true})"},
        {R"({"id":7,"cmd":"callret_watch","lo":0})",
         R"({"id":7,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000",)"
         R"x("note":"disarmed (legacy lo=0 spelling; prefer disarm=true)"})x"},
        {R"({"id":7,"cmd":"callret_watch","lo":"0x80010000","hi":"0x80018000"})",
         R"({"id":7,"ok":true,"lo":"0x80010000","hi":"0x80018000","armed":true})"},
        // The notes' own spelling disarms as a non-zero number does.
        {R"({"id":7,"cmd":"callret_watch","disarm":true})",
         R"({"id":7,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000"})"},
        {R"({"id":7,"cmd":"callret_watch","disarm":0,"lo":"0x80010000","hi":"0x80018000"})",
         R"({"id":7,"ok":true,"lo":"0x80010000","hi":"0x80018000","armed":true})"},
        {R"({"id":7,"cmd":"callret_watch","disarm":1,"lo":"0x80010000","hi":"0x80018000"})",
         R"({"id":7,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000"})"},
    });
}

// After 100 recorded calls the dump lists the 64 newest, oldest first.
TEST_F(InterpProbeCommands, CallReturnDumpHoldsTheNewest64) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    logs->callret_lo = 0x80010000;
    logs->callret_hi = 0x80020000;
    for (uint32_t i = 0; i < 100; ++i) {
        logs->callret_ring[i % PSX_CALLRET_RING_SIZE] = CallRetRecord{};
        logs->callret_ring[i % PSX_CALLRET_RING_SIZE].cycle = i;
    }
    logs->callret_seq = 100;
    std::ofstream("dump.json") << serve_request(R"({"id":5,"cmd":"callret_watch"})");
    EXPECT_EQ(py_json("dump.json",
                      "d['total'], [e['cyc'] for e in d['entries']] == list(range(36, 100))"),
              "100 True");
}

} // namespace
