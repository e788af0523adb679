#include "core/code_coherence.h"
#include "config/env_switch.h"
#include "core/fntrace.h"
#include "dispatch_fixture.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class FntraceTest : public DispatchTest {
  protected:
    void SetUp() override {
        DispatchTest::SetUp();
        unsetenv("PSX_FNTRACE_ALL");
        unsetenv("PSX_FNTRACE_ARM");
        psx_env_reset_cache();
        fntrace_state()->all_env = -1;
        fntrace_clear();
    }
    void TearDown() override {
        unsetenv("PSX_FNTRACE_ALL");
        unsetenv("PSX_FNTRACE_ARM");
        psx_env_reset_cache();
        fntrace_arm(0);
        DispatchTest::TearDown();
    }
    // Lays down what the game start clears, so that the clearing shows.
    void dirty_boot_state() {
        std::memset(ram, 0xAB, 16);
        dirty_ram_mark_executable_range(0x10000, 0x1000);
    }
    bool boot_state_cleared() {
        for (int i = 0; i < 16; ++i)
            if (ram[i] != 0) return false;
        return !dirty_ram_is_dirty(0x10000);
    }
};

TEST_F(FntraceTest, WithoutAnEntryAddressTheGameNeverStarts) {
    for (uint32_t target : {0x80010000u, 0u, 0x80000080u})
        fntrace_record(&cpu, target);
    EXPECT_FALSE(fntrace_is_game_started());
}

TEST_F(FntraceTest, GameStartsAtTheFirstArrivalInAnySegment) {
    psx_set_overlay_region_floor(0x98000);
    for (uint32_t alias : {0x80010000u, 0x00010000u, 0xA0010000u}) {
        fntrace_set_game_range(0x80010000);
        dirty_boot_state();
        fntrace_record(&cpu, 0x80010004); // near, but not the entry
        EXPECT_FALSE(fntrace_is_game_started());
        fntrace_record(&cpu, alias);
        EXPECT_TRUE(fntrace_is_game_started()) << std::hex << alias;
        EXPECT_TRUE(boot_state_cleared());
        // Later arrivals change nothing.
        dirty_boot_state();
        fntrace_record(&cpu, alias);
        EXPECT_TRUE(fntrace_is_game_started());
        EXPECT_EQ(ram[0], 0xAB);
    }
}

TEST_F(FntraceTest, InterpreterReportsGameStartToo) {
    fntrace_set_game_range(0x00010000);
    fntrace_maybe_mark_game_started(&cpu, 0x80010008);
    EXPECT_FALSE(fntrace_is_game_started());
    fntrace_maybe_mark_game_started(&cpu, 0x80010000);
    EXPECT_TRUE(fntrace_is_game_started());
}

TEST_F(FntraceTest, DispatchTailKeepsTheLatestDispatches) {
    for (uint32_t i = 0; i < 200; ++i) {
        cpu.gpr[kRa] = i;
        cpu.gpr[kSp] = 0x801FF000;
        fntrace_record(&cpu, 0x80020000 + 4 * i);
    }
    const PsxDispTailEntry& last =
        fntrace_state()->disp_tail[(fntrace_state()->disp_tail_seq - 1) % PSX_DISP_TAIL_SIZE];
    EXPECT_EQ(last.target, 0x80020000u + 4 * 199);
    EXPECT_EQ(last.ra, 199u);
    EXPECT_EQ(last.sp, 0x801FF000u);
}

TEST_F(FntraceTest, StackSwitchesAreRecorded) {
    // The last stack seen outlives a test: start from a known one, far from the game's stack.
    cpu.gpr[kSp] = 0x1F800100;
    fntrace_record(&cpu, 0x80020000);
    cpu.gpr[kSp] = 0x801FF000;
    fntrace_record(&cpu, 0x80020000); // a switch from the scratchpad
    const uint64_t seq = fntrace_state()->spdom_seq;
    cpu.gpr[kSp] = 0x801F0100; // XOR 0xF100: same domain
    fntrace_record(&cpu, 0x80020004);
    EXPECT_EQ(fntrace_state()->spdom_seq, seq);
    cpu.gpr[kSp] = 0x1F800300; // to the scratchpad
    cpu.gpr[kRa] = 0x80020010;
    fntrace_record(&cpu, 0x80020008);
    ASSERT_EQ(fntrace_state()->spdom_seq, seq + 1);
    const PsxSpdomEntry& e = fntrace_state()->spdom_ring[seq % PSX_SPDOM_RING_SIZE];
    EXPECT_EQ(e.seq, seq);
    EXPECT_EQ(e.prev_sp, 0x801FF000u); // the last sp remembered, not the one in between
    EXPECT_EQ(e.new_sp, 0x1F800300u);
    EXPECT_EQ(e.target, 0x80020008u);
    EXPECT_EQ(e.ra, 0x80020010u);
    EXPECT_EQ(e.tcb, 0u); // no process control block yet
}

TEST_F(FntraceTest, ArmedAddressesAreTraced) {
    fntrace_arm(0x80020000);
    cpu.gpr[kA0] = 0xA0;
    cpu.gpr[kS3] = 0x53;
    cpu.gpr[kSp] = 0x801FF000;
    cpu.gpr[kRa] = 0x80011111;
    fntrace_record(&cpu, 0x80020004);
    fntrace_record(&cpu, 0x80020000);
    ASSERT_EQ(fntrace_state()->seq, 1u);
    const PsxFntraceEntry& e = fntrace_state()->ring[0];
    EXPECT_EQ(e.target, 0x80020000u);
    EXPECT_EQ(e.ra, 0x80011111u);
    EXPECT_EQ(e.a0, 0xA0u);
    EXPECT_EQ(e.s3, 0x53u);
    EXPECT_EQ(e.sp, 0x801FF000u);
    fntrace_arm(0xFFFFFFFF);
    fntrace_record(&cpu, 0x80020004);
    EXPECT_EQ(fntrace_state()->seq, 2u);
    fntrace_arm(0);
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(fntrace_state()->seq, 2u);
}

TEST_F(FntraceTest, TraceAllFromTheEnvironment) {
    struct Case {
        const char* value;
        uint64_t traced;
    } cases[] = {{"1", 1}, {"yes", 1}, {"0", 0}, {"00", 0}, {"", 0}};
    for (const Case& c : cases) {
        setenv("PSX_FNTRACE_ALL", c.value, 1);
        psx_env_reset_cache();
        fntrace_state()->all_env = -1;
        fntrace_clear();
        fntrace_record(&cpu, 0x80020000);
        EXPECT_EQ(fntrace_state()->seq, c.traced) << '"' << c.value << '"';
    }
}

TEST_F(FntraceTest, NullJumpFreezesTheLogButIsItselfTraced) {
    fntrace_arm(0xFFFFFFFF);
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(fntrace_state()->insn_log_frozen, 0);
    fntrace_record(&cpu, 0x00000000);
    EXPECT_EQ(fntrace_state()->insn_log_frozen, 1);
    EXPECT_EQ(fntrace_state()->seq, 2u);
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(fntrace_state()->seq, 2u);
}

TEST_F(FntraceTest, ArmingKeepsAtMostThirtyTwoDistinctAddresses) {
    for (uint32_t i = 0; i < 33; ++i)
        fntrace_arm(0x80020000 + 4 * i);
    fntrace_arm(0x80020000); // already armed
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x80020000u + 4 * 31);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm_clear();
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(FntraceTest, ArmsFromAVariable) {
    setenv("PSX_FNTRACE_ARM", "0x80010000,all", 1);
    psx_env_reset_cache();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 1u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    fntrace_record(&cpu, 0x80020000); // traced: all
    EXPECT_EQ(fntrace_state()->seq, 1u);

    fntrace_arm(0);
    // Bases, separators, words that are not numbers, and an "all" that is part of a word.
    setenv("PSX_FNTRACE_ARM", " 0x10;021\t30\r\nallx 12abc ALL;", 1);
    psx_env_reset_cache();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    ASSERT_EQ(fntrace_arm_count(), 3u);
    EXPECT_EQ(fntrace_arm_get(0), 0x10u);
    EXPECT_EQ(fntrace_arm_get(1), 021u);
    EXPECT_EQ(fntrace_arm_get(2), 30u);
    fntrace_clear();
    fntrace_record(&cpu, 0x80020000);
    EXPECT_EQ(fntrace_state()->seq, 1u); // "ALL" at the end armed everything

    fntrace_arm(0);
    fntrace_arm_from_env("PSX_UNSET_VARIABLE");
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(FntraceTest, GameTextHooksAreEmpty) {
    EXPECT_EQ(psx_game_address_in_text(0x80010000), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80010000), 0);
    EXPECT_EQ(psx_game_text_native_ok_full(), 0);
    psx_write_word(0x80000200, 0x12345678);
    EXPECT_EQ(parity_rw_cb(&cpu, 0x80000200), 0x12345678u);
}

} // namespace
