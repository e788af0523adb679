/*
 * Calls the trap entry points straight on a prepared CPU state and checks what they leave in the
 * registers, COP0, the scheduler's pc0 reason and the files on disk. Calls that return are checked
 * in process. Fatal ones run under EXPECT_EXIT in a child process, so their changes to memory and
 * counters are lost, and only the exit code, the stderr text and the written files come back.
 * Where a call should end with pc 0, pc first gets another value, so the zero must come from the
 * call.
 */
#include "irq_fixture.h"

#include "core/cpu/dirty_ram_interp.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

namespace {

// The alias below gives the fatal cases a suite name ending in DeathTest, which GoogleTest runs
// ahead of the other suites, while both names share one fixture class.
class TrapsTest : public IrqTest {};
using TrapsDeathTest = TrapsTest;

// Code 1 clears the interrupt enable and returns its old value: SR 0x401 becomes 0x400 and v0 is
// 1. The repeated call finds it already clear, so v0 is 0. Code 2 sets both bit 0 and bit 10,
// which is why SR 0 becomes 0x401 and not 1.
TEST_F(TrapsTest, CriticalSections) {
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[kA0] = 1;
    cpu.pc = 0xBFC01008;
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.gpr[kV0], 1u) << "the old IEc";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_scheduler()->pc0_reason, uint32_t(PSX_PC0_CRITICAL_SECTION));
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.gpr[kV0], 0u);

    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[kA0] = 2;
    EXPECT_EQ(psx_syscall(&cpu), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
}

// Bit 22 of SR selects the boot vectors, so the second value must reach the handler in ROM and the
// first the one in RAM.
TEST_F(TrapsTest, OtherCodesEnterTheGuestVector) {
    for (uint32_t sr : {0x401u, 0x400401u}) {
        irqfix::g_seen = irqfix::HandlerSeen{};
        cpu.cop0[PSX_COP0_SR] = sr;
        // Every exception code bit is set beforehand. A code merely ORed in would still read 0x7C,
        // whereas a replaced one reads 8 << 2 = 0x20.
        cpu.cop0[PSX_COP0_CAUSE] = 0x7C;
        cpu.gpr[kA0] = 0x10;
        cpu.pc = 0x80002000;
        EXPECT_EQ(psx_syscall(&cpu), 1);
        ASSERT_EQ(irqfix::g_seen.entries, 1);
        EXPECT_EQ(irqfix::g_seen.rom, (sr & 0x400000) != 0);
        EXPECT_EQ(irqfix::g_seen.epc, 0x80002000u) << "EPC is the SYSCALL itself";
        EXPECT_EQ(irqfix::g_seen.cause & 0x7C, 0x20u) << "exception code 8";
        // Entry pushes the three-level mode stack by two bits: the low six bits 000001 become
        // 000100, so 0x401 turns into 0x404. RFE shifts them back, hence the original SR after the
        // call.
        EXPECT_EQ(irqfix::g_seen.sr, (sr & ~0x3Fu) | 0x04u);
        EXPECT_EQ(irqfix::g_seen.in_exception, 0) << "not a runtime-entered exception";
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], sr) << "the handler's RFE";
    }
}

TEST_F(TrapsDeathTest, SyscallWithoutAHandlerIsFatal) {
    // A zero first word at the RAM vector is what counts as having no handler. The message prints
    // the call code in decimal, so 0x10 appears as 16.
    put_words(0x80, {0});
    cpu.gpr[kA0] = 0x10;
    cpu.pc = 0x80002000;
    EXPECT_EXIT(psx_syscall(&cpu), testing::ExitedWithCode(1),
                "SYSCALL 16 with no handler @ PC=0x80002000");
    EXPECT_EQ(read_file_bytes("psx_crash.txt"), "SYSCALL 16 with no handler @ PC=0x80002000\n");
}

// Each fault runs in a fresh child, and each comparison is with the whole file, so a new report
// has to replace the previous one and not be appended to it.
TEST_F(TrapsDeathTest, FaultsWriteTheCrashFileAndHalt) {
    EXPECT_EXIT(psx_break(&cpu, 0x12345, 0x80010000), testing::ExitedWithCode(1),
                "BREAK @ PC=0x80010000, code=0x12345");
    EXPECT_EQ(read_file_bytes("psx_crash.txt"), "BREAK @ PC=0x80010000, code=0x12345\n");

    cpu.pc = 0x80010040;
    EXPECT_EXIT(psx_arith_overflow(&cpu), testing::ExitedWithCode(1), "OVERFLOW @ PC=0x80010040");
    EXPECT_EQ(read_file_bytes("psx_crash.txt"), "OVERFLOW @ PC=0x80010040\n");

    cpu.gpr[kRa] = 0x80020000;
    cpu.gpr[kV0] = 2;
    cpu.gpr[kA0] = 4;
    cpu.gpr[kT9] = 25;
    // The first eleven words are printed as the callback table and the twelfth, 0xFF, as the mask.
    put_words(0xDFEE0, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xFF});
    EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80030001, 0x80010080), testing::ExitedWithCode(1),
                "ADEL: addr=0x80030001");
    EXPECT_EQ(read_file_bytes("psx_crash.txt"),
              "ADEL: addr=0x80030001 PC=0x80010080 ra=0x80020000 v0=0x00000002 a0=0x00000004 "
              "t9=0x00000019 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0x000000C0 "
              "[1]=0x000000C1 [2]=0x000000C2 [3]=0x000000C3 [4]=0x000000C4 [5]=0x000000C5 "
              "[6]=0x000000C6 [7]=0x000000C7 [8]=0x000000C8 [9]=0x000000C9 [10]=0x000000CA\n  "
              "Mask=0x000000FF s0=0x00000000 s1=0x00000000 s2=0x00000000\n");
}

// Trampolines left in RAM where code used to be: the real target is recovered.
TEST_F(TrapsTest, UnknownDispatchRecoversTrampolines) {
    // Each case is real MIPS code whose jump has to be worked out from the words in RAM. For J,
    // the field 0x48D0 shifted left by two gives 0x12340, and the top four bits come from the
    // address of the jump. ADDIU sign-extends, so 0x80010000 - 0x10 is 0x8000FFF0, while ORI
    // simply adds the low bits.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t expected_pc;
    } cases[] = {
        {"jr t1", {0x01200008}, 0x80055550},
        {"j 0x80012340", {0x080048D0}, 0x80012340},
        {"addiu t0,zero,0x4000 / jr t0", {0x24084000, 0x01000008, 0x240A0007}, 0x4000},
        {"lui t0,0x8001 / addiu t0,t0,-0x10 / jr t0",
         {0x3C088001, 0x2508FFF0, 0x01000008},
         0x8000FFF0},
        {"lui t0,0x8001 / ori t0,t0,0x10 / jr t0",
         {0x3C088001, 0x35080010, 0x01000008},
         0x80010010},
        {"jump table", // lui t0,0x8006 / addiu t0,t0,0 / sll t2,t1,2 / addu t0,t0,t2 /
                       // lw t0,8(t0) / nop / jr t0
         {0x3C088006, 0x25080000, 0x00095080, 0x010A4021, 0x8D080008, 0, 0x01000008},
         0x80077777},
    };
    cpu.gpr[kT1] = 2;
    put_words(0x60008, {0x80077777}); // table[2] at 0x80060000 + 8 (the LW's offset ignored)
    cpu.gpr[kT1] = 0x80055550;
    for (const Case& c : cases) {
        // Clears what a longer earlier case left behind, so a short sequence is not followed by
        // stale instructions.
        put_words(0x50000, {0, 0, 0, 0, 0, 0, 0, 0});
        uint32_t offset = 0x50000;
        for (uint32_t w : c.words) {
            put_words(offset, {w});
            offset += 4;
        }
        // t1 is the target of the first case and the index of the last one, so the jump table has
        // to stay at the end of the list. Index 2 times 4 selects the word at offset 8.
        if (std::string(c.what) == "jump table") cpu.gpr[kT1] = 2;
        cpu.pc = 0;
        psx_unknown_dispatch(&cpu, 0x80050000, 0x50000);
        EXPECT_EQ(cpu.pc, c.expected_pc) << c.what;
    }
    // Only the third case loads 7 into t2, from the slot after its JR. The later jump table would
    // put 8 there if its SLL were executed, so this also shows that recovery leaves that register
    // alone.
    EXPECT_EQ(cpu.gpr[kT2], 7u) << "the delay slot's constant";
}

TEST_F(TrapsTest, UnresolvedTargetsSurviveWhenFailFastIsOff) {
    DirtyRamStats* const st = dirty_ram_stats();
    // (The fixture runs with PSX_FAIL_FAST_UNKNOWN_DISPATCH=0.)
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0x80050000, 0x50000);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_scheduler()->pc0_reason, uint32_t(PSX_PC0_UNKNOWN_DISPATCH));
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.pc = 0x1234;
    // This is the same JR t1 that is recovered at 0x50000 in the test above; here it must not be
    // followed.
    put_words(0xE10, {0x01200008});
    psx_unknown_dispatch(&cpu, 0x80000E10, 0xE10);
    EXPECT_EQ(cpu.pc, 0u) << "key 0xE10 is ignored, trampoline or not";
    const uint64_t before = st->sentinel_reach_traps;
    psx_unknown_dispatch(&cpu, PSX_EXCEPTION_SENTINEL, 0x48);
    EXPECT_EQ(st->sentinel_reach_traps, before + 1);
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(PSX_EXCEPTION_SENTINEL), 0);
    EXPECT_EQ(psx_is_dispatchable(0xBFC07000), 1);
}

TEST_F(TrapsDeathTest, FailFastEndsTheRunAtAnUnresolvedTarget) {
    // Set before EXPECT_EXIT so that the child sees it.
    set_env("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1");
    cpu.gpr[kRa] = 0x80001111;
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, PSX_EXCEPTION_SENTINEL, 0x48),
                testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0x80000048 phys=0x00000048 ra=0x80001111");
    // The whole text, never cut: what to look at and what to do, each of which exists.
    const std::string text = read_file_bytes("psx_crash.txt");
    EXPECT_EQ(text, "FAIL-FAST unknown dispatch: addr=0x80000048 phys=0x00000048 ra=0x80001111 "
                    "a0=0x00000000 a1=0x00000000 \xE2\x80\x94 see psx_last_run_report.json\n"
                    "(BIOS code: add it to the description's seeds, rerun "
                    "tools/gen_bios_unit.py; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to go on)\n");
    EXPECT_LE(text.size(), 256u);
    EXPECT_NE(read_file_bytes("psx_last_run_report.json").find("\"reason\": \"FAIL-FAST unknown"),
              std::string::npos);
    // The message sends the reader to this script and its seeds, so renaming either one has to
    // fail here until the text is changed too.
    const std::string generator =
        read_file_bytes(std::string(CORVANE_SOURCE_DIR) + "/tools/gen_bios_unit.py");
    EXPECT_NE(generator.find("\"seeds\""), std::string::npos);
}

TEST_F(TrapsDeathTest, MisalignedTargetReportsWhereTheAddressLives) {
    // Plants the bad address in one RAM word, so the scan has a hit to report, while the aligned
    // form 0x80012340 shows the wording for no hit.
    put_words(0x7000, {0x80012342});
    cpu.pc = 0x80012342;
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80012342, 0x12342), testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80012342");
    const std::string text = read_file_bytes("psx_crash.txt");
    EXPECT_NE(text.find("  aligned form: 0x80012340\n"), std::string::npos);
    EXPECT_NE(text.find("  dispatch_tail (last 0 of 0):\n"), std::string::npos);
    EXPECT_NE(text.find("  RAM scan for 0x80012342:\n    RAM[0x80007000] = 0x80012342\n"),
              std::string::npos);
    EXPECT_NE(text.find("  RAM scan for 0x80012340:\n    (not found in 2MB PSX RAM)\n"),
              std::string::npos);
}

TEST_F(TrapsTest, BailLedgerCountsPairsAndKeepsTheFirst) {
    // The outputs start at 99 so that the zeros of an empty ledger must be written by the call.
    // Null may be passed for outputs the caller does not want.
    uint64_t count = 99;
    uint32_t unique = 99, site = 99;
    psx_bail_ledger_top(&site, nullptr, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unique, 0u);
    EXPECT_EQ(site, 0u);

    // One record from site 0x100 and two from 0x200 make two pairs. The top entry is the one with
    // the larger count, whereas the first record stays with 0x100.
    psx_bail_record(0x100, 0x801FF000, 0x80020000, 0x80030000);
    psx_bail_record(0x200, 0x801FF000, 0x80020000, 0x80030000);
    psx_bail_record(0x200, 0x801FF000, 0x80020000, 0x80030000);
    uint32_t target = 0;
    psx_bail_ledger_top(&site, &target, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(site, 0x200u);
    EXPECT_EQ(target, 0x80020000u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(unique, 2u);
    EXPECT_EQ(psx_bail_first()->site_ra, 0x100u);
    EXPECT_EQ(psx_bail_first()->wild_pc, 0x80020000u);

    // Far more pairs than a neighbourhood holds: nothing is lost, the table never overflows.
    for (uint32_t i = 0; i < 3000; ++i)
        psx_bail_record(0x300 + i, 0, 0x80040000 + 4 * i, 0);
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique);
    // Only bounds are checked, leaving open how many of the 3002 different pairs get a slot of
    // their own.
    EXPECT_LE(unique, uint32_t(PSX_BAIL_LEDGER_SLOTS));
    EXPECT_GT(unique, 900u);
}

TEST_F(TrapsTest, RaTripwireLatchesOnce) {
    cpu.gpr[kRa] = 1;
    psx_ra_tripwire(&cpu, 1, 5, 6); // site 1 never latches
    EXPECT_EQ(psx_ra_tripwire_record()->latched, 0u);
    psx_ra_tripwire(&cpu, 0x40, 0x80001000, 0x80002000);
    // A later hit must not replace the record: site and prev_ra below are still those of the 0x40
    // call.
    psx_ra_tripwire(&cpu, 0x50, 0, 0);
    EXPECT_EQ(psx_ra_tripwire_record()->latched, 1u);
    EXPECT_EQ(psx_ra_tripwire_record()->site, 0x40u);
    EXPECT_EQ(psx_ra_tripwire_record()->prev_ra, 0x80001000u);
    EXPECT_EQ(traps_parity_rw(&cpu, 0x80000080), 0x3C1A8000u);
}

} // namespace
