// The helpers generated code is written with.
#include "core/cpu/generated_contract.h"
#include "core/memory.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// In a temporary directory: the fault reports write psx_crash.txt.
class ContractTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        psx_machine_reset();
        psx_cpu_state_init(&cpu);
    }
    CPUState cpu{};
};

TEST_F(ContractTest, OutermostEpilogueFlushesTheBatch) {
    psx_gen_prologue(0x1FC00000);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u);
    for (int i = 0; i < 3; ++i)
        psx_cyc_step(&cpu, 0);
    psx_gen_prologue(0x540); // a body entered from inside another (a nested dispatch)
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(g_psx_last_fn_entry, 0x540u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 2);
    psx_gen_epilogue();
    EXPECT_EQ(g_psx_cyc_batch, 4u); // the outer body is still running: nothing folded
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_gen_epilogue();
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 4u);
    psx_gen_epilogue(); // never below zero
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(ContractTest, LeaveFlushesAndSetsTheResumeWord) {
    psx_gen_prologue(0x1FC00000);
    psx_cyc_step(&cpu, 0);
    psx_cyc_step(&cpu, 0);
    psx_gen_leave(&cpu, 0x80010000);
    EXPECT_EQ(cpu.pc, 0x80010000u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 2u);
    psx_gen_epilogue();
}

TEST_F(ContractTest, ResumeLabelIsTakenOnce) {
    cpu.pc = 0xBFC1E51C;
    EXPECT_EQ(psx_gen_resume_label(&cpu), 0xBFC1E51Cu);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_gen_resume_label(&cpu), 0u);
}

TEST(ContractArithmetic, AddAndSubOverflowIsSignedOverflowOnly) {
    struct Case {
        char op;
        uint32_t a, b;
        bool overflows;
    } cases[] = {
        {'+', 0x7FFFFFFF, 1, true},           {'+', 0x80000000, 0xFFFFFFFF, true},
        {'+', 0x7FFFFFFF, 0, false},          {'+', 0xFFFFFFFF, 1, false},
        {'+', 0x80000000, 0x7FFFFFFF, false}, {'+', 0x40000000, 0x40000000, true},
        {'+', 0xC0000000, 0xC0000000, false}, {'+', 0xBFFFFFFF, 0xC0000000, true},
        {'-', 0x80000000, 1, true},           {'-', 0x7FFFFFFF, 0xFFFFFFFF, true},
        {'-', 0x80000000, 0, false},          {'-', 0xFFFFFFFF, 0x7FFFFFFF, false},
        {'-', 0x00000000, 0x80000000, true},  {'-', 0xFFFFFFFF, 0x80000000, false},
        {'-', 0x40000000, 0xC0000000, true},  {'-', 0x3FFFFFFF, 0xC0000000, false},
    };
    for (const Case& c : cases) {
        const int overflows =
            c.op == '+' ? psx_gen_add_overflows(c.a, c.b) : psx_gen_sub_overflows(c.a, c.b);
        EXPECT_EQ(overflows != 0, c.overflows) << std::hex << c.a << c.op << c.b;
    }
}

TEST_F(ContractTest, OverflowEntersTheGuestVector) {
    struct Case {
        uint32_t epc;
        int in_slot;
        uint32_t sr, vector, cause;
    } cases[] = {
        {0x80010040, 0, 0x00000401, 0x80000080, 12u << 2},
        {0x80010040, 1, 0x00400401, 0xBFC00180, 0x80000000u | (12u << 2)},
    };
    for (const Case& c : cases) {
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u | (9u << 2); // BD and an old code to clear
        psx_gen_overflow(&cpu, c.epc, c.in_slot);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u | c.cause) << "software bits kept";
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x04u) << "interrupts off, kernel mode";
    }
}

TEST_F(ContractTest, MultiplyWaitInsideABodyCountsTheInstructionsBetween) {
    // A generated body: li a0; li a1; mult; n independent instructions; mflo. Inside a body the
    // charges stay in the batch until the epilogue, yet they are time the multiplier had: the
    // product of small operands is ready 7 cycles after MULT's issue, MFLO's issue cycle is one
    // of them, and a single remaining cycle is covered by it. Worked out:
    //   n = 0: 4 + 6 = 10   n = 3: 7 + 3 = 10   n = 5: 9 + 0 = 9   n = 10: 14 + 0 = 14
    struct Case {
        int n;
        uint64_t cycles;
    } cases[] = {{0, 10}, {3, 10}, {5, 9}, {10, 14}};
    for (const Case& c : cases) {
        psx_machine_reset();
        psx_devices_service_to_now();
        const uint64_t before = psx_get_cycle_count();
        psx_gen_prologue(0x1FC00000);
        psx_cyc_step(&cpu, 0);
        psx_cyc_step(&cpu, 0);
        psx_cyc_step(&cpu, 0);
        psx_gen_mult(&cpu, 3, 5);
        for (int i = 0; i < c.n; ++i)
            psx_cyc_step(&cpu, 0);
        psx_cyc_step(&cpu, 0);
        EXPECT_EQ(psx_gen_mflo(&cpu), 15u);
        psx_gen_epilogue();
        EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << "n = " << c.n;
    }
}

TEST_F(ContractTest, DivideGivesTheConsolesResults) {
    struct Case {
        bool is_signed;
        uint32_t rs, rt, lo, hi;
    } cases[] = {
        {true, uint32_t(-5), 0, 1, uint32_t(-5)},
        {true, 5, 0, 0xFFFFFFFF, 5},
        {true, 0, 0, 0xFFFFFFFF, 0},
        {true, 0x80000000, uint32_t(-1), 0x80000000, 0},
        {true, uint32_t(-7), 2, uint32_t(-3), uint32_t(-1)},
        {false, 5, 0, 0xFFFFFFFF, 5},
        {false, 0xFFFFFFFF, 2, 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases) {
        if (c.is_signed)
            psx_gen_div(&cpu, c.rs, c.rt);
        else
            psx_gen_divu(&cpu, c.rs, c.rt);
        EXPECT_EQ(cpu.lo, c.lo) << std::hex << c.rs << "/" << c.rt;
        EXPECT_EQ(cpu.hi, c.hi) << std::hex << c.rs << "/" << c.rt;
    }
    // The quotient is ready 37 cycles later: reading it now waits.
    const uint64_t before = psx_get_cycle_count();
    psx_gen_div(&cpu, 10, 3);
    EXPECT_EQ(psx_gen_mflo(&cpu), 3u);
    EXPECT_EQ(psx_gen_mfhi(&cpu), 1u);
    EXPECT_EQ(psx_get_cycle_count() - before, uint64_t(PSX_DIV_LATENCY));
}

TEST_F(ContractTest, MultiplyIsSigned) {
    psx_gen_mult(&cpu, uint32_t(-3), 7);
    EXPECT_EQ(cpu.lo, uint32_t(-21));
    EXPECT_EQ(cpu.hi, 0xFFFFFFFFu);
    psx_gen_mult(&cpu, 0x80000000, 0x80000000);
    EXPECT_EQ(cpu.hi, 0x40000000u);
    EXPECT_EQ(cpu.lo, 0u);
}

TEST(ContractLoads, UnalignedWordMergesByteLanes) {
    // Memory bytes 0x11 0x22 0x33 0x44 at an aligned word; rt starts as 0xAABBCCDD.
    const uint32_t word = 0x44332211, rt = 0xAABBCCDD;
    const uint32_t lwl[4] = {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211};
    const uint32_t lwr[4] = {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(psx_gen_lwl_merge(rt, word, 0x80001000 + k), lwl[k]) << k;
        EXPECT_EQ(psx_gen_lwr_merge(rt, word, 0x80001000 + k), lwr[k]) << k;
    }
    // The pair at an unaligned address reads the whole word.
    EXPECT_EQ(psx_gen_lwr_merge(psx_gen_lwl_merge(rt, word, 3), word, 0), word);
}

TEST_F(ContractTest, Mfc0IsALoadWithNoDelayCredit) {
    cpu.cop0[PSX_COP0_SR] = 0x10000401;
    psx_gen_mfc0(&cpu, 8, PSX_COP0_SR);
    EXPECT_EQ(cpu.gpr[8], 0x10000401u);
    EXPECT_EQ(cpu.ld_pending_reg, 8);
    EXPECT_EQ(cpu.ld_pending_credit, 0);
    psx_gen_mfc0(&cpu, 0, PSX_COP0_SR);
    EXPECT_EQ(cpu.gpr[0], 0u);
}

TEST_F(ContractTest, RfePopsTheModeStack) {
    cpu.cop0[PSX_COP0_SR] = 0x4000003C; // old and previous pairs set, current clear
    psx_gen_rfe(&cpu);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x4000000Fu); // previous to current, old to previous
}

TEST_F(ContractTest, LoadsReadThroughTheBusAndBecomeThePendingLoad) {
    psx_write_word(0x80001000, 0x8000FF80);
    EXPECT_EQ(psx_gen_load_word(&cpu, 0x80001000, 8, 1u << 9, 0x80010000), 0x8000FF80u);
    EXPECT_EQ(cpu.ld_pending_reg, 8);
    EXPECT_EQ(psx_gen_load_half(&cpu, 0x80001002, 10, 0, 0x80010004), 0x8000u);
    EXPECT_EQ(psx_gen_load_byte(&cpu, 0x80001000, 11, 0), 0x80u);
    EXPECT_EQ(cpu.ld_pending_reg, 11);
}

TEST_F(ContractTest, MisalignedLoadReportsAndEndsTheRun) {
    EXPECT_EXIT(psx_gen_load_word(&cpu, 0x80001002, 8, 0, 0x80010040), ::testing::ExitedWithCode(1),
                "addr=0x80001002 PC=0x80010040");
    EXPECT_EXIT(psx_gen_load_half(&cpu, 0x80001001, 8, 0, 0x80010044), ::testing::ExitedWithCode(1),
                "addr=0x80001001 PC=0x80010044");
}

TEST_F(ContractTest, StoresGoThroughTheRecordAndNoteTheirAddress) {
    uint32_t seen_address = 0, seen_value = 0;
    static uint32_t* s_addr;
    static uint32_t* s_value;
    s_addr = &seen_address;
    s_value = &seen_value;
    cpu.write_half = [](uint32_t a, uint32_t v) {
        *s_addr = a;
        *s_value = v;
    };
    psx_gen_store_half(&cpu, 0x80001002, 0x12345678, 0x80010040);
    EXPECT_EQ(seen_address, 0x80001002u);
    EXPECT_EQ(seen_value, 0x5678u);
    EXPECT_EQ(g_debug_last_store_pc, 0x80010040u);
}

TEST_F(ContractTest, ContinuationStubResumesItsParentAtTheLabel) {
    static uint32_t s_resumed_at;
    s_resumed_at = 1;
    PsxGeneratedFn parent = [](CPUState* c) { s_resumed_at = psx_gen_resume_label(c); };
    psx_gen_continue(&cpu, parent, 0xBFC00010);
    EXPECT_EQ(s_resumed_at, 0xBFC00010u);
    EXPECT_EQ(cpu.pc, 0u);
}

} // namespace
