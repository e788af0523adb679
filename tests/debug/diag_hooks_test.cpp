// The debug hooks' rings and watches: the kernel-call ring and its distinct-call table, the PC
// probe list and presets, the one-shot dirty break, the cycle watch, the FMV-quiet permission.
#include "core/cpu/cycle_clock.h"
#include "debug/debug_cpu.h"
#include "debug/diag_hooks.h"
#include "core/machine_reset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Each test starts from a reset machine, reset hooks, no CPU record and PSX_DEBUG_FMV_QUIET unset.
// The variable belongs to the whole process, so it is removed again afterwards.
class DiagHooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PSX_DEBUG_FMV_QUIET");
        psx_machine_reset();
        debug_diag_hooks_reset();
        debug_server_set_cpu(nullptr);
    }
    void TearDown() override {
        unsetenv("PSX_DEBUG_FMV_QUIET");
        debug_diag_hooks_reset();
    }
    // The probed addresses in table order, which lets a test compare both the contents and the
    // order of arming.
    static std::vector<uint32_t> probes() {
        std::vector<uint32_t> pcs;
        for (int i = 0; i < pc_probe_count(); ++i)
            pcs.push_back(pc_probe_table()[i].pc);
        return pcs;
    }
};

// The call table and the function number together tell calls apart; arguments and return address
// do not. The two B0/0B records therefore count as one distinct call, and A0/0B as a second.
TEST_F(DiagHooksTest, KernelCallsAreRingedAndCountedPerCall) {
    psx_bioscall_record(0xB0, 0x0B, 0x1000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x0B, 0x1000, 5, 6, 7, 8, 0x80010004);
    psx_bioscall_record(0xA0, 0x0B, 0x2000, 0, 0, 0, 0, 0);
    EXPECT_EQ(debug_bioscall_seq(), 3u);
    EXPECT_EQ(debug_bioscall_unique_count(), 2u);
    // Numbering starts at 0, so entry 1 is the second record, the one with a0 of 5.
    const BiosCallEntry* e = debug_bioscall_entry(1);
    EXPECT_EQ(e->seq, 1u);
    EXPECT_EQ(e->a0, 5u);
    EXPECT_EQ(e->ra, 0x80010004u);
    // The whole table is scanned, so the test does not depend on which slot a call lands in. The
    // counts must add up to the three records made.
    uint64_t counted = 0;
    for (int i = 0; i < DEBUG_BIOSCALL_UNIQUE; ++i) {
        const BiosCallUnique& u = debug_bioscall_unique_table()[i];
        if (u.count && u.table == 0xB0) {
            EXPECT_EQ(u.count, 2u);
        }
        counted += u.count;
    }
    EXPECT_EQ(counted, 3u);
    // The ring wraps: record number n and n + 65,536 share a slot.
    for (int i = 0; i < DEBUG_BIOSCALL_RING; ++i)
        psx_bioscall_record(0xC0, uint32_t(i % 7), 0, uint32_t(i), 0, 0, 0, 0);
    // The loop adds records 3 to 65,538. The last one lands on slot 2 and replaces record 2, while
    // slot 3 still holds record 3, the oldest one left.
    EXPECT_EQ(debug_bioscall_entry(2)->seq, uint64_t(2 + DEBUG_BIOSCALL_RING));
    EXPECT_EQ(debug_bioscall_entry(3)->seq, 3u);
    // The loop cycles through seven C0 functions, which join the two distinct calls from before: 7
    // + 2 = 9. Wrapping the ring does not reduce this count.
    EXPECT_EQ(debug_bioscall_unique_count(), 9u);
}

TEST_F(DiagHooksTest, ProbeListsMaskRepeatsAndStopAtSixteen) {
    // The three addresses differ only in their top bits and become the same 0x44580, stored once.
    // The 0 and the word add no probe, and commas, spaces, tabs and line feeds all separate items.
    pc_probe_parse_list("0x80044580, 0x00044580\t0xA0044580\n0 junk");
    EXPECT_EQ(probes(), std::vector<uint32_t>{0x44580});
    pc_probe_reset(48);
    pc_probe_arm_qj_intro_defaults();
    pc_probe_parse_list("0x100,0x104,0x108,0x10C,0x110,0x114,0x118,0x11C,0x120,0x124");
    // The defaults fill nine places and the list offers ten more addresses. Seven fit, up to
    // 0x118, and the last three are dropped without disturbing those already stored.
    const std::vector<uint32_t> expected = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18,
                                            0x44DA4, 0x44E58, 0x44EC8, 0x100,   0x104,   0x108,
                                            0x10C,   0x110,   0x114,   0x118};
    EXPECT_EQ(probes(), expected);
    EXPECT_EQ(pc_probe_arm_if_any(), 16);
    EXPECT_EQ(pc_probe_armed(), 1);
    EXPECT_EQ(pc_probe_sample_max(), 48u);
}

TEST_F(DiagHooksTest, ProbesComeFromTheEnvironmentByPreset) {
    struct Case {
        const char* intro;
        const char* list;
        uint32_t first;
        int count;
    };
    // A preset and a list can be combined. With "0" only the list counts, giving one probe; with
    // "9" the nine intro addresses are armed, and the listed 0x44580 is already among them, so the
    // count stays 9.
    const Case cases[] = {
        {"1", nullptr, 0x44580, 9},   {"2", nullptr, 0x44580, 8}, {"3", nullptr, 0x6A52C, 8},
        {"4", nullptr, 0x6A608, 9},   {"5", nullptr, 0x6AAF0, 8}, {"0", "0x1234", 0x1234, 1},
        {"9", "0x44580", 0x44580, 9}, {nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        pc_probe_reset(32);
        c.intro ? setenv("PSX_QJ_INTRO_PROBE", c.intro, 1) : unsetenv("PSX_QJ_INTRO_PROBE");
        c.list ? setenv("PSX_PC_PROBE", c.list, 1) : unsetenv("PSX_PC_PROBE");
        testing::internal::CaptureStdout();
        pc_probe_arm_from_env();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(pc_probe_count(), c.count) << (c.intro ? c.intro : "-");
        EXPECT_EQ(pc_probe_armed(), c.count > 0 ? 1 : 0);
        // With no probes there is no first table entry to check, and the output is not compared.
        if (c.count) {
            EXPECT_EQ(pc_probe_table()[0].pc, c.first);
            EXPECT_EQ(out, "corvane: pc_probe armed (" + std::to_string(c.count) + " pcs)\n");
        }
    }
    unsetenv("PSX_QJ_INTRO_PROBE");
    unsetenv("PSX_PC_PROBE");
}

TEST_F(DiagHooksTest, DirtyBreakFiresOnceAndKeepsTheRegisters) {
    CPUState cpu{};
    cpu.gpr[31] = 0x80011111;
    cpu.gpr[4] = 4;
    cpu.gpr[7] = 7;
    cpu.gpr[29] = 0x801FFF00;
    // The range is half open. The two addresses refused first do not use up the shot, so
    // 0x80010000 still fires.
    debug_dirty_break_arm(0x80010000, 0x80020000);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020000, &cpu), 0) << "high bound excluded";
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x00010000, &cpu), 0) << "compared unmasked";
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010004, &cpu), 0) << "one shot";
    // The values come from the hit itself: ra from register 31, a0 from 4, a3 from 7 and sp from
    // 29. The later call at 0x80010004 changes neither the target nor the hit count.
    DirtyBreakState s;
    debug_dirty_break_state(&s);
    EXPECT_EQ(s.armed, 0);
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.target, 0x80010000u);
    EXPECT_EQ(s.ra, 0x80011111u);
    EXPECT_EQ(s.a0, 4u);
    EXPECT_EQ(s.a3, 7u);
    EXPECT_EQ(s.sp, 0x801FFF00u);
    // Arming again gives a new shot after the first was spent.
    debug_dirty_break_arm(0, 0xFFFFFFFF);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x1234, nullptr), 1);
    debug_dirty_break_state(&s);
    EXPECT_EQ(s.ra, 0u) << "no record: registers read as 0";
}

TEST_F(DiagHooksTest, CycleWatchMeasuresAnchorToEndAndDisarms) {
    // The last argument is how many hits to collect before the watch disarms itself. The anchor is
    // reached at some cycle and the end 250 cycles later; the 100 cycles before the anchor must
    // not be counted.
    debug_cyc_watch_arm(0x80010000, 0x80010100, 1);
    psx_advance_cycles(100);
    // The cycle watch is fed by the same hook as the dirty break, so no break needs to be armed
    // here.
    debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
    psx_advance_cycles(250);
    debug_server_dirty_break_maybe_pause(0x00010100, nullptr); // any segment of the end
    const CycWatchHit* hits = nullptr;
    ASSERT_EQ(debug_cyc_watch_hits(&hits), 1u);
    EXPECT_EQ(hits[0].cycles, 250u);
    EXPECT_EQ(debug_cyc_watch_armed(), 0);
    // Anchor mode: every reach counts, but the same address at the same cycle only once.
    debug_cyc_watch_arm(0x10000, 0, 3);
    // Ten calls fall on five different cycles. The repeat within a round is ignored, so hits come
    // from the first three rounds, 10 cycles apart, and the remaining rounds find the watch
    // disarmed.
    for (int i = 0; i < 5; ++i) {
        debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
        debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
        psx_advance_cycles(10);
    }
    EXPECT_EQ(debug_cyc_watch_hits(&hits), 3u);
    EXPECT_EQ(hits[1].cycles - hits[0].cycles, 10u);
    EXPECT_EQ(debug_cyc_watch_armed(), 0);
}

// The return value is the state actually in force, not the one asked for: with the variable unset
// a request for 1 gives 1, and with "0" the same request gives 0.
TEST_F(DiagHooksTest, FmvQuietNeedsPermissionAndGuestRegistersNeedARecord) {
    EXPECT_EQ(debug_server_set_fmv_quiet(1), 1);
    EXPECT_EQ(debug_server_fmv_quiet(), 1);
    EXPECT_EQ(debug_server_set_fmv_quiet(0), 0);
    debug_diag_hooks_reset();
    setenv("PSX_DEBUG_FMV_QUIET", "0", 1);
    EXPECT_EQ(debug_server_set_fmv_quiet(1), 0);
    EXPECT_EQ(debug_guest_ra(), 0u);
    CPUState cpu{};
    cpu.gpr[31] = 0x1F;
    cpu.gpr[29] = 0x1D;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_guest_ra(), 0x1Fu);
    EXPECT_EQ(debug_guest_sp(), 0x1Du);
    // Withdrawn while the local record still exists, so the hooks cannot be left with a pointer to
    // it.
    debug_server_set_cpu(nullptr);
}

} // namespace
