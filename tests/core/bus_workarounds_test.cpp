// The memory bus's game workarounds: which word stores each one drops, when, and the switch
// that turns it off. Expectations follow the rules written in core/bus_workarounds.cpp, case by
// case, with a control store beside each dropped one.
#include "core/bus_workarounds.h"
#include "core/code_coherence.h"
#include "core/cpu/cpu_state.h"
#include "core/fntrace.h"
#include "config/env_switch.h"
#include "memory_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Differs from each value the tests store, so a dropped store cannot be mistaken for one that
// landed.
constexpr uint32_t kOld = 0xA5A5A5A5;
constexpr uint32_t kBlock = 0x1000; // a card event block's status word

// The filters depend on state that belongs to the whole program: the switches, the page map armed
// from them, the game-started mark and the pc of the last store. The fixture returns these to
// their defaults round each test.
class BusWorkaroundsTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        clear_switches();
        psx_cpu_state_init(&cpu);
        fntrace_set_game_range(0);
    }
    void TearDown() override {
        clear_switches();
        fntrace_set_game_range(0);
        g_debug_last_store_pc = 0;
        MemoryTest::TearDown();
    }
    // The order matters: the variables go first, then the cached readings, and only then is the
    // page map armed, so that it is built from the new values and not from remembered ones.
    static void clear_switches() {
        for (const char* name :
             {"PSX_LOW_RAM_GUARD", "PSX_WISP_CARD_EVCB_PROTECT", "PSX_D44_WATCH"})
            unsetenv(name);
        psx_env_reset_cache();
        psx_bus_watch_arm();
    }
    // As the machine's memory reset reads them.
    static void set_switch(const char* name, const char* value) {
        setenv(name, value, 1);
        psx_env_reset_cache();
        psx_bus_watch_arm();
    }
    void start_game() {
        fntrace_set_game_range(0x80010000);
        fntrace_mark_game_started(&cpu);
    }
    // Goes straight to the RAM array, past the bus, so setting up a word is neither filtered nor
    // recorded. The offset is physical and is not masked here.
    static void put(uint32_t off, uint32_t value) { std::memcpy(ram + off, &value, 4); }
    static uint32_t word(uint32_t off) {
        uint32_t v;
        std::memcpy(&v, ram + off, 4);
        return v;
    }
    // class, status (fired), spec, mode of an event block.
    static void card_block(uint32_t spec) {
        // The status word, not the start of the block, sits at kBlock. The class therefore lies at
        // 0xFFC, in the page before, with the spec at 0x1004 and the mode at 0x1008.
        put(kBlock - 4, 0xF0000011);
        put(kBlock, 0x4000);
        put(kBlock + 4, spec);
        put(kBlock + 8, 0x2000);
    }

    CPUState cpu{};
};

// Beside the dropped stores stand rows that change one condition: the pc, the offset, the value,
// the game-started mark, the spec or the switch. Zero from 0xBFC10A00 is dropped at offsets 8 and
// 12 but lands at 16. With its switch unset the low-RAM guard is on, whereas the card guard is
// off.
TEST_F(BusWorkaroundsTest, EachFilterDropsOnlyItsOwnStores) {
    struct Case {
        const char* what;
        bool started;
        const char* switch_name; // set to switch_value for this case
        const char* switch_value;
        uint32_t card_spec; // 0: no card block laid down
        uint32_t pc, off, value;
        bool dropped;
    } cases[] = {
        {"kernel clear, started", true, nullptr, nullptr, 0, 0xBFC10A00, 8, 0, true},
        {"kernel clear, last guarded word", true, nullptr, nullptr, 0, 0xBFC10A00, 12, 0, true},
        {"kernel clear, past the guarded words", true, nullptr, nullptr, 0, 0xBFC10A00, 16, 0,
         false},
        {"kernel clear, boot", false, nullptr, nullptr, 0, 0xBFC10A00, 8, 0, false},
        {"kernel clear, guard off", true, "PSX_LOW_RAM_GUARD", "0", 0, 0xBFC10A00, 8, 0, false},
        {"zero writer in the game", true, nullptr, nullptr, 0, 0x800125AC, 0, 0, true},
        {"zero writer in the kernel", true, nullptr, nullptr, 0, 0xBFC41C50, 0, 0, true},
        {"zero writer, another word", true, nullptr, nullptr, 0, 0x800125AC, 4, 0, false},
        {"zero writer, boot", false, nullptr, nullptr, 0, 0x800125AC, 0, 0, false},
        {"zero writer, guard off", true, "PSX_LOW_RAM_GUARD", "0", 0, 0x800125AC, 0, 0, false},
        {"unknown writer of word 0", true, nullptr, nullptr, 0, 0x800125B0, 0, 0, false},
        {"card re-arm, switch on", true, "PSX_WISP_CARD_EVCB_PROTECT", "1", 0x100, 0xBFC117E4,
         kBlock, 0x2000, true},
        {"card re-arm, every card spec", true, "PSX_WISP_CARD_EVCB_PROTECT", "1", 0x8000,
         0xBFC117E4, kBlock, 0x2000, true},
        {"card re-arm, switch unset", true, nullptr, nullptr, 0x100, 0xBFC117E4, kBlock, 0x2000,
         false},
        {"card re-arm, switch yes", true, "PSX_WISP_CARD_EVCB_PROTECT", "yes", 0x100, 0xBFC117E4,
         kBlock, 0x2000, true},
        {"card re-arm, switch off", true, "PSX_WISP_CARD_EVCB_PROTECT", "off", 0x100, 0xBFC117E4,
         kBlock, 0x2000, false},
        {"card re-arm, boot", false, "PSX_WISP_CARD_EVCB_PROTECT", "1", 0x100, 0xBFC117E4, kBlock,
         0x2000, false},
        {"not a card spec", true, "PSX_WISP_CARD_EVCB_PROTECT", "1", 0x10, 0xBFC117E4, kBlock,
         0x2000, false},
        {"another status value", true, "PSX_WISP_CARD_EVCB_PROTECT", "1", 0x100, 0xBFC117E4, kBlock,
         0x1000, false},
        {"another instruction", true, "PSX_WISP_CARD_EVCB_PROTECT", "1", 0x100, 0xBFC117E8, kBlock,
         0x2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so each begins from cleared switches and a game not yet
        // started. Without this the "boot" rows would inherit the mark of the started row before
        // them.
        clear_switches();
        if (c.switch_name) set_switch(c.switch_name, c.switch_value);
        fntrace_set_game_range(0);
        if (c.started) start_game();
        // The old value goes in before the card block because both use the word at kBlock. In the
        // card rows the status 0x4000 replaces it, and the word is sampled only after that, so a
        // dropped re-arm must leave 0x4000.
        put(c.off, kOld);
        if (c.card_spec) card_block(c.card_spec);
        const uint32_t before = word(c.off);
        // The filters recognise a writer by this pc, which stands in for the store instruction
        // that generated code would have reported.
        g_debug_last_store_pc = c.pc;
        psx_write_word(0x80000000u | c.off, c.value);
        EXPECT_EQ(word(c.off), c.dropped ? before : c.value);
    }
}

// Little-endian layout gives the result: the halfword clears the lower two bytes, leaving
// 0xA5A50000, and the byte at offset 2 clears the next one, leaving 0xA5000000. The top byte is
// never written.
TEST_F(BusWorkaroundsTest, HalfwordAndByteStoresAreNeverFiltered) {
    start_game();
    g_debug_last_store_pc = 0xBFC10A00;
    put(0, kOld);
    psx_write_half(0x80000000u, 0);
    psx_write_byte(0x80000002u, 0);
    EXPECT_EQ(word(0), 0xA5000000u);
}

// Each exception is reached only through the pages its row names while it is on, so the page
// map must hold exactly those: a page missing lets the exception's stores past it.
TEST_F(BusWorkaroundsTest, TheWatchedPagesAreThoseOfTheRowsThatAreOn) {
    // Page numbers are physical addresses divided by 4096. Page 0 holds the guarded low words and
    // 0x79 the D44 word, with 0x78 and 0x7A as its neighbours; 1 and 0x1FF lie away from both.
    // With the card guard on, all six are watched.
    constexpr uint32_t kPages[] = {0, 1, 0x78, 0x79, 0x7A, 0x1FF};
    const struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> switches;
        std::vector<uint32_t> watched; // of kPages
    } cases[] = {
        {"defaults", {}, {0, 0x79}},
        {"low-RAM guard off", {{"PSX_LOW_RAM_GUARD", "0"}}, {0x79}},
        {"watch off", {{"PSX_D44_WATCH", "off"}}, {0}},
        {"both off", {{"PSX_LOW_RAM_GUARD", "0"}, {"PSX_D44_WATCH", "0"}}, {}},
        {"card event guard on",
         {{"PSX_WISP_CARD_EVCB_PROTECT", "1"}, {"PSX_D44_WATCH", "0"}},
         {0, 1, 0x78, 0x79, 0x7A, 0x1FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_switches();
        // Each call arms the map again, so the last one sees the switches of the whole row.
        for (const auto& [name, value] : c.switches)
            set_switch(name, value);
        for (uint32_t page : kPages) {
            const bool expected =
                std::find(c.watched.begin(), c.watched.end(), page) != c.watched.end();
            EXPECT_EQ(psx_bus_watches_page(page << 12) != 0, expected) << "page " << page;
            // The map has one bit per page in 32-bit words: page 0x79 is 121, which is word 3, bit
            // 25. It is checked beside the bus's own answer because the inline stores consult the
            // map and not the function.
            EXPECT_EQ((g_ram_store_watch_page_bitmap[page >> 5] >> (page & 31)) & 1,
                      expected ? 1u : 0u)
                << "the quiet store's map, page " << page;
        }
    }
}

// The watch keeps word stores to its one word, through any mirror, and nothing else of its
// page; each store lands either way.
TEST_F(BusWorkaroundsTest, TheWatchRecordsItsWordAndNoNeighbour) {
    // RAM repeats every 2 MiB, so 0x00279D44 and 0x80679D44 both reduce to offset 0x79D44, as do
    // the two segments' addresses. 0x80179D44 lies in the same 2 MiB and reduces to 0x179D44,
    // another word.
    const struct Case {
        uint32_t address;
        bool recorded;
    } cases[] = {
        {0x80079D44, true},  {0xA0079D44, true},  {0x00279D44, true},  {0x80679D44, true},
        {0x80079D40, false}, {0x80079D48, false}, {0x80079000, false}, {0x80079FFC, false},
        {0x8007AD44, false}, {0x80078D44, false}, {0x80179D44, false},
    };
    g_debug_last_store_pc = 0x80012340;
    uint32_t value = 0x100;
    for (const Case& c : cases) {
        const uint32_t off = c.address & PSX_RAM_MASK;
        put(off, kOld);
        const uint64_t seq = psx_d44_ring()->seq;
        // The value grows with each store, so a word or ring entry left by an earlier row cannot
        // satisfy the checks.
        psx_write_word(c.address, ++value);
        EXPECT_EQ(word(off), value) << std::hex << c.address;
        ASSERT_EQ(psx_d44_ring()->seq, seq + (c.recorded ? 1 : 0)) << std::hex << c.address;
        if (!c.recorded) continue;
        // The sequence number is taken after the store, and the newest entry sits at that number
        // modulo the ring size.
        const D44Entry& e = psx_d44_ring()->entries[psx_d44_ring()->seq % PSX_D44_RING_SIZE];
        EXPECT_EQ(e.old_value, kOld);
        EXPECT_EQ(e.new_value, value);
        EXPECT_EQ(e.store_pc, 0x80012340u);
    }
}

TEST_F(BusWorkaroundsTest, TheD44WatchRecordsUnlessSwitchedOff) {
    const uint64_t seq = psx_d44_ring()->seq;
    psx_write_word(0x80000000u | PSX_D44_OFFSET, 1);
    EXPECT_EQ(psx_d44_ring()->seq, seq + 1);
    // The page map is deliberately not armed again here. The page may still be marked and the
    // store still come to the bus, which then has to read the switch itself and leave the ring
    // alone.
    setenv("PSX_D44_WATCH", "0", 1);
    psx_env_reset_cache();
    psx_write_word(0x80000000u | PSX_D44_OFFSET, 2);
    EXPECT_EQ(psx_d44_ring()->seq, seq + 1) << "switched off: the store lands unrecorded";
    EXPECT_EQ(word(PSX_D44_OFFSET), 2u);
}

} // namespace
