// The executor's straight runs against single steps, where a straight run stops, and the inline
// parts of an instruction's bookkeeping (the issue cycle's credits, the instruction-fetch hit).
#include "core/cpu/interp_maps.h"
#include "core/lockstep.h"
#include "interp_fixture.h"

#include <vector>

namespace {

using namespace mips;

constexpr uint32_t kUnsupported = 0xFC000000u; // primary opcode 0x3F

uint32_t page_of(uint32_t pc) {
    return (pc & 0x1FFFFFFFu) >> 12;
}

class StraightRunTest : public InterpTest {
  protected:
    // Everything one run can change, taken after it.
    struct Outcome {
        CPUState cpu;
        uint64_t cycles;
        uint32_t ran;
        uint32_t data[3];
        uint32_t exec_bits;
        int pending_delay;
    };

    // The machine as each compared run starts: clock at boot, a fresh record with credits in
    // every slot, a known data area and no execution bits for the code. The code stays in RAM.
    void start(uint32_t code) {
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        g_psx_icache_active = 0;
        psx_cpu_state_init(&cpu);
        cpu.gpr[sp] = kStack;
        cpu.gpr[ra] = kRet;
        for (uint32_t r = 0; r < 33; ++r)
            cpu.ld_credit[r] = uint8_t(r % 4);
        cpu.ld_absorb_reg = 9;
        dirty_ram_ld_delay_discard();
        interp_exec_state()->unsupported_seen = 0;
        put(kData, {0x80F0E0D0u, 0, 0});
        exec_word() = 0;
        code_ = code;
    }
    uint32_t& exec_word() { return g_dirty_ram_exec_pc_bitmap[(code_ & 0x1FFFFFFFu) >> 7]; }

    Outcome finish(uint32_t ran) {
        Outcome o{};
        dirty_ram_ld_delay_flush(cpu.gpr);
        o.cpu = cpu;
        o.cycles = psx_get_cycle_count();
        o.ran = ran;
        for (uint32_t k = 0; k < 3; ++k)
            o.data[k] = word_at(kData + 4 * k);
        o.exec_bits = exec_word();
        return o;
    }

    // One instruction at a time, as the run loop did before straight runs.
    Outcome single_steps(uint32_t code) {
        start(code);
        uint32_t pc = code, ran = 0;
        for (;;) {
            uint32_t word, next;
            EXPECT_EQ(interp_fetch(pc, &word), 1);
            const int result = exec_one_fetched(&cpu, pc, word, &next);
            ++ran;
            if (result) break;
            pc = next;
        }
        return finish(ran);
    }

    Outcome straight(uint32_t code) {
        start(code);
        uint32_t ran = 0, next = 0;
        const uint64_t before = g_dirty_ram_insns_run;
        EXPECT_EQ(exec_run_straight(&cpu, code, 0, page_of(code), 1000, &ran, &next),
                  PSX_STRAIGHT_TRANSFER);
        EXPECT_EQ(g_dirty_ram_insns_run - before, ran + 1) << "the delay slot counts too";
        return finish(ran);
    }

    uint32_t code_ = 0;
};

TEST_F(StraightRunTest, StraightRunEqualsSingleStepsInEitherRegion) {
    // Loads (delayed in the kernel area), stores, multiply, every role shape, a write to r0 and a
    // taken branch whose delay slot still runs.
    const std::vector<uint32_t> program = {
        lui(t0, kData >> 16),
        ori(t0, t0, kData & 0xFFFF),
        mem(MIPS_OP_LW, t1, 0, t0),
        addu(t2, t1, zero),
        mem(MIPS_OP_SW, t2, 4, t0),
        mem(MIPS_OP_LB, t3, 1, t0),
        addiu(t3, t3, 1),
        mem(MIPS_OP_SB, t3, 8, t0),
        r_type(MIPS_FN_MULT, t1, t2, 0),
        mflo(v0),
        r_type(MIPS_FN_SLL, 0, v0, v1, 3),
        r_type(MIPS_FN_SLT, v1, v0, a0),
        addu(zero, t1, t2),
        beq(zero, zero, 2),
        addiu(a1, zero, 7),
    };
    // Placed mid-page, and with the branch on the last word of a page so that its delay slot
    // lies in the next one.
    const uint32_t to_branch = 4 * uint32_t(program.size() - 2);
    for (const uint32_t code :
         {0x80008000u, kCode, 0x80009000u - 4 - to_branch, kCode + 0x2000 - 4 - to_branch}) {
        SCOPED_TRACE(code);
        for (size_t k = 0; k < program.size(); ++k)
            put(code + 4 * uint32_t(k), {program[k]});
        const Outcome a = single_steps(code);
        const Outcome b = straight(code);
        EXPECT_EQ(a.ran, b.ran);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(std::memcmp(a.data, b.data, sizeof a.data), 0);
        EXPECT_EQ(a.exec_bits, b.exec_bits);
        EXPECT_NE(b.exec_bits, 0u);
        EXPECT_EQ(std::memcmp(a.cpu.gpr, b.cpu.gpr, sizeof a.cpu.gpr), 0);
        EXPECT_EQ(a.cpu.pc, b.cpu.pc);
        EXPECT_EQ(b.cpu.pc, code + 4 * uint32_t(program.size()) + 4);
        EXPECT_EQ(a.cpu.hi, b.cpu.hi);
        EXPECT_EQ(a.cpu.lo, b.cpu.lo);
        EXPECT_EQ(a.cpu.muldiv_ready_cycle, b.cpu.muldiv_ready_cycle);
        EXPECT_EQ(std::memcmp(a.cpu.ld_credit, b.cpu.ld_credit, sizeof a.cpu.ld_credit), 0);
        EXPECT_EQ(a.cpu.ld_absorb_reg, b.cpu.ld_absorb_reg);
        EXPECT_EQ(a.cpu.ld_last_reg, b.cpu.ld_last_reg);
        EXPECT_EQ(a.cpu.ld_pending_reg, b.cpu.ld_pending_reg);
        EXPECT_EQ(a.cpu.ld_pending_credit, b.cpu.ld_pending_credit);
        EXPECT_EQ(b.cpu.gpr[a1], 7u);
        EXPECT_EQ(b.cpu.gpr[zero], 0u);
    }
}

TEST_F(StraightRunTest, StraightRunStopsWhereTheRunLoopMustLook) {
    const uint32_t page_end = kCode + 0x1000;
    put(page_end - 8, {nop, nop, nop, nop});
    put(kCode, {nop, nop, nop, nop, kUnsupported});
    struct Case {
        const char* what;
        uint32_t pc, stop, limit;
        int how;
        uint32_t ran, next;
    };
    const Case cases[] = {
        {"page edge", page_end - 8, 0, 1000, PSX_STRAIGHT_SEQUENTIAL, 2, page_end},
        {"stop address", kCode, kCode + 8, 1000, PSX_STRAIGHT_SEQUENTIAL, 2, kCode + 8},
        {"limit", kCode, 0, 3, PSX_STRAIGHT_SEQUENTIAL, 3, kCode + 12},
        {"unsupported", kCode, 0, 1000, PSX_STRAIGHT_UNSUPPORTED, 4, 0},
        {"outside RAM", 0x80800000u, 0, 1000, PSX_STRAIGHT_UNSUPPORTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        interp_exec_state()->unsupported_seen = 0;
        uint32_t ran = 99, next = 0;
        EXPECT_EQ(exec_run_straight(&cpu, c.pc, c.stop, page_of(c.pc), c.limit, &ran, &next),
                  c.how);
        EXPECT_EQ(ran, c.ran);
        if (c.how == PSX_STRAIGHT_SEQUENTIAL) {
            EXPECT_EQ(next, c.next);
            EXPECT_EQ(interp_exec_state()->unsupported_seen, 0);
        } else {
            EXPECT_EQ(interp_exec_state()->unsupported_seen, 1);
        }
    }
    EXPECT_STREQ(interp_unsupported()->reason, "instruction fetch outside RAM");
}

// The issue cycle ends the latency of exactly the registers the instruction names, never r0's.
TEST_F(InterpTest, IssueCycleClearsOnlyTheCreditsOfTheNamedRegisters) {
    struct Case {
        const char* what;
        uint32_t word;
        uint64_t cleared; // bit r: credit r becomes 0
        uint8_t r0_after; // r0's credit pays each issue cycle (a delay slot's too)
    };
    const Case cases[] = {
        {"ADDU rd, rs, rt", addu(t0, t1, t2), 1u << t0 | 1u << t1 | 1u << t2, 4},
        {"ADDU with r0 everywhere", addu(zero, zero, zero), 0, 4},
        {"SLL rd, rt", r_type(MIPS_FN_SLL, a0, t1, t2, 4), 1u << t1 | 1u << t2, 4},
        {"LUI rt", lui(t3, 1), 1u << t3, 4},
        {"MFHI rd", mfhi(v0), 1u << v0, 4},
        {"MTHI rs", r_type(MIPS_FN_MTHI, a1, 0, 0), 1u << a1, 4},
        {"SW rs, rt", mem(MIPS_OP_SW, t1, 0, a2), 1u << a2 | 1u << t1, 4},
        {"BLTZAL rs, r31", bltzal(a3, 2), 1u << a3 | 1u << ra, 3},
        {"SYNC names nothing", r_type(MIPS_FN_SYNC, t0, t1, t2), 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(kCode, {c.word, nop});
        for (uint32_t r = 0; r < 33; ++r)
            cpu.ld_credit[r] = 5;
        cpu.gpr[a2] = kData;
        cpu.gpr[a3] = 0;
        cpu.ld_absorb_reg = 0;
        cpu.ld_pending_reg = PSX_LD_NO_REG;
        cpu.ld_pending_credit = 5;
        uint32_t next;
        exec_one_fetched(&cpu, kCode, c.word, &next);
        EXPECT_EQ(cpu.ld_credit[0], c.r0_after) << "r0's credit is never cleared";
        for (uint32_t r = 1; r < 33; ++r)
            EXPECT_EQ(cpu.ld_credit[r], (c.cleared >> r & 1) ? 0 : 5) << "register " << r;
    }
}

TEST_F(InterpTest, InstructionFetchHitCostsNothingAndAnUndecidedModelIsDecided) {
    put(kCode, {nop, nop});
    psx_icache_reset();
    g_psx_icache_active = 1;
    uint32_t next;
    const uint64_t c0 = psx_get_cycle_count();
    exec_one_fetched(&cpu, kCode, nop, &next); // miss: the line fills
    const uint64_t c1 = psx_get_cycle_count();
    EXPECT_GT(c1 - c0, 1u);
    exec_one_fetched(&cpu, kCode + 4, nop, &next); // hit: only the issue cycle
    EXPECT_EQ(psx_get_cycle_count() - c1, 1u);

    // A matching tag while the model is still undecided takes the full path, which decides it.
    g_psx_icache_active = -1;
    exec_one_fetched(&cpu, kCode + 4, nop, &next);
    EXPECT_EQ(g_psx_icache_active, psx_icache_enabled());

    // Under lockstep replay a miss is free and fills nothing.
    g_psx_icache_active = 1;
    g_ls_replay_active = 1;
    const uint32_t far = kCode + 0x2000;
    put(far, {nop});
    const uint32_t tag_before = g_psx_icache_tv[psx_icache_index(far)];
    exec_one_fetched(&cpu, far, nop, &next);
    EXPECT_EQ(g_psx_icache_tv[psx_icache_index(far)], tag_before);
    g_ls_replay_active = 0;
}

} // namespace
