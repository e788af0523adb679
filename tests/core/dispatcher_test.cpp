#include "core/cpu/generated_contract.h"
#include "dispatch_fixture.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

namespace {

using V = std::vector<uint32_t>;

TEST_F(DispatchTest, BootRunsThroughAKernelRoutineAndContinuationsToACleanEnd) {
    psx_dispatch(&cpu, PSX_RESET_VECTOR);

    // reset -> kernel routine in RAM -> shell from its RAM copy -> back into the kernel routine
    // at its label -> back into reset at its label, which ends the run with pc 0.
    EXPECT_EQ(dispatched(), (V{0xBFC00000, 0x80000540, 0x80030000, 0x80000548, 0xBFC00010}));
    EXPECT_EQ(ram_word(fixture::kMarker & PSX_RAM_MASK), 11u); // shell 5 * 2, kernel + 1
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u); // the stub re-entered its parent
    EXPECT_EQ(psx_dispatcher()->current_func_addr, 0x1FC00010u);
    EXPECT_EQ(psx_dispatch_stats()->static_hits, 5u);
    // The crash report's recent functions: every key entered, oldest first; none called itself.
    EXPECT_EQ(psx_dispatch_stats()->recent_fn_i, 5u);
    EXPECT_EQ(psx_dispatch_stats()->recent_fn[0], 0x1FC00000u);
    EXPECT_EQ(psx_dispatch_stats()->recent_fn[1], 0x00000540u);
    EXPECT_EQ(psx_dispatch_stats()->recent_fn[4], psx_dispatcher()->current_func_addr);
    EXPECT_EQ(psx_dispatch_stats()->recursion_func, 0u);
    EXPECT_EQ(psx_dispatcher()->depth, 0);
    // Every body's epilogue ran, and the outermost flushed: no cycle is left in the batch.
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 15u); // one cycle per instruction executed
    KernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    EXPECT_EQ(kb.clean, 2u); // the routine and its continuation entry, verified against ROM
}

TEST_F(DispatchTest, WindowsMapRomKernelAndRamShellAddressesToTheirKeys) {
    struct Case {
        uint32_t target;
        uint32_t key;
    } cases[] = {
        {0xBFC1E51C, 0x548},      {0x9FC1E51C, 0x548},      {0x1FC1E51C, 0x548},
        {0x80030000, 0x1FC0A500}, {0xA0030000, 0x1FC0A500}, {0x00030000, 0x1FC0A500},
        {0xBFC1E4D4, 0x500},      {0xBFC22B73, 0x4B9F},     {0xBFC22B74, 0x1FC22B74},
        {0x80043D43, 0x1FC1E243}, {0x80043D44, 0x43D44},    {0x8002FFFF, 0x2FFFF},
    };
    const PsxDispatchUnit unit = {nullptr, 0,       0x1FC1E4D4, 0x46A0, 0x1FC1DFD4,
                                  0x30000, 0x13D44, 0x1FBDA500, 0x500,  0x4B9F};
    for (const Case& c : cases)
        EXPECT_EQ(psx_dispatch_key(&unit, c.target), c.key) << std::hex << c.target;
}

TEST_F(DispatchTest, RomFormOfAKernelLabelRunsItsContinuationStub) {
    cpu.gpr[kV0] = 41;
    cpu.gpr[kS0] = 0x80001000; // where the routine's jr s0 goes: the call's return point
    psx_dispatch_call(&cpu, 0xBFC1E51C, 0x80001000);
    EXPECT_EQ(psx_dispatcher()->current_func_addr, 0x548u);
    EXPECT_EQ(cpu.gpr[kV0], 42u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, RamFormOfTheShellRunsItsRomFunction) {
    for (uint32_t target : {0x80030000u, 0xA0030000u, 0x00030000u}) {
        cpu.gpr[kA0] = 7;
        cpu.gpr[kRa] = 0x80001000;
        psx_dispatch_call(&cpu, target, 0x80001000);
        EXPECT_EQ(psx_dispatcher()->current_func_addr, 0x1FC0A500u);
        EXPECT_EQ(cpu.gpr[kV0], 14u);
    }
}

TEST_F(DispatchTest, AFunctionEnteredWithAnUnknownLabelRunsFromItsStart) {
    cpu.pc = 0xBFC00444; // inside the function, but no label of it
    Fixture_func_1FC00000(&cpu);
    EXPECT_EQ(cpu.pc, 0x80000540u);
    EXPECT_EQ(cpu.gpr[kRa], 0xBFC00010u);
}

TEST_F(DispatchTest, CallVectorStubRunsInHostCode) {
    // Both forms kernels write, each reaching the handler at 0x600: lui/addiu/jr/nop runs four
    // instructions; addiu t0,$0,n / jr / nop runs three (its fourth word is padding, never run).
    struct Form {
        const char* name;
        uint32_t words[4];
        uint32_t handler;
        uint64_t stub_cycles;
    } forms[] = {
        {"lui t0,0x8000 / addiu t0,t0,0x600 / jr t0 / nop",
         {0x3C088000, 0x25080600, 0x01000008, 0x00000000},
         0x80000600u,
         4},
        {"addiu t0,$0,0x600 / jr t0 / nop / nop",
         {0x24080600, 0x01000008, 0x00000000, 0x00000000},
         0x00000600u,
         3},
        {"addiu t0,$0,0x600 / jr t0 / nop / (anything)",
         {0x24080600, 0x01000008, 0x00000000, 0x24090001},
         0x00000600u,
         3},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        for (uint32_t vector : {0xA0u, 0xB0u, 0xC0u}) {
            const uint32_t* w = form.words;
            put_words(vector, {w[0], w[1], w[2], w[3]});
            for (uint32_t segment : {0u, 0x80000000u, 0xA0000000u}) {
                cpu.gpr[kT1] = 5;
                cpu.gpr[kRa] = 0x80001000;
                const uint64_t tail = fntrace_state()->disp_tail_seq;
                const uint64_t cycles = psx_get_cycle_count();
                psx_dispatch_call(&cpu, segment | vector, 0x80001000);
                EXPECT_EQ(cpu.gpr[kT0], form.handler);
                EXPECT_EQ(cpu.gpr[kV0], 105u);
                // The stub itself was never dispatched: one trip through the loop for the
                // handler.
                EXPECT_EQ(fntrace_state()->disp_tail_seq - tail, 2u);
                EXPECT_EQ(fntrace_state()->disp_tail[(tail + 1) % PSX_DISP_TAIL_SIZE].target,
                          form.handler);
                EXPECT_EQ(psx_get_cycle_count() - cycles, form.stub_cycles + 3u); // + handler's
            }
        }
    }
}

TEST_F(DispatchTest, CallVectorStubSignExtendsTheLowHalf) {
    put_words(0xB0, {0x3C088001, 0x25088600, 0x01000008, 0}); // 0x80010000 - 0x7A00
    psx_dispatch(&cpu, 0xB0);
    EXPECT_EQ(cpu.gpr[kT0], 0x80008600u);
    EXPECT_EQ(dispatched(), (V{0xB0, 0x80008600}));
}

TEST_F(DispatchTest, CallVectorWithoutTheStubIsAnOrdinaryAddress) {
    const uint32_t not_stubs[][4] = {
        {0x3C088000, 0x25080600, 0x01000008, 0x00000001}, // something in the delay slot
        {0x3C098000, 0x25080600, 0x01000008, 0x00000000}, // lui into t1
        {0x3C088000, 0x25090600, 0x01000008, 0x00000000}, // addiu into t1
        {0x3C088000, 0x25080600, 0x01200008, 0x00000000}, // jr t1
        {0x24080600, 0x01000008, 0x24090001, 0x00000000}, // addiu form, something in the slot
        {0x25080600, 0x01000008, 0x00000000, 0x00000000}, // addiu t0,t0: not from $0
        {0x24090600, 0x01000008, 0x00000000, 0x00000000}, // addiu into t1
        {0x24080600, 0x01200008, 0x00000000, 0x00000000}, // addiu form, jr t1
    };
    for (const auto& w : not_stubs) {
        put_words(0xB0, {w[0], w[1], w[2], w[3]});
        cpu.gpr[kT0] = 0;
        cpu.gpr[kRa] = 0x80001000;
        psx_dispatch_call(&cpu, 0xB0, 0x80001000);
        EXPECT_EQ(psx_dispatcher()->current_func_addr, 0xB0u);
        EXPECT_EQ(cpu.gpr[kV0], 0xB0B0u);
        EXPECT_EQ(cpu.gpr[kT0], 0u);
    }
}

TEST_F(DispatchTest, KernelRoutineWhoseRamCopyChangedIsNotRunNatively) {
    const uint64_t mismatches = psx_kernel_bless_counters()->mismatches;
    ram[0x54C] ^= 1; // inside the body of the routine at 0x540
    cpu.gpr[kA0] = 0x1234;
    psx_dispatch(&cpu, 0x80000540);
    psx_dispatch(&cpu, 0x80000548); // its continuation entry belongs to the same body
    EXPECT_EQ(psx_dispatch_stats()->static_hits, 0u);
    EXPECT_EQ(cpu.gpr[kA0], 0x1234u); // the native routine would have set a0
    EXPECT_EQ(cpu.pc, 0u);            // nothing else could run it: the level ended
    EXPECT_EQ(psx_kernel_bless_counters()->mismatches - mismatches,
              2u); // each entry is verified on its own
    // Code outside the bless-gated keys is unaffected.
    cpu.gpr[kRa] = 0x80001000;
    psx_dispatch_call(&cpu, 0x80030000, 0x80001000);
    EXPECT_EQ(psx_dispatch_stats()->static_hits, 1u);
}

TEST_F(DispatchTest, TargetsWithoutNativeCodeEndTheLevel) {
    for (uint32_t target : {0x80001234u, fixture::kUnbuilt, 0x1FC0A4FCu}) {
        cpu.pc = 0xDEAD;
        psx_dispatch(&cpu, target);
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(psx_dispatcher()->depth, 0);
    }
}

TEST_F(DispatchTest, CallReturnsAtItsReturnPointAndAnotherCallFollows) {
    cpu.gpr[kSp] = 0x801FF000;
    cpu.gpr[kT1] = 1;
    cpu.gpr[kRa] = 0x80001000;
    psx_dispatch_call(&cpu, 0x80000600, 0x80001000);
    EXPECT_EQ(cpu.gpr[kV0], 101u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_dispatcher()->depth, 0);

    cpu.gpr[kA0] = 9;
    cpu.gpr[kRa] = 0x80002000;
    psx_dispatch_call(&cpu, 0x80030000, 0x80002000);
    EXPECT_EQ(cpu.gpr[kV0], 18u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(dispatched(), (V{0x80000600, 0x80030000}));
}

TEST_F(DispatchTest, ReturnPointReachedWithAnotherStackKeepsDispatching) {
    // push leaves for ra = the return point with sp 16 lower: not our return yet, so the
    // dispatcher runs the return point itself (pop), which comes back with the entry stack.
    cpu.gpr[kSp] = 0x801FF000;
    cpu.gpr[kRa] = fixture::kPopStack;
    psx_dispatch_call(&cpu, fixture::kPushStack, fixture::kPopStack);
    EXPECT_EQ(dispatched(), (V{fixture::kPushStack, fixture::kPopStack}));
    EXPECT_EQ(cpu.gpr[kSp], 0x801FF000u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, ReturnPointReachedAfterAStackSwitchReturns) {
    // From a RAM stack to the scratchpad: the stack pointer differs, but ra names the return
    // point and the stack changed domain, so the call is over.
    cpu.gpr[kSp] = 0x801FF000;
    cpu.gpr[kRa] = fixture::kLanding;
    psx_dispatch_call(&cpu, fixture::kToScratchpad, fixture::kLanding);
    EXPECT_EQ(dispatched(), (V{fixture::kToScratchpad}));
    EXPECT_EQ(cpu.gpr[kSp], 0x1F800300u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, AbandonedCallUnwindsToTheFrameWhoseReturnPointAndStackMatch) {
    // outer calls middle (returning to outer's point), middle calls inner, and inner leaves with
    // outer's return point and stack: middle's level unwinds, outer's level takes it back.
    fixture::g_inner_ra = fixture::kOuterReturn;
    fixture::g_inner_sp = fixture::kOuterSp;
    psx_dispatch(&cpu, fixture::kOuter);
    EXPECT_EQ(dispatched(), (V{fixture::kOuter, fixture::kMiddle, fixture::kInner}));
    EXPECT_EQ(psx_dispatch_stats()->bail_first, 1u);
    EXPECT_EQ(psx_dispatch_stats()->bail_resolved, 1u);
    EXPECT_EQ(psx_dispatch_stats()->bail_flattened, 0u);
    EXPECT_EQ(psx_dispatcher()->call_bail, 0);
    EXPECT_EQ(psx_dispatcher()->depth, 0);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DispatchTest, AbandonedCallThatMatchesNoFrameResumesAtRaAtTheTopLevel) {
    fixture::g_inner_ra = fixture::kLanding;
    fixture::g_inner_sp = 0x801FD000;
    psx_dispatch(&cpu, fixture::kOuter);
    EXPECT_EQ(dispatched(),
              (V{fixture::kOuter, fixture::kMiddle, fixture::kInner, fixture::kLanding}));
    EXPECT_EQ(cpu.gpr[kV0], 0x1A4Du);
    EXPECT_EQ(psx_dispatch_stats()->bail_first, 1u);
    EXPECT_EQ(psx_dispatch_stats()->bail_resolved, 0u);
    EXPECT_EQ(psx_dispatch_stats()->bail_flattened, 1u);
    EXPECT_EQ(psx_dispatcher()->call_bail, 0);
    EXPECT_EQ(psx_dispatcher()->depth, 0);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST(DispatchLookup, BinarySearchUsesTheTablesOwnRowCount) {
    // Keys 0x10, 0x20, ... with misses between them and past both ends.
    std::vector<PsxDispatchEntry> rows;
    for (uint32_t n : {0u, 1u, 2u, 3u, 4000u}) {
        rows.clear();
        for (uint32_t i = 0; i < n; ++i)
            rows.push_back({(uint64_t(0xFFFF) << 32) | ((i + 1) * 0x10), nullptr});
        const PsxDispatchUnit unit = {rows.data(), n, 0, 0, 0, 0, 0, 0, 1, 0};
        for (uint32_t i = 0; i < n; ++i) {
            // Only the low 32 bits of a key are compared.
            ASSERT_EQ(psx_dispatch_lookup(&unit, (i + 1) * 0x10), &rows[i]) << n << " " << i;
            ASSERT_EQ(psx_dispatch_lookup(&unit, (i + 1) * 0x10 + 8), nullptr);
        }
        EXPECT_EQ(psx_dispatch_lookup(&unit, 0), nullptr);
        EXPECT_EQ(psx_dispatch_lookup(&unit, 0xFFFFFFFF), nullptr);
    }
}

} // namespace
