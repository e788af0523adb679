// The interpreter's control paths around the executor: the entry poll, the exit pump, the
// recursion guard, the call contract, the call/return watch, the entry table and the log marker.
#include "core/cpu/exception_entry.h"
#include "core/fntrace.h"
#include "core/cpu/interp_debugger.h"
#include "core/cpu/interp_maps.h"
#include "core/cpu/traps.h"
#include "fixture_bios.h"
#include "core/session_values.h"
#include "interp_fixture.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mips;

constexpr uint32_t k0 = 26;

// SetUp and TearDown both reset the call/return window and the log freeze, because these live in
// process-wide records that outlast a test. A test may therefore leave them changed, even after a
// failed assertion.
class InterpControlTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        ASSERT_EQ(psx_bios_activate(&Fixture_psx_bios_backend), 1);
        // Equal bounds make an empty window, which leaves the watch unarmed.
        dirty_ram_debug_logs()->callret_lo = dirty_ram_debug_logs()->callret_hi = 0;
        fntrace_state()->insn_log_frozen = 0;
    }
    void TearDown() override {
        dirty_ram_debug_logs()->callret_lo = dirty_ram_debug_logs()->callret_hi = 0;
        fntrace_state()->insn_log_frozen = 0;
        psx_bios()->active = nullptr;
        InterpTest::TearDown();
    }
    // The kernel's vector stub sends exceptions to a handler at 0x80006000 that acknowledges
    // every interrupt line and returns by RFE to `resume` (the EPC when 0).
    void install_handler(uint32_t resume) {
        // 0x6000 is below 0x8000, so ADDIU's sign extension adds nothing and k0 becomes
        // 0x80006000.
        put(0x80000080u, {lui(k0, 0x8000), addiu(k0, k0, 0x6000)});
        // Interrupt status bits are acknowledged by writing 0, so storing zero at 0x1F801070
        // clears every line at once. The handler overwrites t0 and does not restore it.
        std::vector<uint32_t> h = {lui(t0, 0x1F80), mem(MIPS_OP_SW, zero, 0x1070, t0)};
        if (resume) {
            h.push_back(lui(k0, resume >> 16));
            // ORI zero-extends, so the upper half needs no correction even when the low half of
            // `resume` is 0x8000 or more.
            h.push_back(ori(k0, k0, resume & 0xFFFF));
        } else {
            h.push_back(mfc0(k0, PSX_COP0_EPC));
        }
        h.push_back(jr(k0));
        // RFE sits in the jump's delay slot, so the interrupt enable and mode bits are popped just
        // as control leaves the handler.
        h.push_back(rfe);
        for (size_t i = 0; i < h.size(); ++i)
            psx_write_word(0x80006000u + 4 * uint32_t(i), h[i]);
    }
    // Searches by physical address, so any segment's alias of a target finds the same slot. The
    // result points into the live table and changes with later runs; it is null for a target not
    // in the table.
    static const DirtyRamPcSlot* slot_of(uint32_t target) {
        const DirtyRamPcSlot* table = dirty_ram_pc_table();
        for (uint32_t i = 0; i < PSX_DIRTY_PC_TABLE_SLOTS; ++i)
            if (table[i].addr == (target & 0x1FFFFFFFu)) return &table[i];
        return nullptr;
    }
};

TEST_F(InterpControlTest, EntryPollTakesADeliverableInterruptBeforeTheFirstInstruction) {
    ExceptionStats* const es = psx_exception_stats();
    DirtyRamStats* const st = dirty_ram_stats();
    // The target's first instruction would mark v0; the handler returns elsewhere.
    constexpr uint32_t kElsewhere = 0x80104000u;
    put(kCode, {addiu(v0, zero, 1), jr(ra), nop});
    struct Case {
        uint32_t resume; // where the handler returns: 0 = the interrupted target
        bool interpreted;
    } cases[] = {{kElsewhere, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resume);
        install_handler(c.resume);
        cpu.gpr[v0] = 0;
        // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line; with the
        // timer's bit in i_mask, the raise below becomes deliverable.
        cpu.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1u << PSX_IRQ_TIMER0;
        psx_irq_raise(PSX_IRQ_TIMER0, 0);
        const uint64_t entries = es->entries_total, blocks = st->blocks_run;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
        EXPECT_EQ(es->entries_total, entries + 1);
        EXPECT_EQ(i_stat, 0u) << "the handler acknowledged";
        if (c.interpreted) {
            EXPECT_EQ(cpu.gpr[v0], 1u) << "back at the target, which then ran";
            EXPECT_EQ(cpu.pc, kRet);
        } else {
            EXPECT_EQ(cpu.gpr[v0], 0u) << "nothing was interpreted";
            EXPECT_EQ(cpu.pc, kElsewhere);
            EXPECT_EQ(dirty_ram_chain_target(), kElsewhere);
            // The run is counted although it interpreted nothing, so blocks_run alone does not
            // prove that any instruction ran.
            EXPECT_EQ(st->blocks_run, blocks + 1) << "the run ended at its entry";
        }
        // Clears the cooldown so that one case's exception cannot hold back the interrupt of the
        // next.
        psx_exception_set_cooldown_until(0);
    }
}

TEST_F(InterpControlTest, ExitPumpChecksAfterALongStretchWithoutACheck) {
    DirtyRamStats* const st = dirty_ram_stats();
    // n straight instructions, then one the executor does not run: the run ends without a
    // control transfer, so only the exit pump can check, once 4,096 instructions have passed.
    struct Case {
        uint32_t n;
        uint64_t pumps;
    } cases[] = {{100, 0}, {4095, 0}, {4096, 1}, {5000, 1}};
    // 4095 and 4096 pin the threshold from both sides, and 5000 shows that a longer gap still
    // gives a single pump at the exit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        for (uint32_t i = 0; i < c.n; ++i)
            psx_write_word(kCode + 4 * i, addiu(v0, v0, 1));
        // Primary opcode 0x3F is unsupported. Since n is never 0, it is met later in the run, so
        // the dispatch still returns 1 instead of declining the target.
        psx_write_word(kCode + 4 * c.n, 0xFC000000u);
        cpu.gpr[v0] = 0;
        dirty_ram_irq_ambient_resync_after_restore(); // the last check: now
        // This is a running maximum; without the reset, a longer gap from earlier would hide this
        // run's own.
        st->pump_max_gap_insns = 0;
        const uint64_t pumps = st->pump_count;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
        EXPECT_EQ(cpu.gpr[v0], c.n);
        EXPECT_EQ(st->pump_count, pumps + c.pumps);
        EXPECT_EQ(st->pump_max_gap_insns, c.n);
    }
}

TEST_F(InterpControlTest, RecursionGuardHaltsARunawayDispatchDepth) {
    put(kCode, {jr(ra), nop});
    psx_dispatcher()->depth = 256; // the default limit: still allowed
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kCode, kRet), 1);
    psx_dispatcher()->depth = 257;
    // The death test runs the call in a child process, so the exit does not end the suite and the
    // depth here is still 257 afterwards, hence the reset below.
    EXPECT_EXIT(dirty_ram_dispatch(&cpu, kCode, kRet), testing::ExitedWithCode(1),
                "dispatch recursion guard tripped");
    psx_dispatcher()->depth = 0;
}

TEST_F(InterpControlTest, CallContractAcceptsOnlyTheExpectedReturn) {
    constexpr uint32_t kRetAddr = 0x80101008u, kSp = 0x801FFE00u;
    struct Case {
        // With no bail pending the contract compares ra and sp with the expected values; with one
        // pending it goes by pc. That is why the fifth case resolves with ra = 0 and the sixth
        // does not, although its ra matches.
        uint8_t bail_before;
        uint32_t pc, sp, ra;
        int result;
        uint8_t bail_after;
        // A new bail puts ra in pc so that outer levels know where control is headed, a resolved
        // one sets pc to 0, and an unresolved one keeps its pc.
        uint32_t pc_after;
    } cases[] = {
        {0, 0, kSp, kRetAddr, 0, 0, 0},                     // honoured
        {0, 0, kSp, kRetAddr | 0xA0000000u, 0, 0, 0},       // the same address in KSEG1
        {0, 0, kSp, 0x80102000u, 1, 1, 0x80102000u},        // returned elsewhere: a bail
        {0, 0, kSp - 8, kRetAddr, 1, 1, kRetAddr},          // stack not given back
        {1, kRetAddr, kSp, 0, 0, 0, 0},                     // a pending bail resolves here
        {1, 0x80102000u, kSp, kRetAddr, 1, 1, 0x80102000u}, // ... but not elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pc << " " << c.sp << " " << c.ra);
        // Emptying the ledger makes its top entry, if there is one, belong to this case.
        psx_bail_ledger_reset();
        psx_dispatcher()->call_bail = c.bail_before;
        cpu.pc = c.pc;
        cpu.gpr[sp] = c.sp;
        cpu.gpr[ra] = c.ra;
        const uint64_t resolved = psx_dispatch_stats()->bail_resolved;
        EXPECT_EQ(psx_call_contract(&cpu, kRetAddr, kSp), c.result);
        EXPECT_EQ(psx_dispatcher()->call_bail, c.bail_after);
        EXPECT_EQ(cpu.pc, c.pc_after);
        EXPECT_EQ(psx_dispatch_stats()->bail_resolved,
                  resolved + (c.bail_before && !c.bail_after ? 1 : 0));
        uint32_t site = 0, target = 0;
        uint64_t count = 0;
        psx_bail_ledger_top(&site, &target, nullptr, nullptr, &count, nullptr);
        // Only the level that starts a bail records it; passing a pending one outward adds no
        // entry.
        const bool recorded = !c.bail_before && c.bail_after;
        EXPECT_EQ(count, recorded ? 1u : 0u);
        if (recorded) {
            EXPECT_EQ(site, kRetAddr);
            EXPECT_EQ(target, c.ra);
        }
    }
    // The last case leaves a bail pending in the shared dispatcher state.
    psx_dispatcher()->call_bail = 0;
}

TEST_F(InterpControlTest, CallReturnWatchRecordsCallsFromItsWindow) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    // s0 = ra; a0 = 21; jalr t9 (the shell's native "v0 = a0 * 2"); nop; jr s0; nop
    put(kCode, {addu(kS0, ra, zero), addiu(a0, zero, 21), jalr(kT9), nop, jr(kS0), nop});
    struct Case {
        uint32_t lo, hi;
        bool recorded;
    } cases[] = {
        {kCode + 8, kCode + 12, true}, // the JALR's own address
        {kCode + 12, kCode + 0x100, false},
        {kCode, kCode, false}, // not armed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        logs->callret_lo = c.lo;
        logs->callret_hi = c.hi;
        cpu.gpr[ra] = kRet;
        cpu.gpr[kT9] = 0x80030000u;
        const uint64_t seq = logs->callret_seq;
        ASSERT_EQ(run(kCode), 1);
        EXPECT_EQ(cpu.gpr[v0], 42u);
        EXPECT_EQ(cpu.pc, kRet);
        ASSERT_EQ(logs->callret_seq, seq + (c.recorded ? 1 : 0));
        if (!c.recorded) continue;
        // The sequence number read before the run is the index of the next record, wrapped to the
        // ring's size.
        const CallRetRecord& r = logs->callret_ring[seq % PSX_CALLRET_RING_SIZE];
        EXPECT_EQ(r.call_pc, kCode + 8);
        EXPECT_EQ(r.target, 0x80030000u);
        EXPECT_EQ(r.ra, kCode + 16) << "linked before the call";
        EXPECT_EQ(r.s0, kRet);
        EXPECT_EQ(r.exit_code, 13u) << "returned normally through the dispatcher";
        EXPECT_EQ(r.v0_after, 42u);
        EXPECT_EQ(r.sp_after, kStack);
        EXPECT_EQ(r.call_bail, 0u);
        EXPECT_EQ(r.irq_entries, 0u);
        EXPECT_EQ(r.interp_runs, 0u);
        EXPECT_GE(r.static_dispatches, 1u);
    }
}

TEST_F(InterpControlTest, EntryTableCountsEntriesInstructionsAndBrokenChains) {
    // Two instructions and a jump whose slot ends the run at the return address; a second
    // entry at the same target counts again. The page bit marks the entry word.
    put(kCode, {addiu(v0, zero, 1), addiu(v1, zero, 2), jr(ra), nop});
    const DirtyRamPcSlot* before = slot_of(kCode);
    // The table may already hold this target, so the baseline is a copy taken before the run; a
    // pointer would see the counts move. A target without a slot starts from zeros.
    const DirtyRamPcSlot base = before ? *before : DirtyRamPcSlot{};
    // With no chain target, the coming entry cannot pass as a continuation and must count as
    // non-chain.
    dirty_ram_set_chain_target(0);
    ASSERT_EQ(run(kCode), 1);
    const DirtyRamPcSlot* s = slot_of(kCode);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->entries, base.entries + 1);
    EXPECT_EQ(s->insns - base.insns, 3u) << "addiu, addiu, jr (its slot runs inside it)";
    EXPECT_EQ(s->nonchain_entries, base.nonchain_entries + 1);
    EXPECT_EQ(dirty_ram_chain_target(), kRet);
    const uint32_t phys = kCode & 0x1FFFFFFFu;
    // One bitmap word covers 32 instructions, or 128 bytes. Physical 0x100084 would be word
    // 0x2001, bit 1.
    EXPECT_NE(g_dirty_ram_dispatch_pc_bitmap[phys >> 7] & (1u << ((kCode >> 2) & 31)), 0u);

    // An entry at the address the last run ended with continues that run.
    put(kCode + 0x40, {jr(ra), nop});
    dirty_ram_set_chain_target(kCode + 0x40);
    const DirtyRamPcSlot* c0 = slot_of(kCode + 0x40);
    // The number is copied because the run updates this same slot; a missing slot counts as 0, so
    // a newly made one must also show no broken chain.
    const uint64_t nonchain = c0 ? c0->nonchain_entries : 0;
    ASSERT_EQ(run(kCode + 0x40), 1);
    EXPECT_EQ(slot_of(kCode + 0x40)->nonchain_entries, nonchain);
}

TEST_F(InterpControlTest, LogMarkerFillsTheRecordUnlessFrozen) {
    DirtyRamDebugLogs* const logs = dirty_ram_debug_logs();
    struct Case {
        // The stored kind is kind + 200 in eight bits: 55 gives 255, 56 wraps to 0, and 100 gives
        // 300 - 256 = 44.
        uint8_t kind, stored;
        uint32_t frozen;
    } cases[] = {{0, 200, 0}, {55, 255, 0}, {56, 0, 0}, {100, 44, 0}, {7, 0, 1}};
    psx_set_frame_count(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // A nonzero filler tells the outcomes apart: a written record clears it, a frozen log
        // leaves it.
        logs->insn_log.extra[0] = 0xEEEE;
        logs->insn_log.kind = 0;
        fntrace_state()->insn_log_frozen = c.frozen;
        const uint64_t seq = logs->insn_log_seq;
        dirty_ram_log_marker(0x1111, 0x2222, c.kind);
        if (c.frozen) {
            EXPECT_EQ(logs->insn_log_seq, seq);
            EXPECT_EQ(logs->insn_log.extra[0], 0xEEEEu);
            continue;
        }
        EXPECT_EQ(logs->insn_log_seq, seq + 1);
        // The record carries the sequence number after the increment, so it equals the log's
        // current count.
        EXPECT_EQ(logs->insn_log.seq, seq + 1);
        EXPECT_EQ(logs->insn_log.a, 0x1111u);
        EXPECT_EQ(logs->insn_log.b, 0x2222u);
        EXPECT_EQ(logs->insn_log.frame, 77u);
        EXPECT_EQ(logs->insn_log.kind, c.stored);
        EXPECT_EQ(logs->insn_log.extra[0], 0u) << "the other fields cleared";
    }
    psx_set_frame_count(0);
}

TEST(InterpDebugger, EveryCallAnswersNothingAndNoBreakpointIsTaken) {
    CPUState cpu{};
    // The 7s show that the trace query leaves its outputs untouched when it has nothing to return;
    // callers must check the result before reading them.
    uint32_t pc = 7, insn = 7;
    EXPECT_EQ(interp_init(), 0);
    EXPECT_EQ(interp_step(&cpu), 0);
    EXPECT_EQ(interp_run(&cpu, 100), 0);
    EXPECT_EQ(interp_break_add(0x80010000u), PSX_INTERP_NO_BREAKPOINT);
    EXPECT_EQ(interp_hit_breakpoint(0x80010000u), 0);
    EXPECT_EQ(interp_break_remove(0), 0);
    EXPECT_EQ(interp_break_clear_all(), 0);
    EXPECT_EQ(interp_trace_enable(1), 0);
    EXPECT_EQ(interp_trace_count(), 0u);
    EXPECT_EQ(interp_trace_get(0, &pc, &insn), 0);
    EXPECT_EQ(pc, 7u);
    EXPECT_EQ(insn, 7u);
}

} // namespace
