/*
 * Exercises the check that lets a routine in kernel RAM be dispatched natively only while its
 * bytes equal their source in the BIOS ROM. The fixture installs a RAM window and a table of
 * bodies and copies the ROM bytes into RAM; the tests then ask for dispatch by address and read
 * back verdicts and counters. The first dispatch of an entry compares and stores a verdict, later
 * ones reuse it, and a store or range rewrite drops it so that the next dispatch compares again.
 * Window, table and counters are global state, so a new setup is normally followed by a reset.
 */
#include "core/code_coherence.h"
#include "config/env_switch.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// RAM address A in the window [kLo, kHi) pairs with ROM offset kRomOff + (A - kLo): 0x580 pairs
// with 0x1E4D4 + 0x80 = 0x1E554. kHi is exclusive, so the window is 0x46A0 bytes long.
constexpr uint32_t kLo = 0x500, kHi = 0x4BA0, kRomOff = 0x1E4D4;

// Two routines, the first with a continuation entry inside it.
const PsxKernelBody kBodies[] = {
    {0x540, 0x540, 0x600},
    {0x548, 0x540, 0x600},
    {0x600, 0x600, 0x700},
};

class KernelBlessTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        // Both the variable and its cached value have to go, or a setting from the surrounding
        // environment would decide the tests.
        unsetenv("PSX_KERNEL_BLESS");
        psx_env_reset_cache();
        psx_bios()->image.kbless_ram_lo = kLo;
        psx_bios()->image.kbless_ram_hi = kHi;
        psx_bios()->image.kbless_rom_off = kRomOff;
        use_bodies(kBodies, 3);
        // What the BIOS does at boot: copy the kernel from ROM into RAM.
        std::memcpy(ram + kLo, psx_memory()->bios_rom + kRomOff, kHi - kLo);
    }
    void TearDown() override {
        unsetenv("PSX_KERNEL_BLESS");
        psx_env_reset_cache();
        MemoryTest::TearDown();
    }
    // The record keeps the pointer, not a copy, so the array must outlive the dispatches made with
    // it. The reset makes the verdicts undecided and has the switch read again.
    void use_bodies(const PsxKernelBody* bodies, uint32_t count) {
        psx_bios()->kernel_bodies = bodies;
        psx_bios()->kernel_body_count = count;
        psx_kernel_bless_reset_for_boot();
    }
    KernelBlessStats stats() {
        KernelBlessStats s{};
        psx_kernel_bless_stats(&s);
        return s;
    }
};

TEST_F(KernelBlessTest, FreshBootReportsEveryBodyUndecided) {
    KernelBlessStats s = stats();
    EXPECT_EQ(s.entries, 3u);
    EXPECT_EQ(s.clean, 0u);
    EXPECT_EQ(s.mismatch, 0u);
}

// 0x540 and 0x548 share one range but hold separate verdicts, hence two comparisons and two clean
// entries for three hits. 0x600 is not dispatched and stays undecided.
TEST_F(KernelBlessTest, MatchingBodyIsComparedOnceThenServedFromItsVerdict) {
    const KernelBlessStats before = stats();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    const KernelBlessStats s = stats();
    EXPECT_EQ(s.verifies - before.verifies, 2u) << "one comparison per body entry";
    EXPECT_EQ(s.native_hits - before.native_hits, 3u);
    EXPECT_EQ(s.clean, 2u);
    EXPECT_EQ(psx_kernel_bless()->enabled, 1);
}

TEST_F(KernelBlessTest, AddressesThatAreNoBodyEntryAnswerWithoutComparing) {
    const KernelBlessStats before = stats();
    // 0x544 is inside a body without being an entry, 0x4FF and 0x4BA0 sit just outside the window,
    // and 0x1FC1E514 is where 0x540 comes from in ROM (0x1FC00000 + 0x1E4D4 + 0x40).
    for (uint32_t a : {0x544u, 0x4FFu, 0x4BA0u, 0x1FC1E514u})
        EXPECT_EQ(psx_kernel_bless_dispatchable(a), 0) << std::hex << a;
    EXPECT_EQ(stats().verifies, before.verifies);
}

TEST_F(KernelBlessTest, PatchedBodyCountsOneMismatchUntilAStoreInItsRange) {
    // Flipping a bit of the current byte makes it differ from the ROM whatever its value is.
    psx_write_byte(0x80000580, ram[0x580] ^ 1); // the guest patches one byte
    const KernelBlessStats before = stats();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(stats().mismatch, 1u);
    EXPECT_EQ(stats().verifies - before.verifies, 1u) << "not one comparison per dispatch";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1) << "the other routine is intact";

    psx_write_byte(0x80000580, psx_memory()->bios_rom[kRomOff + 0x80]); // undo the patch
    // 0x580 is in the range of both 0x540 and 0x548, but 0x548 was not dispatched and has no
    // verdict to lose, so the count grows by one.
    EXPECT_EQ(stats().invalidations - before.invalidations, 1u)
        << "only bodies containing the store are reset";
    EXPECT_EQ(stats().clean, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    // The three are the comparison that failed, the one for 0x600 and the one after the undo.
    EXPECT_EQ(stats().verifies - before.verifies, 3u);
}

TEST_F(KernelBlessTest, StoreResetsOnlyTheBodiesContainingIt) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    const uint64_t inval = psx_kernel_bless_counters()->invalidations;
    psx_write_word(0x80000640, psx_read_word(0x80000640)); // same bytes, still a write
    EXPECT_EQ(psx_kernel_bless_counters()->invalidations, inval + 1);
    // The state array runs parallel to the body table: index 0 is entry 0x540, index 2 is entry
    // 0x600.
    EXPECT_EQ(psx_kernel_bless()->state[0], PSX_KBLESS_VERIFIED);
    EXPECT_EQ(psx_kernel_bless()->state[2], PSX_KBLESS_UNVERIFIED);
    psx_write_word(0x80004000, 0); // inside the window, inside no body
    EXPECT_EQ(psx_kernel_bless_counters()->invalidations, inval + 1);
}

TEST_F(KernelBlessTest, RangeRewritesResetEveryVerdict) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    psx_kernel_bless_note_range(0x4BA0, 0x100); // next to the window
    EXPECT_EQ(stats().clean, 2u);
    const uint64_t inval = psx_kernel_bless_counters()->invalidations;
    // The range 0x4000 to 0x14000 overlaps the window but no body, and still drops every verdict,
    // unlike a single store. The counter rises by two, for the decided entries 0x540 and 0x600.
    dirty_ram_mark_executable_range(0x4000, 0x10000); // a DMA over the window's end
    EXPECT_EQ(stats().clean, 0u);
    EXPECT_EQ(psx_kernel_bless_counters()->invalidations, inval + 2);

    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(stats().clean, 0u);
    EXPECT_EQ(psx_kernel_bless_counters()->invalidations, inval + 2) << "a restore is not counted";
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    psx_kernel_bless_note_range(0, 0xFFFFFFFF); // saturating end
    EXPECT_EQ(psx_kernel_bless_counters()->invalidations, inval + 3);
}

TEST_F(KernelBlessTest, SwitchDecidesOnFirstUse) {
    struct Case {
        const char* value; // null: unset
        int enabled;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1},    {"1", 1},  {"0", 0},
                          {"00", 0},    {"off", 0}, {"yes", 1}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_KERNEL_BLESS", c.value, 1);
        else
            unsetenv("PSX_KERNEL_BLESS");
        psx_env_reset_cache();
        psx_kernel_bless_reset_for_boot();
        // -1 means not yet read: the reset leaves the switch undecided and the dispatch below
        // settles it. RAM still equals the ROM here, so the answer depends on the switch alone.
        EXPECT_EQ(psx_kernel_bless()->enabled, -1);
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), c.enabled) << (c.value ? c.value : "unset");
        EXPECT_EQ(psx_kernel_bless()->enabled, c.enabled);
    }
}

// With both ends at 0x500 the window holds no bytes, which turns the feature off even though the
// switch is on by default.
TEST_F(KernelBlessTest, EmptyWindowDisables) {
    psx_bios()->image.kbless_ram_hi = kLo;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(psx_kernel_bless()->enabled, 0);
}

TEST_F(KernelBlessTest, WindowPastTheRomEndsTheProgram) {
    psx_bios()->image.kbless_rom_off = 0x7C000;
    psx_kernel_bless_reset_for_boot();
    // 0x7C000 + 0x46A0 = 0x806A0 passes the ROM's end at 0x80000. The check runs at the first
    // dispatch, not at the reset, and EXPECT_EXIT runs it in a child process so that the test
    // program survives.
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x540), ::testing::ExitedWithCode(1),
                "^FATAL: psx_bios_image kbless window \\[0x7C000,\\+0x46A0\\) exceeds the "
                "524288-byte ROM\n$");
}

TEST_F(KernelBlessTest, RecordsThatWouldReadOutOfBoundsAreRefused) {
    struct Case {
        const char* what;
        std::vector<PsxKernelBody> bodies;
        uint32_t lo, hi;
    };
    // Each case breaks one rule: a body lies within the window, is not empty, entries strictly
    // increase, and the window ends within the 2 MB of RAM (0x200000).
    const Case cases[] = {
        {"body past the window", {{0x540, 0x540, 0x4C00}}, kLo, kHi},
        {"body before the window", {{0x540, 0x400, 0x600}}, kLo, kHi},
        {"empty body", {{0x540, 0x540, 0x540}}, kLo, kHi},
        {"entries out of order", {{0x600, 0x600, 0x700}, {0x540, 0x540, 0x600}}, kLo, kHi},
        {"duplicate entries", {{0x540, 0x540, 0x600}, {0x540, 0x540, 0x600}}, kLo, kHi},
        {"window past RAM", {{0x1FFF00, 0x1FFF00, 0x200004}}, 0x1FFF00, 0x200004},
    };
    for (const Case& c : cases) {
        psx_bios()->image.kbless_ram_lo = c.lo;
        psx_bios()->image.kbless_ram_hi = c.hi;
        psx_bios()->image.kbless_rom_off = 0;
        use_bodies(c.bodies.data(), uint32_t(c.bodies.size()));
        char why[160] = "";
        EXPECT_EQ(psx_kernel_bless_validate_record(&psx_bios()->image, c.bodies.data(),
                                                   uint32_t(c.bodies.size()), why, sizeof why),
                  0)
            << c.what;
        EXPECT_NE(why[0], '\0') << c.what;
        // Dispatch refuses the same record by switching itself off; it does not end the program as
        // a window past the ROM does.
        EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0) << c.what;
        EXPECT_EQ(psx_kernel_bless()->enabled, 0) << c.what;
    }
    std::vector<PsxKernelBody> many(PSX_KBLESS_MAX_BODIES + 1, PsxKernelBody{0x540, 0x540, 0x600});
    EXPECT_EQ(psx_kernel_bless_validate_record(&psx_bios()->image, many.data(),
                                               uint32_t(many.size()), nullptr, 0),
              0);
    EXPECT_EQ(psx_kernel_bless_validate_record(nullptr, kBodies, 3, nullptr, 0), 0);
    psx_bios()->image.kbless_ram_lo = kLo;
    psx_bios()->image.kbless_ram_hi = kHi;
    psx_bios()->image.kbless_rom_off = kRomOff;
    EXPECT_EQ(psx_kernel_bless_validate_record(&psx_bios()->image, kBodies, 3, nullptr, 0), 1);
}

TEST_F(KernelBlessTest, AnotherActiveRecordIsDecidedAfresh) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    const PsxKernelBody other[] = {{0x600, 0x600, 0x700}};
    psx_bios()->kernel_bodies = other; // a later activation, without a reset
    psx_bios()->kernel_body_count = 1;
    // Index 0 held a verdict for 0x540 and now belongs to 0x600. Keeping the old state would
    // answer for the wrong routine, so the change of table alone must discard it.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0) << "not an entry of the new table";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(stats().clean, 1u);
}

} // namespace
