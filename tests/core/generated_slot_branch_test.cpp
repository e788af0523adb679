// Generated code hands a jump or branch met in the delay slot of another to the executor
// (psx_gen_slot_branch) once the first transfer has decided where it goes. Worked out by hand on
// the layout of the executor's own test, and compared with the interpreter running the same words
// from the start:
//   +0x00 first  +0x04 second  +0x08 t0++  +0x0C t1++  +0x10 jr ra; nop
//   L1 = +0x40: t2++; t3++; jr ra; nop        L2 = +0x80: v0++; jr ra; nop
#include "core/cpu/generated_contract.h"
#include "core/memory.h"
#include "interp_fixture.h"

#include <cstring>

namespace {

using namespace mips;

class GeneratedSlotBranchTest : public InterpTest {
  protected:
    static constexpr uint32_t kRom = 0xBFC40000u; // the same layout in ROM

    void layout(uint32_t base, uint32_t first, uint32_t second) {
        const uint32_t words[][4] = {
            {first, second, addiu(t0, t0, 1), addiu(t1, t1, 1)},
            {addiu(t2, t2, 1), addiu(t3, t3, 1), jr(ra), nop},
            {addiu(v0, v0, 1), jr(ra), nop, nop},
        };
        const uint32_t at[] = {base, base + 0x40, base + 0x80};
        for (int n = 0; n < 3; ++n) {
            if (base >= kRom) {
                std::memcpy(psx_memory()->bios_rom + (at[n] - 0xBFC00000u), words[n],
                            sizeof words[n]);
            } else {
                for (uint32_t k = 0; k < 4; ++k)
                    psx_write_word(at[n] + 4 * k, words[n][k]);
            }
        }
        if (base < kRom)
            put(base + 0x10, {jr(ra), nop});
        else {
            const uint32_t tail[] = {jr(ra), nop};
            std::memcpy(psx_memory()->bios_rom + (base + 0x10 - 0xBFC00000u), tail, sizeof tail);
        }
        for (uint32_t r : {t0, t1, t2, t3, v0})
            cpu.gpr[r] = 0;
        cpu.gpr[a3] = base + 0x80;
    }
};

struct Pair {
    const char* what;
    bool first_jumps; // J to L1, else a branch to L1
    bool first_taken;
    int second; // 0: j L2, 1: beq taken to L2, 2: bne never to L2, 3: jr a3 (= L2)
    bool second_taken;
};

const Pair kPairs[] = {
    {"jump, jump", true, true, 0, true},
    {"jump, branch not taken", true, true, 2, false},
    {"branch taken, branch taken", false, true, 1, true},
    {"branch not taken, jump", false, false, 0, true},
    {"jump, register jump", true, true, 3, true},
};

uint32_t first_word(const Pair& p, uint32_t base) {
    if (p.first_jumps) return j(base + 0x40);
    return p.first_taken ? beq(zero, zero, 15) : i_type(MIPS_OP_BNE, zero, zero, 15);
}

uint32_t second_word(const Pair& p, uint32_t base) {
    switch (p.second) {
    case 0:
        return j(base + 0x80);
    case 1:
        return beq(zero, zero, 30);
    case 2:
        return i_type(MIPS_OP_BNE, zero, zero, 30);
    default:
        return jr(a3);
    }
}

// Where the instruction after the pair's second slot lies: L2 when the second is taken, else the
// word after the first one's destination.
uint32_t expected_on(const Pair& p, uint32_t base) {
    const uint32_t dest = p.first_taken ? base + 0x40 : base + 8;
    return p.second_taken ? base + 0x80 : dest + 4;
}

TEST_F(GeneratedSlotBranchTest, ThePairEndsWhereTheInterpreterTakesItInRamAndRom) {
    DirtyRamStats* const st = dirty_ram_stats();
    for (const uint32_t base : {kCode, kRom}) {
        for (const Pair& p : kPairs) {
            SCOPED_TRACE(testing::Message() << p.what << " at " << std::hex << base);
            layout(base, first_word(p, base), second_word(p, base));
            const uint32_t dest = p.first_taken ? base + 0x40 : base + 8;
            st->gave_up = 0;
            const uint64_t insns = g_dirty_ram_insns_run;
            psx_gen_slot_branch(&cpu, base, dest);
            EXPECT_EQ(st->gave_up, 0);
            EXPECT_EQ(cpu.pc, expected_on(p, base));
            EXPECT_EQ(g_dirty_ram_insns_run - insns, 2u) << "the second and its slot";
            // The slot counted once: t2 for L1, t0 for the word after the pair.
            EXPECT_EQ(cpu.gpr[p.first_taken ? t2 : t0], 1u);
            EXPECT_EQ(cpu.gpr[p.first_taken ? t0 : t2], 0u);
            if (base != kCode) continue;
            // The interpreter from the first transfer on ends in the same registers.
            ASSERT_GE(run(cpu.pc), 1);
            const CPUState tail = cpu;
            layout(base, first_word(p, base), second_word(p, base));
            ASSERT_GE(run(base), 1);
            EXPECT_EQ(0, std::memcmp(tail.gpr, cpu.gpr, sizeof cpu.gpr));
            EXPECT_EQ(tail.pc, cpu.pc);
        }
    }
}

// A load run as the second transfer's delay slot has landed when compiled code goes on: nothing
// of it is left in flight to land later over what that code writes.
TEST_F(GeneratedSlotBranchTest, ALoadInTheSecondSlotHasLandedWhenCompiledCodeGoesOn) {
    layout(kCode, j(kCode + 0x40), j(kCode + 0x80));
    put(kData, {0xAABBCCDDu});
    put(kCode + 0x40, {mem(MIPS_OP_LW, t2, 0, a0)});
    cpu.gpr[a0] = kData;
    cpu.gpr[t2] = 0x11111111u;
    psx_gen_slot_branch(&cpu, kCode, kCode + 0x40);
    EXPECT_EQ(cpu.pc, kCode + 0x80);
    EXPECT_EQ(cpu.gpr[t2], 0xAABBCCDDu);
    EXPECT_EQ(interp_ld_delay_pending(), 0);
}

// What the executor does not run gives up, as generated code's other give-ups do: recorded with
// where, what and why, and the run ends at pc 0.
TEST_F(GeneratedSlotBranchTest, ACallOrAThirdTransferGivesUpAndSaysWhere) {
    DirtyRamStats* const st = dirty_ram_stats();
    struct Case {
        const char* what;
        uint32_t second, at_l1; // the slot's word, and the word at L1
        uint32_t pc;            // where the give-up names
        const char* reason;
    };
    const Case cases[] = {
        {"a call in the slot", jal(kCode + 0x80), addiu(t2, t2, 1), kCode + 4,
         "call in delay slot"},
        {"a register call in the slot", jalr(a3), addiu(t2, t2, 1), kCode + 4,
         "call in delay slot"},
        {"a third transfer", j(kCode + 0x80), j(kCode + 0x80), kCode + 0x40,
         "control-transfer in delay slot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layout(kCode, j(kCode + 0x40), c.second);
        put(kCode + 0x40, {c.at_l1});
        st->gave_up = 0;
        psx_gen_slot_branch(&cpu, kCode, kCode + 0x40);
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(st->gave_up, 1);
        EXPECT_EQ(st->gave_up_pc, c.pc);
        EXPECT_STREQ(st->gave_up_reason, c.reason);
        EXPECT_EQ(cpu.gpr[t2], 0u) << "nothing after the give-up ran";
    }
    st->gave_up = 0;
}

} // namespace
