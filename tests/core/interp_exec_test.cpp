// The executor on hand-made code: load delays, delay slots, division edge cases, address errors,
// coprocessor 0, calls into native code, the instruction guard and unsupported instructions.
#include "core/bios_module.h"
#include "config/env_switch.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/interp_blocks.h"
#include "fixture_bios.h"
#include "interp_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace mips;

// The console's load delay, worked out by hand: the instruction after a load still sees the old
// value, a write by that instruction overtakes the load, LWL/LWR merge into the pending value,
// and of two loads in a row into one register the later stays. The same in kernel-area code and
// game RAM, on the decoded-block path and the reference executor.
TEST_F(InterpTest, LoadDelayFollowsTheConsoleInEveryRegionOnBothPaths) {
    constexpr uint32_t kOld = 0x11111111u, kWord0 = 0xAABBCCDDu, kWord1 = 0x44332211u;
    struct Case {
        const char* what;
        uint32_t first, second; // the load and the instruction in its delay
        uint32_t t0_before;
        uint32_t t1, t2, t0; // t1 = t0 after the second; t2 = t0 one instruction later
    };
    const Case cases[] = {
        {"read in the delay sees the old value", mem(MIPS_OP_LW, t0, 0, a0), addu(t3, t0, zero),
         kOld, kWord0, kWord0, kWord0},
        {"a write in the delay wins", mem(MIPS_OP_LW, t0, 0, a0), addiu(t0, zero, 0x1F), kOld, 0x1F,
         0x1F, 0x1F},
        {"a move into the loaded register wins", mem(MIPS_OP_LW, t0, 0, a0), addu(t0, a1, zero),
         kOld, 0x80, 0x80, 0x80},
        // LWL at byte 1 takes the low two bytes of the second word into the upper half of the
        // pending value; its own result is one instruction late in turn.
        {"LWL merges into the pending value", mem(MIPS_OP_LW, t0, 0, a0),
         mem(MIPS_OP_LWL, t0, 5, a0), kOld, kWord0, 0x2211CCDDu, 0x2211CCDDu},
        {"LWR merges into the pending value", mem(MIPS_OP_LW, t0, 4, a0),
         mem(MIPS_OP_LWR, t0, 2, a0), kOld, kWord1, 0x4433AABBu, 0x4433AABBu},
        {"two loads keep the later", mem(MIPS_OP_LW, t0, 0, a0), mem(MIPS_OP_LW, t0, 4, a0), kOld,
         kOld, kWord1, kWord1},
        {"the later load keeps its value when it equals the old", mem(MIPS_OP_LW, t0, 0, a0),
         mem(MIPS_OP_LW, t0, 4, a0), kWord1, kWord1, kWord1, kWord1},
        {"the load's base is read before it lands", mem(MIPS_OP_LW, a2, 0, a0),
         mem(MIPS_OP_LW, t0, 4, a2), kOld, kOld, kWord1, kWord1},
    };
    for (const bool blocks : {true, false}) {
        for (const uint32_t code : {0x80008000u, kCode}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << (blocks ? ", blocks" : ", reference")
                                                << " at " << std::hex << code);
                interp_blocks_set_enabled(blocks ? 1 : 0);
                put(kData, {kWord0, kWord1});
                // t1 copies t0 right after the pair, while the second's own load may be pending.
                put(code, {c.first, c.second, addu(t1, t0, zero), addu(t2, t0, zero), jr(ra), nop});
                cpu.gpr[a0] = kData;
                cpu.gpr[a1] = 0x80;
                cpu.gpr[a2] = kData;
                cpu.gpr[t0] = c.t0_before;
                cpu.gpr[t3] = 0;
                ASSERT_EQ(run(code), 1);
                EXPECT_EQ(cpu.pc, kRet);
                if (c.second == addu(t3, t0, zero)) {
                    EXPECT_EQ(cpu.gpr[t3], kOld) << "the delay slot read the old value";
                }
                EXPECT_EQ(cpu.gpr[t1], c.t1);
                EXPECT_EQ(cpu.gpr[t2], c.t2);
                EXPECT_EQ(cpu.gpr[t0], c.t0);
                EXPECT_EQ(interp_ld_delay_pending(), 0);
            }
        }
    }
    interp_blocks_set_enabled(1);
}

TEST_F(InterpTest, LwlAfterDelayedLoadMergesIntoTheLoadedValue) {
    const uint32_t code = 0x80008000u;
    put(kData, {0xAABBCCDDu, 0x44332211u});
    put(code, {mem(MIPS_OP_LW, t0, 0, a0), mem(MIPS_OP_LWL, t0, 5, a0), addu(t1, t0, zero),
               addu(t2, t0, zero), jr(ra), nop});
    cpu.gpr[a0] = kData;
    cpu.gpr[t0] = 0x99999999u;
    ASSERT_EQ(run(code), 1);
    // LWL at byte 1 takes the low two bytes of the word into the upper half.
    EXPECT_EQ(cpu.gpr[t2], 0x2211CCDDu);
    EXPECT_EQ(cpu.gpr[t0], 0x2211CCDDu);
}

TEST_F(InterpTest, DelayedLoadIsWrittenWhenTheRunEnds) {
    const uint32_t code = 0x80008000u;
    put(kData, {0x12345678u});
    // The load is the delay slot of the run's last jump.
    put(code, {jr(ra), mem(MIPS_OP_LW, t0, 0, a0)});
    cpu.gpr[a0] = kData;
    ASSERT_EQ(run(code), 1);
    EXPECT_EQ(cpu.gpr[t0], 0x12345678u);
    EXPECT_EQ(interp_ld_delay_pending(), 0);
}

// Whatever a long jump out of the executor left in its state (a pending load, a latched
// unsupported word, a raised exception, a delay slot's outer destination), the machine's reset
// puts it at rest: the next run is the power-on run.
TEST_F(InterpTest, MachineResetPutsTheExecutorAtRest) {
    struct Case {
        const char* what;
        void (*leave)(InterpExecState*);
    };
    const Case cases[] = {
        {"a load pending into t0",
         [](InterpExecState* s) {
             s->ld_pend_armed = 1;
             s->ld_pend_rt = t0;
             s->ld_pend_val = 0xDEAD;
         }},
        {"an unsupported word latched", [](InterpExecState* s) { s->unsupported_seen = 1; }},
        {"an exception raised", [](InterpExecState* s) { s->exception_raised = 1; }},
        {"a slot's outer destination", [](InterpExecState* s) { s->outer_dest = kData; }},
    };
    for (const bool blocks : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (blocks ? ", blocks" : ", reference"));
            TearDown();
            SetUp();
            c.leave(interp_exec_state());
            psx_machine_reset(); // the attached record too: the run's registers come after
            g_psx_icache_active = 0;
            cpu.gpr[sp] = kStack;
            cpu.gpr[ra] = kRet;
            interp_blocks_set_enabled(blocks ? 1 : 0);
            EXPECT_EQ(interp_ld_delay_pending(), 0);
            EXPECT_EQ(interp_exec_state()->unsupported_seen, 0);
            EXPECT_EQ(interp_exec_state()->exception_raised, 0);
            put(kCode, {beq(t0, zero, 2), addiu(t0, zero, 5), addiu(v0, zero, 1),
                        addiu(v1, zero, 2), jr(ra), nop});
            ASSERT_EQ(run(kCode), 1);
            EXPECT_EQ(cpu.pc, kRet);
            EXPECT_EQ(cpu.gpr[t0], 5u);
            EXPECT_EQ(cpu.gpr[v0], 0u) << "the taken branch skips this";
            EXPECT_EQ(cpu.gpr[v1], 2u);
        }
    }
    interp_blocks_set_enabled(1);
}

TEST_F(InterpTest, BranchConditionUsesValuesFromBeforeTheDelaySlot) {
    put(kCode, {beq(t0, zero, 2), addiu(t0, zero, 5), addiu(v0, zero, 1), addiu(v1, zero, 2),
                jr(ra), nop});
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu.gpr[t0], 5u);
    EXPECT_EQ(cpu.gpr[v0], 0u) << "the taken branch skips this";
    EXPECT_EQ(cpu.gpr[v1], 2u);
}

TEST_F(InterpTest, LinkingBranchesAndJalrLinkR31) {
    // BLTZAL not taken still links; JALR with rd = 0 links r31 and the callee returns through it.
    const uint32_t callee = kCode + 0x100;
    put(callee, {addiu(v1, zero, 9), jr(ra), nop});
    put(kCode, {addu(s0, ra, zero), bltzal(zero, 4), nop, addu(t3, ra, zero), lui(t0, callee >> 16),
                ori(t0, t0, callee & 0xFFFF), r_type(MIPS_FN_JALR, t0, 0, 0), nop,
                addu(ra, s0, zero), jr(ra), nop});
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[t3], kCode + 12);
    EXPECT_EQ(cpu.gpr[v1], 9u);
}

TEST_F(InterpTest, DivisionEdgeCasesGiveTheConsolesResults) {
    struct Case {
        bool is_unsigned;
        uint32_t n, d, lo, hi;
    };
    const Case cases[] = {
        {false, 7, 0, 0xFFFFFFFFu, 7},
        {false, 0, 0, 0xFFFFFFFFu, 0},
        {false, 0xFFFFFFF9u, 0, 1, 0xFFFFFFF9u},
        {false, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
        {false, 0xFFFFFFF9u, 2, 0xFFFFFFFDu, 0xFFFFFFFFu},
        {true, 0xFFFFFFF9u, 0, 0xFFFFFFFFu, 0xFFFFFFF9u},
        {true, 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
        {true, 100, 7, 14, 2},
        {true, 0, 0, 0xFFFFFFFFu, 0},
        {false, 0x80000000u, 0, 1, 0x80000000u},
        {false, 0x80000000u, 1, 0x80000000u, 0},
        {false, 7, 0xFFFFFFFEu, 0xFFFFFFFDu, 1},
    };
    // On the decoded-block path and the reference executor alike.
    for (const bool blocks : {true, false}) {
        interp_blocks_set_enabled(blocks ? 1 : 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (blocks ? "blocks " : "reference ") << c.is_unsigned
                                            << " " << c.n << "/" << c.d);
            put(kCode,
                {c.is_unsigned ? divu(a0, a1) : div(a0, a1), mflo(v0), mfhi(v1), jr(ra), nop});
            cpu.gpr[a0] = c.n;
            cpu.gpr[a1] = c.d;
            ASSERT_EQ(run(kCode), 1);
            EXPECT_EQ(cpu.gpr[v0], c.lo);
            EXPECT_EQ(cpu.gpr[v1], c.hi);
        }
    }
    interp_blocks_set_enabled(1);
}

TEST_F(InterpTest, InstructionsBetweenMultiplyAndReadHideTheWait) {
    // li a0,3; li a1,5; mult a0,a1; n x addiu t0,t0,1; mflo v0; jr ra; nop. One cycle per
    // instruction (no fetch costs), so the run costs n + 6 plus the wait at MFLO: the product of
    // small operands is ready 7 cycles after MULT's issue cycle, MFLO's own issue cycle is one
    // of them, and a wait of a single cycle is covered by that issue cycle too. Worked out:
    //   n = 0: 6 + 6 = 12   n = 2: 8 + 4 = 12   n = 4: 10 + 2 = 12
    //   n = 5: 11 + 0 = 11 (1 cycle left, covered)   n = 8: 14 + 0 = 14
    // and for DIV (37 cycles) with n = 30: 36 + 6 = 42.
    struct Case {
        uint32_t op; // the SPECIAL function: MULT or DIV
        int n;
        uint64_t cycles;
    } cases[] = {{MIPS_FN_MULT, 0, 12}, {MIPS_FN_MULT, 2, 12}, {MIPS_FN_MULT, 4, 12},
                 {MIPS_FN_MULT, 5, 11}, {MIPS_FN_MULT, 8, 14}, {MIPS_FN_DIV, 30, 42}};
    for (const Case& c : cases) {
        std::vector<uint32_t> code = {addiu(a0, zero, 3), addiu(a1, zero, 5),
                                      r_type(c.op, a0, a1, 0)};
        for (int i = 0; i < c.n; ++i)
            code.push_back(addiu(t0, t0, 1));
        for (uint32_t w : {mflo(v0), jr(ra), nop})
            code.push_back(w);
        for (size_t i = 0; i < code.size(); ++i)
            psx_write_word(kCode + 4 * uint32_t(i), code[i]);
        const uint64_t before = psx_get_cycle_count();
        ASSERT_EQ(run(kCode), 1);
        EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << "n = " << c.n;
        EXPECT_EQ(cpu.gpr[v0], c.op == MIPS_FN_MULT ? 15u : 0u);
    }
}

TEST_F(InterpTest, SignedOverflowRaisesTheOverflowException) {
    // ADD, ADDI and SUB with operands whose true result leaves the signed 32-bit range: the
    // console raises exception 12 (EPC on the instruction, or on the branch with BD when the
    // instruction is a delay slot) and leaves the destination alone. Within range they write.
    const uint32_t sub_v0 = r_type(MIPS_FN_SUB, a0, a1, v0),
                   addi_v0 = i_type(MIPS_OP_ADDI, a0, v0, 0xFFFF);
    struct Case {
        uint32_t insn, x, y;
        bool overflows;
        bool in_slot;
        uint32_t sr;
        uint32_t result;
    } cases[] = {
        {add(v0, a0, a1), 0x7FFFFFFF, 1, true, false, 0x1, 0},
        {add(v0, a0, a1), 0x80000000u, 0x80000000u, true, false, 0x1, 0},
        {add(v0, a0, a1), 0x7FFFFFFE, 1, false, false, 0x1, 0x7FFFFFFF},
        {addi_v0, 0x80000000u, 0, true, false, 0x400001, 0}, // addi v0, a0, -1; BEV set
        {addi_v0, 0x80000001u, 0, false, false, 0x1, 0x80000000u},
        {sub_v0, 0x80000000u, 1, true, false, 0x1, 0},
        {sub_v0, 0x7FFFFFFF, 0xFFFFFFFFu, true, true, 0x1, 0},
        {sub_v0, 0xFFFFFFFFu, 0x7FFFFFFF, false, false, 0x1, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.insn << " " << c.x << " " << c.y);
        if (c.in_slot)
            put(kCode, {j(kCode + 0x40), c.insn});
        else
            put(kCode, {c.insn, jr(ra), nop});
        cpu.gpr[a0] = c.x;
        cpu.gpr[a1] = c.y;
        cpu.gpr[v0] = 0x5EED;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        ASSERT_EQ(run(kCode), 1);
        if (!c.overflows) {
            EXPECT_EQ(cpu.gpr[v0], c.result);
            EXPECT_EQ(cpu.pc, kRet);
            continue;
        }
        EXPECT_EQ(cpu.gpr[v0], 0x5EEDu) << "nothing written";
        EXPECT_EQ(cpu.pc, (c.sr & 0x400000) ? 0xBFC00180u : 0x80000080u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], (12u << 2) | (c.in_slot ? 0x80000000u : 0));
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x4u) << "the enable/mode stack pushed";
    }
}

TEST_F(InterpTest, MisalignedAccessesEnterTheAddressErrorVector) {
    struct Case {
        const char* what;
        uint32_t insn;
        uint32_t base;
        bool bev;
        uint32_t bad_address, code, vector;
    };
    const Case cases[] = {
        {"LW odd, BEV", mem(MIPS_OP_LW, t0, 1, a0), kData, true, kData + 1, 4, 0xBFC00180u},
        {"LH odd", mem(MIPS_OP_LH, t0, 3, a0), kData, false, kData + 3, 4, 0x80000080u},
        {"SW bit 1", mem(MIPS_OP_SW, t0, 2, a0), kData, false, kData + 2, 5, 0x80000080u},
        {"JR misaligned", jr(a0), kData + 2, false, kData + 2, 4, 0x80000080u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(kCode, {nop, c.insn, nop, jr(ra), nop});
        cpu.gpr[a0] = c.base;
        cpu.gpr[t0] = 0x5555;
        cpu.cop0[PSX_COP0_SR] =
            (c.bev ? uint32_t(PSX_SR_BOOT) : 0u) | 0x0D; // KUp:IEp = 1:1 ... IEc set
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | (9u << 2) | 0x300;
        ASSERT_EQ(run(kCode), 1);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 4);
        EXPECT_EQ(cpu.cop0[8], c.bad_address);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], (c.code << 2) | 0x300) << "BD and the old code cleared";
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x34u) << "the enable/mode stack pushed";
        EXPECT_EQ(cpu.gpr[t0], 0x5555u) << "the faulting load writes nothing";
        dirty_ram_ld_delay_discard();
    }
}

TEST_F(InterpTest, FaultInADelaySlotKeepsTheException) {
    put(kCode, {j(kCode + 0x40), mem(MIPS_OP_LW, t0, 1, a0)});
    cpu.gpr[a0] = kData;
    cpu.cop0[PSX_COP0_SR] = 0;
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u) << "the jump does not override the exception";
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode) << "EPC names the branch";
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 1u) << "BD set";
}

TEST_F(InterpTest, Cop0WritesAndRfe) {
    put(kCode, {mtc0(a0, PSX_COP0_CAUSE), mfc0(v0, PSX_COP0_CAUSE), mtc0(a1, PSX_COP0_SR), rfe,
                mfc0(v1, PSX_COP0_SR), jr(ra), nop});
    cpu.cop0[PSX_COP0_CAUSE] = 0x0000001Cu;
    cpu.gpr[a0] = 0xFFFFFFFFu;
    cpu.gpr[a1] = 0x0000003Cu; // IEc clear: the pending software interrupt stays pending
    ASSERT_EQ(run(kCode), 1);
    EXPECT_EQ(cpu.gpr[v0], 0x0000031Cu) << "MTC0 to CAUSE changes only bits 8 and 9";
    EXPECT_EQ(cpu.gpr[v1], 0x0000003Fu) << "RFE pops two bits and keeps bits 4 and 5";
}

TEST_F(InterpTest, SoftwareInterruptAfterMtc0KeepsADelayedLoad) {
    // Kernel-area code: lw t0 (delayed); mtc0 a1, CAUSE sets software interrupt 0, enabled in
    // SR, so the handler runs before the next instruction. The load's value must survive it:
    // the handler's own code would otherwise complete the delay into its registers, and the
    // interrupted ones come back without it.
    //   vector 0x80: lui k0,0x8000; addiu k0,k0,0x6000
    //   0x80006000:  mtc0 zero, CAUSE; mfc0 k0, EPC; jr k0; rfe
    constexpr uint32_t kLow = 0x80008000u, kHandler = 0x80006000u;
    ASSERT_EQ(psx_bios_activate(&Fixture_psx_bios_backend), 1);
    put(0x80000080u, {lui(26, 0x8000), addiu(26, 26, 0x6000)});
    put(kHandler, {mtc0(zero, PSX_COP0_CAUSE), mfc0(26, PSX_COP0_EPC), jr(26), rfe});
    put(kData, {0xAABBCCDDu});
    put(kLow,
        {mem(MIPS_OP_LW, t0, 0, a0), mtc0(a1, PSX_COP0_CAUSE), addu(v0, t0, zero), jr(ra), nop});
    cpu.gpr[a0] = kData;
    cpu.gpr[a1] = 0x100;
    cpu.gpr[t0] = 0x11111111u;
    cpu.cop0[PSX_COP0_SR] = 0x101; // IEc and the mask bit of software interrupt 0
    int dispatches = run(kLow);
    // The run stops at the interrupt's return (below 0x10000 a run ends at its first transfer).
    EXPECT_GE(dispatches, 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(psx_exception_stats()->entries_total, 1u) << "the handler ran once";
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x300, 0u);
    EXPECT_EQ(cpu.gpr[t0], 0xAABBCCDDu);
    EXPECT_EQ(cpu.gpr[v0], 0xAABBCCDDu) << "the instruction after the delay slot sees the load";
    psx_bios()->active = nullptr;
}

// A branch or jump in a delay slot runs as on the R3000A: the instruction at the first branch's
// destination is the second's delay slot, then the second's target (taken) or the instruction
// after that one. Worked out by hand on this layout, on both paths:
//   +0x00 first  +0x04 second  +0x08 t0++  +0x0C t1++  +0x10 jr ra; nop
//   L1 = +0x40: t2++; t3++; jr ra; nop        L2 = +0x80: v0++; jr ra; nop
TEST_F(InterpTest, ABranchInADelaySlotRunsAsTheConsoleDoes) {
    DirtyRamStats* const st = dirty_ram_stats();
    const uint32_t l1 = kCode + 0x40, l2 = kCode + 0x80;
    const uint32_t bne_never_l1 = i_type(MIPS_OP_BNE, zero, zero, 15);
    const uint32_t bne_never_l2 = i_type(MIPS_OP_BNE, zero, zero, 30);
    struct Case {
        const char* what;
        uint32_t first, second;
        uint32_t t0, t1, t2, t3, v0; // how often each counter ran
    };
    const Case cases[] = {
        {"jump, jump", j(l1), j(l2), 0, 0, 1, 0, 1},
        {"jump, branch not taken", j(l1), bne_never_l2, 0, 0, 1, 1, 0},
        {"branch taken, branch taken", beq(zero, zero, 15), beq(zero, zero, 30), 0, 0, 1, 0, 1},
        {"branch not taken, jump", bne_never_l1, j(l2), 1, 0, 0, 0, 1},
        {"jump, register jump", j(l1), jr(a3), 0, 0, 1, 0, 1},
    };
    for (const bool blocks : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (blocks ? ", blocks" : ", reference"));
            interp_blocks_set_enabled(blocks ? 1 : 0);
            put(kCode, {c.first, c.second, addiu(t0, t0, 1), addiu(t1, t1, 1), jr(ra), nop});
            put(l1, {addiu(t2, t2, 1), addiu(t3, t3, 1), jr(ra), nop});
            put(l2, {addiu(v0, v0, 1), jr(ra), nop});
            for (uint32_t r : {t0, t1, t2, t3, v0})
                cpu.gpr[r] = 0;
            cpu.gpr[a3] = l2;
            const uint64_t insns = g_dirty_ram_insns_run, aborts = st->aborts;
            ASSERT_GE(run(kCode), 1);
            EXPECT_EQ(cpu.pc, kRet);
            EXPECT_EQ(st->aborts, aborts);
            EXPECT_EQ(g_dirty_ram_insns_run - insns, 6u) << "two branches, one slot, three more";
            const uint32_t got[] = {cpu.gpr[t0], cpu.gpr[t1], cpu.gpr[t2], cpu.gpr[t3],
                                    cpu.gpr[v0]};
            const uint32_t want[] = {c.t0, c.t1, c.t2, c.t3, c.v0};
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(got[k], want[k]) << "counter " << k;
        }
    }
    interp_blocks_set_enabled(1);
}

TEST_F(InterpTest, ACallInADelaySlotGivesUpAndSaysWhere) {
    DirtyRamStats* const st = dirty_ram_stats();
    // First instruction of the run: the target goes back to unknown dispatch.
    put(kCode, {j(kCode + 0x40), jal(kCode + 0x80)});
    const uint64_t aborts = st->aborts;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 0);
    EXPECT_EQ(st->aborts, aborts + 1);
    EXPECT_STREQ(interp_unsupported()->reason, "call in delay slot");
    EXPECT_EQ(interp_unsupported()->pc, kCode + 4);

    // Later in a run: the run ends with pc = 0, the record filled and the give-up kept for the
    // program's exit status.
    put(kCode, {addiu(v0, zero, 1), j(kCode + 0x40), jal(kCode + 0x80)});
    const uint64_t midblock = st->unsupported_midblock;
    st->gave_up = 0;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(st->unsupported_midblock, midblock + 1);
    EXPECT_EQ(st->last_unsupported_pc, kCode + 8);
    EXPECT_EQ(st->last_unsupported_entry, kCode);
    EXPECT_EQ(st->last_unsupported_insns, 1u);
    EXPECT_EQ(st->gave_up, 1);
    EXPECT_EQ(st->gave_up_pc, kCode + 8);
    EXPECT_EQ(st->gave_up_insn, jal(kCode + 0x80));
    st->gave_up = 0;
}

TEST_F(InterpTest, UnsupportedInstructionLaterInARunEndsItWithPcZero) {
    DirtyRamStats* const st = dirty_ram_stats();
    // Words no trampoline recovery could read as a jump, with fail-fast at its default (on):
    // the run ends, the record is filled and nothing halts.
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_env_reset_cache();
    struct Case {
        uint32_t word;
        const char* reason;
    } cases[] = {
        {i_type(0x3F, 0, 0, 0), "primary opcode"},  {r_type(0x01, 0, 0, 0), "SPECIAL funct"},
        {cop0(MIPS_COP_CO, 0, 0, 0x01), "COP0 op"}, // a TLB operation
        {i_type(MIPS_OP_COP2, 1, 0, 0), "COP2 op"}, {i_type(MIPS_OP_REGIMM, 0, 2, 0), "REGIMM rt"},
    };
    for (const Case& c : cases) {
        put(kCode, {addiu(v0, zero, 7), addiu(v1, zero, 8), c.word, jr(ra), nop});
        cpu.gpr[v0] = cpu.gpr[v1] = 0;
        const uint64_t midblock = st->unsupported_midblock;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1) << c.reason;
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(cpu.gpr[v0] + cpu.gpr[v1], 15u) << "what ran before it stays done";
        EXPECT_EQ(st->unsupported_midblock, midblock + 1);
        EXPECT_EQ(st->last_unsupported_pc, kCode + 8);
        EXPECT_EQ(st->last_unsupported_insn, c.word);
        EXPECT_STREQ(st->last_unsupported_reason, c.reason);
        EXPECT_EQ(st->last_unsupported_insns, 2u);
    }
}

TEST_F(InterpTest, UnsupportedFirstInstructionGoesToUnknownDispatch) {
    DirtyRamStats* const st = dirty_ram_stats();
    const PsxDispatchUnit empty_unit{};
    put(kCode, {0xFC000000u}); // opcode 0x3F
    const uint64_t aborts = st->aborts;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 0);
    EXPECT_EQ(st->aborts, aborts + 1);
    EXPECT_STREQ(interp_unsupported()->reason, "primary opcode");
    EXPECT_EQ(interp_unsupported()->insn, 0xFC000000u);
    // The dispatcher then reports the target and, with fail-fast off, the level ends.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_env_reset_cache();
    cpu.pc = 0x1234;
    psx_dispatch_impl(&empty_unit, &cpu, kCode, 0);
    EXPECT_EQ(cpu.pc, 0u);
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_env_reset_cache();
}

TEST_F(InterpTest, CleanAndNonRamTargetsAreDeclined) {
    for (uint32_t target : {0x80050000u, 0xBFC00000u, 0x1F800000u, 0x80000048u + 0x10u}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(dirty_ram_dispatch(&cpu, target, kRet), 0);
    }
}

TEST_F(InterpTest, SentinelIsNeverInterpreted) {
    DirtyRamStats* const st = dirty_ram_stats();
    const uint64_t reached = st->sentinel_reach_dirty;
    cpu.pc = 0x1234;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, kRet), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(st->sentinel_reach_dirty, reached + 1);
}

TEST_F(InterpTest, RunEndsAtTheReturnAddressAndAtCleanPages) {
    // Falling through into ret ends the run with pc = ret.
    put(kCode, {addiu(v0, zero, 3), addiu(v0, v0, 4), nop});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kCode + 8), 1);
    EXPECT_EQ(cpu.pc, kCode + 8);
    EXPECT_EQ(cpu.gpr[v0], 7u);
    // A jump into clean RAM leaves the interpreter with pc at the jump's target.
    put(kCode, {j(0x80050000u), nop});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(cpu.pc, 0x80050000u);
}

TEST_F(InterpTest, InstructionGuardYieldsAndTheNextDispatchContinues) {
    DirtyRamStats* const st = dirty_ram_stats();
    put(kCode, {addiu(t0, t0, 1), j(kCode), nop});
    const uint64_t yields = st->guard_yields;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    EXPECT_EQ(st->guard_yields, yields + 1);
    EXPECT_EQ(cpu.pc, kCode);
    EXPECT_EQ(cpu.gpr[t0], 500000u);
    EXPECT_STREQ(st->last_unsupported_reason, "instruction guard");
    ASSERT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, kRet), 1);
    EXPECT_EQ(cpu.gpr[t0], 1000000u);
}

TEST_F(InterpTest, FetchesNeverLeaveRam) {
    // A branch in the last word of RAM takes its delay slot from the first (the mirror wraps).
    const uint32_t last = 0x801FFFFCu;
    put(0x80000000u, {addiu(v1, zero, 6)});
    put(last, {beq(zero, zero, 0)});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, last, kRet), 1);
    EXPECT_EQ(cpu.gpr[v1], 6u);
    EXPECT_EQ(cpu.pc, 0x80200000u);
    uint32_t w = 0;
    EXPECT_EQ(interp_fetch(0x80800000u, &w), 0);
    EXPECT_EQ(interp_fetch(0x1FC00000u, &w), 0);
}

// Native code the dispatcher runs for a JAL out of interpreted code: v0 = 3 * a0, then return.
void native_triple(CPUState* cpu) {
    cpu->gpr[v0] = cpu->gpr[a0] * 3;
    cpu->pc = cpu->gpr[ra];
}
const PsxDispatchEntry kNativeTable[] = {{0x00050000u, native_triple}};
const PsxDispatchUnit kNativeUnit = {kNativeTable, 1, 0, 0, 0, 0, 0, 0, 1, 0};
void native_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ret) {
    psx_dispatch_impl(&kNativeUnit, cpu, target, ret);
}

TEST_F(InterpTest, JalIntoNativeCodeContinuesAfterTheDelaySlot) {
    DirtyRamStats* const st = dirty_ram_stats();
    const PsxBiosImage image{};
    PsxBiosBackend backend{};
    backend.image = &image;
    backend.dispatch_call = native_dispatch_call;
    const PsxBiosBackend* saved = psx_bios()->active;
    psx_bios()->active = &backend;
    put(kCode, {addu(s0, ra, zero), addiu(a0, zero, 14), jal(0x80050000u), addiu(t1, zero, 1),
                addiu(v1, v0, 1), addu(ra, s0, zero), jr(ra), nop});
    const uint64_t runs = st->blocks_run;
    ASSERT_EQ(run(kCode), 1);
    psx_bios()->active = saved;
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v0], 42u);
    EXPECT_EQ(cpu.gpr[v1], 43u) << "interpretation continued at the JAL's pc + 8";
    EXPECT_EQ(cpu.gpr[t1], 1u);
    EXPECT_EQ(st->blocks_run, runs + 1) << "one run, not one per call";
    EXPECT_EQ(dirty_ram_nl_exit_code(), 13u);
}

TEST_F(InterpTest, WordsTheInterpreterDecodes) {
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFFu), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFDu), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0), 1); // SLL (nop)
    EXPECT_EQ(dirty_ram_word_looks_decodable(r_type(0x01, 0, 0, 0)), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(r_type(0x34, 0, 0, 0)), 0); // trap forms
    EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(MIPS_OP_REGIMM, 0, 2, 0)), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(bltzal(0, 1)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(0x27, 0, 0, 0)), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(MIPS_OP_LWC2, 0, 0, 0)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(MIPS_OP_SWC3, 0, 0, 0)), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(jal(0x80010000u)), 1);
}

} // namespace
