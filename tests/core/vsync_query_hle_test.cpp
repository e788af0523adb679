// The vertical-blank query routine performed in host code against the same routine as MIPS code
// (tests/core/guest/vsync_query.S) run by the interpreter: registers, stack and clock must agree.
#include "core/cpu/cycle_clock.h"
#include "core/cpu/icache.h"
#include "core/cpu/precise_slice.h"
#include "core/vsync_query_hle.h"
#include "interp_fixture.h"
#include "json_check.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Four consecutive words of guest data. SetUp fills them with one put in this order, and the
// refusal test restores the two pointers the same way, so the addresses must stay adjacent.
constexpr uint32_t kVsyncCounter = 0x80090100u, kGpustatPtr = 0x80090104u;
constexpr uint32_t kTimer1Ptr = 0x80090108u, kTimer1Cache = 0x8009010Cu;

class VsyncQueryHleTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        psx_vsync_query_hle_reset();
        psx_precise_mode_set(0);
        const std::string words = read_file_bytes(CORVANE_GUEST_DIR "/vsync_query_words.bin");
        // A fatal failure in SetUp keeps the test body from running, so a short file never leads
        // to executing half a routine.
        ASSERT_GE(words.size(), 0x148u);
        std::memcpy(ram + (kCode & PSX_RAM_MASK), words.data(), words.size());
        put(kVsyncCounter, {0x00012345u, 0x1F801814u, 0x1F801110u, 0x00000777u});
        fresh_call();
    }
    void TearDown() override {
        psx_vsync_query_hle_reset();
        InterpTest::TearDown();
    }

    // The clock at boot and a fresh record; the routine and its data stay in RAM.
    void fresh_call() {
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        psx_cpu_state_init(&cpu);
        cpu.gpr[mips::sp] = kStack;
        cpu.gpr[mips::ra] = kRet;
        // -1 is the one argument the host form accepts; the refusal test shows that 0 is turned
        // down.
        cpu.gpr[mips::a0] = 0xFFFFFFFFu;
        cpu.gpr[kS0] = 0xA0A0A0A0u;
        cpu.gpr[kS1] = 0xB1B1B1B1u;
        // Gives the eight words below the stack pointer known, distinct contents. A word stored by
        // only one of the two forms then shows up as a difference.
        for (uint32_t i = 0; i < 8; ++i)
            psx_write_word(kStack - 32 + 4 * i, 0xCCCC0000u + i);
    }
    // Passes the addresses directly, so it works without the configure call that the try function
    // depends on. It returns 1 when the call was handled and 0 when it was refused.
    int enter() {
        return psx_vsync_query_hle_enter(&cpu, kCode, kVsyncCounter, kGpustatPtr, kTimer1Ptr,
                                         kTimer1Cache);
    }
    // The text is a list of JSON members without the enclosing braces, which callers add
    // themselves.
    std::string stats() {
        char buf[1024];
        const int n = psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return std::string(buf, size_t(n));
    }
};

// Runs the guest code first and keeps its registers, stack and elapsed cycles, then rebuilds the
// same starting state and runs the host form. The fixed expected values are checked as well, so
// two forms that agree on a wrong result still fail.
TEST_F(VsyncQueryHleTest, HostFormLeavesWhatTheInterpretedRoutineLeaves) {
    for (int icache : {0, 1}) {
        SCOPED_TRACE(icache ? "instruction cache on" : "instruction cache off");
        g_psx_icache_active = icache;
        psx_icache_reset();
        fresh_call();
        uint64_t start = psx_get_cycle_count();
        ASSERT_GE(run(kCode, kRet, 16), 1);
        const uint64_t interpreted = psx_get_cycle_count() - start;
        const CPUState code = cpu;
        uint32_t code_stack[8];
        for (uint32_t i = 0; i < 8; ++i)
            code_stack[i] = word_at(kStack - 32 + 4 * i);

        // Empties the cache again, so with it switched on both runs start cold and meet the same
        // misses.
        psx_icache_reset();
        fresh_call();
        start = psx_get_cycle_count();
        ASSERT_EQ(enter(), 1);
        EXPECT_EQ(psx_get_cycle_count() - start, interpreted);
        EXPECT_EQ(cpu.pc, kRet);
        EXPECT_EQ(cpu.gpr[2], 0x00012345u) << "r2: the vertical-blank counter";
        EXPECT_EQ(cpu.gpr[3], 0x00000777u) << "r3: the cached timer-1 word";
        // Apart from r2 and r3 below, no other register is compared, so a difference in a scratch
        // register goes unnoticed here.
        for (uint32_t r : {uint32_t(mips::sp), uint32_t(mips::ra), kS0, kS1, uint32_t(mips::a0)})
            EXPECT_EQ(cpu.gpr[r], code.gpr[r]) << "register " << r;
        EXPECT_EQ(cpu.gpr[2], code.gpr[2]);
        EXPECT_EQ(cpu.gpr[3], code.gpr[3]);
        EXPECT_EQ(word_at(kStack - 16), 0xA0A0A0A0u) << "s0 saved at sp-16";
        EXPECT_EQ(word_at(kStack - 12), 0xB1B1B1B1u) << "s1 saved at sp-12";
        EXPECT_EQ(word_at(kStack - 8), kRet) << "ra saved at sp-8";
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(word_at(kStack - 32 + 4 * i), code_stack[i]) << "stack word " << i;
    }
    // The flag is a global that outlives the fixture object, so it is put back for the tests that
    // follow.
    g_psx_icache_active = 0;
}

TEST_F(VsyncQueryHleTest, RefusalsChangeNothingAndAreCounted) {
    struct Refusal {
        const char* what;
        void (*prepare)(CPUState&);
        const char* counter;
    };
    const Refusal cases[] = {
        {"a0 other than -1", [](CPUState& c) { c.gpr[mips::a0] = 0; }, "fallback_mode"},
        {"switched off", [](CPUState&) { psx_vsync_query_hle_set_enabled(0); }, "fallback_mode"},
        {"precise slice", [](CPUState&) { psx_precise_mode_set(1); }, "fallback_diagnostic"},
        {"GPUSTAT pointer moved", [](CPUState&) { psx_write_word(kGpustatPtr, 0x1F801810u); },
         "fallback_layout"},
        {"timer pointer moved", [](CPUState&) { psx_write_word(kTimer1Ptr, 0x1F801100u); },
         "fallback_layout"},
    };
    const std::string dir_path = dir().string();
    int index = 0;
    for (const Refusal& r : cases) {
        fresh_call();
        // Has to come before the snapshots, because a case may itself change the CPU state or
        // guest memory, and only changes made by the refused call should count.
        r.prepare(cpu);
        const CPUState before = cpu;
        const uint64_t start = psx_get_cycle_count();
        const std::string was = stats();
        EXPECT_EQ(enter(), 0) << r.what;
        EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0) << r.what;
        EXPECT_EQ(psx_get_cycle_count(), start) << r.what;
        // The counters before and after, compared by Python's json.
        const std::string path = dir_path + "/stats" + std::to_string(index++) + ".json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Python opens it.
        std::ofstream(path) << "[{" << was << "},{" << stats() << "}]";
        // The counters run on from case to case, so only differences are examined. One for calls
        // and one for the named reason make a sum of 2, which leaves no room for a second reason
        // to be counted.
        const std::string check = CORVANE_PYTHON " -c \"import json; a,b=json.load(open('" + path +
                                  "')); d={k:b[k]-a[k] for k in a}; "
                                  "assert d['calls']==1 and d['" +
                                  r.counter +
                                  "']==1 and d['handled']==0, d; "
                                  "assert sum(d.values())==2, d\"";
        EXPECT_EQ(std::system(check.c_str()), 0) << r.what;
        // Undoes every possible preparation, whichever case has just run, so the next one is
        // refused for its own reason only.
        psx_vsync_query_hle_set_enabled(1);
        psx_precise_mode_set(0);
        put(kGpustatPtr, {0x1F801814u, 0x1F801110u});
    }
}

TEST_F(VsyncQueryHleTest, TryRunsOnlyTheConfiguredRoutine) {
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kCode), 0) << "nothing configured";
    psx_vsync_query_hle_configure(kCode, kVsyncCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
    const uint32_t pc = cpu.pc;
    // Only the exact entry address matches; an address inside the routine is left to run as guest
    // code, with pc untouched.
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kCode + 4), 0);
    EXPECT_EQ(cpu.pc, pc);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kCode), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[2], 0x00012345u);
}

TEST_F(VsyncQueryHleTest, SiteListsKeepFortyEightDistinctNonZeroSites) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    // Offers 60 different addresses, 12 more than the list holds, and repeats the first one each
    // time round. Neither the zero, the repeats nor the surplus may raise the count above 48.
    for (uint32_t i = 0; i < 60; ++i) {
        psx_vsync_query_hle_add_event_horizon_site(0x80010000u + 8 * i);
        psx_vsync_query_hle_add_event_horizon_site(0x80010000u); // a repeat
    }
    // The extra sites have a list of their own, so this one is still accepted after the other list
    // has filled up.
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000u);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000u);
    const std::string s = stats();
    EXPECT_NE(s.find("\"horizon_sites\":48,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"extra_horizon_sites\":1,"), std::string::npos) << s;
}

TEST_F(VsyncQueryHleTest, StatisticsStopAtTheBufferAndSaySo) {
    const std::string full = stats();
    // Goes from far too small, through exactly the text plus a terminator, to ample room.
    for (int size : {40, 100, 200, int(full.size()) + 1, int(full.size()) + 40}) {
        // Sixteen marker bytes lie beyond the size passed in, so a write past the end changes them
        // without leaving the string's own storage.
        std::string buf(size_t(size) + 16, '#');
        const int n = psx_vsync_query_hle_stats_json(buf.data(), size);
        ASSERT_LT(n, size);
        EXPECT_EQ(buf.substr(size_t(size)), std::string(16, '#')) << "nothing past the buffer";
        const std::string text = buf.substr(0, size_t(n));
        const bool cut = n != int(full.size()) || text != full;
        // Even shortened text must parse once the braces are added, so a cut may not fall in the
        // middle of a member. Complete text may omit the cut flag, since a missing one reads as
        // False.
        python_json_check(dir(), "{" + text + "}",
                          std::string("d.get('cut', False) == ") + (cut ? "True" : "False"));
    }
}

} // namespace
