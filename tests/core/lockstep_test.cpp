// Lockstep: a recorded run and a replay of the same guest code, compared access by access; the
// divergence reports read back through Python's json.
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/session_values.h"
#include "interp_fixture.h"
#include "json_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace mips;

// A function of the shape a shadowed call has: two loads, two stores, a result in v0.
//   t0 = [a0]; t0 += step; [a0+4] = t0; t1 = [a0+8]; [a0+12] = t1; v0 = t0 + t1; return
void put_function(uint32_t at, int16_t step) {
    // Each load's next instruction leaves its register alone: the load lands one instruction
    // late, as on the console.
    const uint32_t words[] = {mem(MIPS_OP_LW, t0, 0, a0),
                              nop,
                              addiu(t0, t0, step),
                              mem(MIPS_OP_SW, t0, 4, a0),
                              mem(MIPS_OP_LW, t1, 8, a0),
                              nop,
                              mem(MIPS_OP_SW, t1, 12, a0),
                              addu(v0, t0, t1),
                              jr(ra),
                              nop};
    for (uint32_t w : words) {
        psx_write_word(at, w);
        at += 4;
    }
}

class LockstepTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        ls_reset();
        psx_set_frame_count(10);
        put(kData, {100, 0, 200, 0});
        put_function(kCode, 1);
        cpu.gpr[a0] = kData;
    }
    void TearDown() override {
        ls_reset();
        psx_set_frame_count(0);
        InterpTest::TearDown();
    }

    void python_check(const std::string& json, const std::string& assertion) {
        python_json_check(dir(), json, assertion);
    }
    static std::string report(int (*writer)(char*, int), int size = 8192) {
        std::string buf(size_t(size), '\0');
        const int n = writer(buf.data(), size);
        return buf.substr(0, size_t(n));
    }
};

TEST_F(LockstepTest, ShadowPairOverAnInterpretedCallMatches) {
    const CPUState start = cpu;
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ASSERT_GE(run(kCode), 1);
    uint32_t n = 0, saw = 1;
    ASSERT_EQ(ls_shadow_record_end(&n, &saw), 1);
    EXPECT_EQ(n, 4u) << "two reads and two writes";
    EXPECT_EQ(saw, 0u);
    EXPECT_EQ(cpu.gpr[v0], 301u);
    EXPECT_EQ(word_at(kData + 4), 101u);

    // The replay reads the recorded values, whatever memory holds now, and performs no write.
    put(kData, {555, 0, 666, 0});
    cpu = start;
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ASSERT_GE(run(kCode), 1);
    uint32_t idx = 0, kind = 9, pc = 0, addr = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(&idx, &kind, &pc, &addr, &expected, &actual), 1);
    EXPECT_EQ(idx, 4u);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(cpu.gpr[v0], 301u) << "computed from the recorded reads";
    EXPECT_EQ(word_at(kData + 4), 0u) << "writes are compared, not performed";
    EXPECT_EQ(g_ls_mode, int(PSX_LS_OFF));
    EXPECT_EQ(g_ls_replay_active, 0);
}

TEST_F(LockstepTest, PlantedDifferingStoreIsReportedWithItsAddressAndValues) {
    const CPUState start = cpu;
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ASSERT_GE(run(kCode), 1);
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);

    put_function(kCode, 2); // the replayed copy stores t0 + 2 instead of t0 + 1
    cpu = start;
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ASSERT_GE(run(kCode), 1);
    uint32_t idx = 0, kind = 0, pc = 0, addr = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(&idx, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(kind, uint32_t(PSX_LS_MISMATCH_WRITE_VAL));
    EXPECT_EQ(addr, kData + 4);
    EXPECT_EQ(expected, 102u) << "the value written now";
    EXPECT_EQ(actual, 101u) << "the recorded value";
    EXPECT_EQ(idx, 4u) << "later accesses still matched";
}

TEST_F(LockstepTest, ReplayWithOneAccessFewerFails) {
    const CPUState start = cpu;
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ASSERT_GE(run(kCode), 1);
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
    put(kCode + 24, {nop}); // drop the last store
    cpu = start;
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ASSERT_GE(run(kCode), 1);
    uint32_t idx = 0, kind = 9;
    EXPECT_EQ(ls_shadow_replay_end(&idx, &kind, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(idx, 3u);
    EXPECT_EQ(kind, 0u);
}

TEST_F(LockstepTest, TraceHoldsExactlyItsCapacity) {
    for (uint32_t extra : {0u, 1u}) {
        ls_reset();
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        for (uint32_t i = 0; i < PSX_LS_TRACE_RECORDS + extra; ++i)
            (void)psx_read_word(kData + 4 * (i & 3));
        uint32_t n = 0;
        EXPECT_EQ(ls_shadow_record_end(&n, nullptr), extra ? 0 : 1) << extra;
        EXPECT_EQ(n, uint32_t(PSX_LS_TRACE_RECORDS));
        EXPECT_EQ(ls_shadow_replay_begin(), extra ? 0 : 1) << extra;
        ls_shadow_abort();
    }
}

TEST_F(LockstepTest, SuppressionAndBusyRecorder) {
    ls_suppress_end();
    EXPECT_EQ(ls_suppress_depth(), 0);
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(ls_suppress_depth(), 1);
    ls_suppress_end();
    // A state load leaves no region of the run that was left open, however deep it was.
    ls_suppress_begin();
    ls_suppress_begin();
    interrupts_resync_after_restore();
    EXPECT_EQ(ls_suppress_depth(), 0);

    ls_set_window(5, 20);
    ls_at_leader(kCode, &cpu);
    EXPECT_EQ(g_ls_mode, int(PSX_LS_RECORDING)) << "a block recording is open";
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    ASSERT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

// Instrumented compiled code calls the leader hook at each block; between two leaders it does
// what the block's guest code does. Here the "compiled" block is the function's first four
// instructions, with its store planted to differ.
TEST_F(LockstepTest, BlockLockstepReportsAPlantedStore) {
    ls_set_window(5, 20);
    ls_at_leader(kCode, &cpu);
    const uint32_t loaded = psx_read_word(kData);
    psx_write_word(kData + 4, loaded + 7); // the guest code stores loaded + 1
    cpu.gpr[t0] = loaded + 7;
    ls_at_leader(kCode + 16, &cpu);
    const std::string json = report(ls_get_diverge_json);
    python_check(json, "d['found']==1 and d['kind']=='write-val' and d['block']=='0x80100000' "
                       "and d['pc']=='0x8010000C' and d['addr']=='0x80120004' "
                       "and d['interp_expected']=='0x00000065' "
                       "and d['compiled_actual']=='0x0000006B' and d['blocks_checked']==1 "
                       "and d['window']==[5,20] and d['frame']==10 and d['reg']==0 "
                       "and d['trace']==['R4:80120000=00000064','W4:80120004=0000006B'] "
                       "and 'cut' not in d");
}

TEST_F(LockstepTest, BlockLockstepAgreesWithMatchingCode) {
    ls_set_window(5, 20);
    ls_at_leader(kCode, &cpu);
    const uint32_t loaded = psx_read_word(kData);
    psx_write_word(kData + 4, loaded + 1);
    ls_at_leader(kCode + 16, &cpu);
    python_check(report(ls_get_diverge_json),
                 "d['found']==0 and d['kind']=='none' and d['blocks_checked']==1");
}

// Function lockstep: the function is recorded from its first leader as the compiled form runs
// it (here the interpreter stands in), then replayed at its exit and the registers compared.
TEST_F(LockstepTest, FunctionLockstepComparesRegistersAtTheExit) {
    ls_func_set_window(0, 100);
    for (int planted : {0, 1}) {
        SCOPED_TRACE(planted);
        put(kData, {100, 0, 200, 0});
        cpu.gpr[a0] = kData;
        cpu.gpr[ra] = kRet;
        ls_func_enter(kCode, 1);
        ls_at_leader(kCode, &cpu);
        ASSERT_EQ(g_ls_mode, int(PSX_LS_RECORDING));
        ASSERT_GE(run(kCode), 1);
        CPUState after = cpu;
        after.pc = kRet; // the compiled function's resume word
        if (planted) after.gpr[t2] = 0x1234;
        ls_func_exit(kCode, &after, 1);
        const std::string json = report(ls_get_func_json);
        if (!planted) {
            python_check(json, "d['found']==0 and d['segments_checked']==1");
        } else {
            python_check(json, "d['found']==1 and d['kind']=='gpr' and d['reg']==10 and "
                               "d['interp_expected']=='0x00000000' and "
                               "d['compiled_actual']=='0x00001234' and d['trace_ops']==4 and "
                               "d['replay_ops']==4 and d['steps']==9 and "
                               "d['entry']=='0x80100000' and len(d['trace'])==4");
        }
    }
}

TEST_F(LockstepTest, ReportsStopAtTheBufferAndSaySo) {
    ls_set_window(5, 20);
    ls_at_leader(kCode, &cpu);
    psx_write_word(kData + 4, psx_read_word(kData) + 7);
    ls_at_leader(kCode + 16, &cpu);
    const std::string full = report(ls_get_diverge_json);
    for (int (*writer)(char*, int) : {ls_get_diverge_json, ls_get_func_json}) {
        for (int size : {25, 64, 200, 250}) {
            std::string buf(size_t(size) + 16, '#');
            const int n = writer(buf.data(), size);
            ASSERT_LT(n, size);
            EXPECT_EQ(buf.substr(size_t(size)), std::string(16, '#')) << "nothing past the end";
            EXPECT_EQ(buf[size_t(n)], '\0');
            python_check(buf.substr(0, size_t(n)), "d['cut'] is True");
        }
    }
    python_check(full, "'cut' not in d");
    // Too small for even an empty report: nothing but the terminating zero.
    for (int size : {1, 10, 24}) {
        std::string buf(size_t(size) + 16, '#');
        EXPECT_EQ(ls_get_diverge_json(buf.data(), size), 0);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(buf.substr(1), std::string(size_t(size) + 15, '#'));
    }
    EXPECT_EQ(ls_get_diverge_json(nullptr, 100), 0);
}

} // namespace
