/*
 * Checks how many cycles emulated loads cost and how much of that cost later instructions win
 * back. A load charges its full latency at once and leaves a pending credit for its target
 * register; the next instruction still pays and moves the credit into that register's slot, from
 * which following instructions are paid until one touches the register. The clock is a folded
 * count plus a batch: fast paths add to the batch, slow paths to the count. The switches are
 * global caches in which -1 means unread, so the fixture restores them around each test.
 */
#include "core/cpu/load_timing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "core/cpu/load_delay.h"
#include "config/env_switch.h"
#include "core/memory.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "core/interrupts.h"

namespace {

// Register masks carry one bit for each general register an instruction touches; bit 29 is sp,
// standing for the base register of the load.
constexpr uint32_t kSpBit = 1u << 29;

class LoadTimingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_machine_reset();
        psx_devices_service_to_now(); // a real deadline, so that charges batch
        g_psx_load_delay = *psx_mmio_wait_switch() = g_psx_poll_proof = -1;
        psx_env_reset_cache();
        // Zeroed fields would name register 0 as the target of a load in flight, so both have to
        // be set to the no-register value.
        cpu = CPUState{};
        cpu.ld_pending_reg = PSX_LD_NO_REG;
        cpu.ld_last_reg = PSX_LD_NO_REG;
    }
    void TearDown() override {
        // The variables go before the caches are marked unread, or a later read could pick up this
        // test's settings again.
        for (const char* name : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF"})
            unsetenv(name);
        g_psx_load_delay = *psx_mmio_wait_switch() = g_psx_poll_proof = -1;
        psx_env_reset_cache();
        psx_set_cycle_fast_limit(0);
        psx_machine_reset();
    }
    // Cycles an operation costs, batched or folded.
    template <class Fn> uint64_t cost(Fn fn) {
        // The getter includes cycles still in the batch, which psx_cycle_count alone would miss.
        const uint64_t before = psx_get_cycle_count();
        fn();
        return psx_get_cycle_count() - before;
    }
    // Stands for one ordinary instruction touching the registers in the mask: it costs 1 cycle, or
    // 0 when a credit absorbs it.
    uint64_t step(uint32_t regs_mask = 0) {
        return cost([&] { psx_cyc_step(&cpu, regs_mask); });
    }
    CPUState cpu{};
};

using LoadFn = uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t);

TEST_F(LoadTimingTest, RamLoadCostsEightAndHidesFiveInstructions) {
    struct Case {
        const char* what;
        LoadFn load;
        uint32_t address;
        uint32_t value;
    } cases[] = {
        {"word, fast path", psx_cyc_load_word, 0x80001000, 0x11223344},
        {"word, slow path", psx_cyc_load_word_slow, 0x80001000, 0x11223344},
        {"half, fast path", psx_cyc_load_half, 0x00201002, 0x1122}, // a RAM mirror
        {"half, slow path", psx_cyc_load_half_slow, 0xA0001002, 0x1122},
        {"byte", psx_cyc_load_byte, 0x80001003, 0x11},
    };
    const uint32_t word = 0x11223344;
    for (const Case& c : cases) {
        // Starting over drops the previous case's pending load, which would make this one cheaper.
        // RAM is filled afterwards because this resets the machine.
        SetUp();
        memcpy(&ram[0x1000], &word, 4);
        uint32_t got = 0;
        EXPECT_EQ(cost([&] { got = c.load(&cpu, c.address, 8, kSpBit); }), 8u) << c.what;
        EXPECT_EQ(got, c.value) << c.what;
        // The whole sequence costs 8, then 1 for the delay slot, 0 five times and 1 again. Memory
        // is little-endian, so offset 2 holds the half 0x1122 and offset 3 the byte 0x11.
        EXPECT_EQ(step(), 1u) << c.what << ": the delay slot still pays";
        EXPECT_EQ(cpu.ld_credit[8], 5) << c.what;
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(step(1u << 9), 0u) << c.what << ": instruction " << i;
        EXPECT_EQ(step(), 1u) << c.what << ": the latency is used up";
    }
}

TEST_F(LoadTimingTest, TouchingTheLoadedRegisterEndsItsCredits) {
    psx_cyc_load_word(&cpu, 0x80001000, 8, kSpBit);
    step();
    // Five credits are available: this step takes one and the other four are lost, so the next
    // step pays in full.
    EXPECT_EQ(step(1u << 8), 0u) << "the instruction itself still absorbs one credit";
    EXPECT_EQ(cpu.ld_credit[8], 0);
    EXPECT_EQ(step(), 1u);
}

TEST_F(LoadTimingTest, SecondLoadIntoTheSameRegisterCancelsTheFirst) {
    for (LoadFn load : {psx_cyc_load_word, psx_cyc_load_word_slow}) {
        SetUp();
        load(&cpu, 0x80001000, 8, kSpBit);
        // With a load still in flight the access saves 2 of the usual 8 cycles. No step lies
        // between the loads, so the first credit never reaches register 8; only the second load's
        // 5 arrive there.
        EXPECT_EQ(cost([&] { load(&cpu, 0x80001004, 8, kSpBit); }), 1u + 5u);
        EXPECT_EQ(cpu.ld_credit[0], 0) << "the cancelled credit is cleared at once";
        EXPECT_EQ(cpu.ld_credit[8], 0);
        step();
        EXPECT_EQ(cpu.ld_credit[8], 5);
    }
}

// Outside the scratchpad the sum is 1 for the instruction, the region's wait, and two fixed terms
// of 2; the credit is the wait plus one of those terms. An SPU word costs 1 + 36 + 2 + 2 = 41 and
// leaves 38. Turning the I/O wait off removes only the device's share, giving 5 and 2, while RAM
// keeps its 3.
TEST_F(LoadTimingTest, AccessCostByRegion) {
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t size;
        bool mmio_wait;
        uint64_t cycles;
        uint8_t credit;
    } cases[] = {
        {"scratchpad", 0x1F800010, 4, true, 1, 0},
        {"BIOS ROM", 0xBFC00100, 4, true, 1 + 0 + 2 + 2, 2},
        {"SPU word", 0x1F801C00, 4, true, 1 + 36 + 2 + 2, 38},
        {"SPU half", 0x1F801DAE, 2, true, 1 + 16 + 2 + 2, 18},
        {"CD-ROM byte", 0x1F801800, 1, true, 1 + 6 + 2 + 2, 8},
        {"CD-ROM half", 0x1F801802, 2, true, 1 + 12 + 2 + 2, 14},
        {"GPU status", 0x1F801814, 4, true, 1 + 1 + 2 + 2, 3},
        {"root counter", 0x1F801120, 4, true, 1 + 1 + 2 + 2, 3},
        {"interrupt mask", 0x1F801074, 4, true, 1 + 1 + 2 + 2, 3},
        {"unlisted I/O", 0x1F802000, 4, true, 1 + 0 + 2 + 2, 2},
        {"expansion 1", 0x1F000000, 4, true, 1 + 0 + 2 + 2, 2},
        {"SPU word, no I/O wait", 0x1F801C00, 4, false, 1 + 2 + 2, 2},
        {"CD-ROM byte, no I/O wait", 0x1F801800, 1, false, 1 + 2 + 2, 2},
        {"RAM, no I/O wait", 0x00000100, 4, false, 1 + 3 + 2 + 2, 5},
    };
    for (const Case& c : cases) {
        // SetUp marks the switches unread, so the case's own setting has to come after it.
        SetUp();
        *psx_mmio_wait_switch() = c.mmio_wait;
        EXPECT_EQ(cost([&] {
                      if (c.size == 1)
                          psx_cyc_load_byte(&cpu, c.address, 9, 0);
                      else if (c.size == 2)
                          psx_cyc_load_timing(&cpu, c.address, 2, 9, 0);
                      else
                          psx_cyc_load_word_timing_only(&cpu, c.address, 9, 0);
                  }),
                  c.cycles)
            << c.what;
        EXPECT_EQ(cpu.ld_pending_credit, c.credit) << c.what;
        EXPECT_EQ(cpu.ld_pending_reg, 9) << c.what;
    }
}

TEST_F(LoadTimingTest, SlowPathChargesAtOnceFastPathBatches) {
    psx_cyc_load_word_slow(&cpu, 0x80001000, 8, kSpBit);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 8u);
    psx_cyc_load_word(&cpu, 0x80001004, 9, kSpBit);
    EXPECT_EQ(psx_cycle_count, 8u);
    // 6 and not 8, because the first load is still in flight. The clock stands at 8 + 6 = 14, of
    // which only 8 are folded.
    EXPECT_EQ(g_psx_cyc_batch, 6u);
}

// The on/off switches default to on, and "0x10" counts as off. The poll value is a decimal number
// that ignores trailing text and does not go below 0.
TEST_F(LoadTimingTest, SwitchesFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* value;
        int32_t* cache;
        int32_t expected;
    } cases[] = {
        {"PSX_LOAD_DELAY", nullptr, &g_psx_load_delay, 1},
        {"PSX_LOAD_DELAY", "", &g_psx_load_delay, 1},
        {"PSX_LOAD_DELAY", "0", &g_psx_load_delay, 0},
        {"PSX_LOAD_DELAY", "off", &g_psx_load_delay, 0},
        {"PSX_LOAD_DELAY", "yes", &g_psx_load_delay, 1},
        {"PSX_MMIO_WAIT", "0x10", psx_mmio_wait_switch(), 0},
        {"PSX_MMIO_WAIT", "1", psx_mmio_wait_switch(), 1},
        {"PSX_POLL_PROOF", "25", &g_psx_poll_proof, 25},
        {"PSX_POLL_PROOF", "+7junk", &g_psx_poll_proof, 7},
        {"PSX_POLL_PROOF", "-5", &g_psx_poll_proof, 0},
        {"PSX_POLL_PROOF", "x", &g_psx_poll_proof, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.value) setenv(c.name, c.value, 1);
        psx_env_reset_cache();
        // A cache is filled when a load first needs it: the slow RAM read uses the poll value, the
        // I/O read the wait switch.
        psx_cyc_load_word_slow(&cpu, 0x80001000, 8, 0);
        psx_cyc_load_word_timing_only(&cpu, 0x1F801814, 8, 0);
        EXPECT_EQ(*c.cache, c.expected) << c.name << "=" << (c.value ? c.value : "(unset)");
        unsetenv(c.name);
    }
}

// With the switch off, loads still return their data but cost nothing and leave no load pending.
// The GTE read keeps its 1 + 3 + 2 cycles.
TEST_F(LoadTimingTest, LoadDelayOffRemovesLoadTimingButNotTheGteRead) {
    g_psx_load_delay = 0;
    const uint32_t word = 0xCAFEF00D;
    memcpy(&ram[0x2000], &word, 4);
    uint32_t got = 0;
    EXPECT_EQ(cost([&] { got = psx_cyc_load_word(&cpu, 0x80002000, 8, kSpBit); }), 0u);
    EXPECT_EQ(got, word);
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x80002000, 8, kSpBit); }), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu, 0x1F801C00, 8, kSpBit); }), 0u);
    EXPECT_EQ(cpu.ld_pending_reg, PSX_LD_NO_REG);
    EXPECT_EQ(cost([&] { got = psx_cyc_lwc2_read(&cpu, 0x80002000); }), 1u + 3u + 2u);
    EXPECT_EQ(got, word);
    EXPECT_EQ(cpu.ld_pending_reg, PSX_LD_NO_REG) << "nothing absorbs a GTE load's latency";
    EXPECT_EQ(cpu.ld_pending_credit, 4);
}

TEST_F(LoadTimingTest, PollProofSlowsSlowPathRamReadsOnly) {
    g_psx_poll_proof = 10;
    EXPECT_EQ(cost([&] { psx_cyc_load_word_slow(&cpu, 0x80001000, 8, 0); }), 8u + 10u);
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu, 0x80001000, 9, 0); }), 1u + 5u)
        << "the fast path adds none";
    // A ROM read following another load costs 1 + 2, without the 10 extra cycles that RAM reads on
    // the slow path get.
    EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&cpu, 0xBFC00000, 8, 0); }), 1u + 2u);

    // Within the fast limit the clock just grows; otherwise the cycles may reach the deadline.
    for (bool within_limit : {true, false}) {
        // Cycles left in the batch would otherwise be added to the exact total checked below.
        psx_devices_mmio_sync();
        cpu.ld_pending_reg = PSX_LD_NO_REG; // no load in flight: the read costs 8
        const uint64_t clock = psx_cycle_count;
        const uint32_t since = interrupts_get_cycles_since_vblank();
        psx_set_cycle_fast_limit(within_limit ? clock + 1000 : 0);
        // The access ends at clock + 8, short of the deadline, and the 10 extra cycles pass it at
        // clock + 18. The extra cycles must therefore be tested against the deadline too.
        psx_next_service_cycle = clock + 9; // the access alone does not reach it
        psx_cyc_load_word_slow(&cpu, 0x80001000, 8, 0);
        EXPECT_EQ(psx_cycle_count, clock + 8 + 10);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), within_limit ? since : since + 18)
            << (within_limit ? "no catch-up within the fast limit" : "caught up");
    }
}

TEST_F(LoadTimingTest, ByteLoadsReadThroughTheBusOutsideRam) {
    psx_memory()->scratchpad[5] = 0xAB;
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x1F800005, 8, 0), 0xABu);
    psx_memory()->bios_rom[7] = 0xCD;
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0xBFC00007, 8, 0), 0xCDu);
    ram[9] = 0xEF;
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000009, 8, 0), 0xEFu);
    // Masking the address down to its physical bits would give 9 and return the 0xEF just stored,
    // so the zero shows that the segment is checked.
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0xC0000009, 8, 0), 0u) << "KSEG2 is not RAM";
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0xC0000008, 8, 0), 0u) << "KSEG2 is not RAM";
}

} // namespace
