// The bus's watched pages: every inline store path (the quiet store of generated code, a
// generated run's store and its held store, the decoded blocks) hands a store into the D44
// word's page to the bus while the watch is on, so the watch sees each word store, and leaves
// the page to the quiet stores once the watch is off.
#include "core/bus_workarounds.h"
#include "core/cpu/generated_runs.h"
#include "core/cpu/interp_blocks.h"
#include "core/ram_store.h"
#include "config/env_switch.h"
#include "interp_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint32_t kWatched = 0x80000000u | PSX_D44_OFFSET;
constexpr uint32_t kSamePage = 0x80079010u; // another line of the watched page
constexpr uint32_t kSameLine = 0x80079D40u; // the word before the watched one
constexpr uint32_t kNextPage = 0x8007A010u; // a page the watch does not concern
constexpr uint32_t kStorePc = 0x80100008u;

class BusWatchTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        text_image_ = text_ref_image; // no text guard over the pages these tests store to
        text_ref_image = nullptr;
        watch(true);
    }
    void TearDown() override {
        text_ref_image = text_image_;
        interp_blocks_set_enabled(1);
        g_debug_last_store_pc = 0;
        unsetenv("PSX_D44_WATCH");
        psx_env_reset_cache();
        psx_bus_watch_arm();
        InterpTest::TearDown();
    }
    static void watch(bool on) {
        setenv("PSX_D44_WATCH", on ? "1" : "0", 1);
        psx_env_reset_cache();
        psx_bus_watch_arm();
    }
    static uint64_t noted() { return psx_d44_ring()->seq; }
    const uint8_t* text_image_ = nullptr;
};

// One inline store path: returns what it made (nonzero) or 0 when it left the store to the bus.
struct Path {
    const char* name;
    int (*store)(CPUState* cpu, uint32_t address, uint32_t value);
};

const Path kPaths[] = {
    {"quiet store", [](CPUState*, uint32_t address,
                       uint32_t value) { return psx_ram_store_quiet(address, value, 4); }},
    {"generated run",
     [](CPUState* cpu, uint32_t address, uint32_t value) {
         return psx_gen_run_store(cpu, address, value, 4, kStorePc, nullptr);
     }},
    {"held pass",
     [](CPUState* cpu, uint32_t address, uint32_t value) {
         PsxGenHold hold;
         psx_gen_hold_open(&hold, 1);
         hold.on = 1;
         // A store to the word before that found its page quiet lets the held pass skip the
         // test for the page.
         if (!psx_gen_run_store(cpu, address - 4, value, 4, kStorePc, &hold)) return 0;
         PsxGenClock clock{};
         return psx_gen_held_store(&clock, address, value, 4, kStorePc, &hold);
     }},
};

TEST_F(BusWatchTest, InlineStoresLeaveTheWatchedPageToTheBusWhileTheWatchIsOn) {
    for (const Path& path : kPaths) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(std::string(path.name) + (on ? ", watch on" : ", watch off"));
            watch(on);
            struct Case {
                uint32_t address;
                bool watched_page;
            };
            for (const Case c :
                 {Case{kWatched, true}, Case{kSamePage, true}, Case{kNextPage, false}}) {
                psx_write_word(kSameLine, 0x11);
                psx_write_word(c.address, 0x22);
                const uint64_t before = noted();
                const int made = path.store(&cpu, c.address, 0x33);
                EXPECT_EQ(made != 0, !(on && c.watched_page)) << std::hex << c.address;
                EXPECT_EQ(word_at(c.address), made ? 0x33u : 0x22u) << std::hex << c.address;
                if (!made) psx_write_word(c.address, 0x33); // what the caller does next
                EXPECT_EQ(noted() - before, on && c.address == kWatched ? 1u : 0u)
                    << std::hex << c.address;
            }
        }
    }
}

TEST_F(BusWatchTest, TheGeneratedRunsPageVerdictFollowsTheWatch) {
    for (const bool on : {true, false}) {
        watch(on);
        EXPECT_EQ(psx_gen_ram_page_stores_quiet(PSX_D44_OFFSET) != 0, !on);
        EXPECT_EQ(psx_gen_ram_page_stores_quiet(kSamePage & PSX_RAM_MASK) != 0, !on);
        EXPECT_NE(psx_gen_ram_page_stores_quiet(kNextPage & PSX_RAM_MASK), 0);
    }
}

// The overlay watch and the bus share one page map for the quiet test: ending the overlay watch
// over the watched page must leave the bus's page watched, and ending the bus's watch must leave
// the overlay's pages watched.
TEST_F(BusWatchTest, EitherWatchEndingLeavesTheOtherWatching) {
    const uint32_t page = kWatched & PSX_RAM_MASK & ~4095u, next = kNextPage & PSX_RAM_MASK;
    overlay_watch_set_range(page, 0x2000); // the watched page and the next one
    overlay_watch_clear_range(page, 0x1000);
    EXPECT_EQ(psx_ram_store_quiet(kWatched, 1, 4), 0) << "the bus's page";
    EXPECT_EQ(psx_ram_store_quiet(kNextPage, 1, 4), 0) << "the overlay's page";
    watch(false);
    EXPECT_NE(psx_ram_store_quiet(kWatched, 2, 4), 0);
    EXPECT_EQ(psx_ram_store_quiet(kNextPage, 2, 4), 0) << "the overlay's page";
    EXPECT_EQ(psx_gen_ram_page_stores_quiet(next), 0);
    overlay_watch_clear_range(next, 0x1000);
    EXPECT_NE(psx_ram_store_quiet(kNextPage, 3, 4), 0);
    EXPECT_NE(psx_gen_ram_page_stores_quiet(next), 0);
}

// A loop run as decoded blocks stores 5, 4, 3, 2, 1 into the watched word.
TEST_F(BusWatchTest, DecodedBlocksStoresReachTheWatch) {
    using namespace mips;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "watch on" : "watch off");
        watch(on);
        interp_blocks_set_enabled(1);
        put(kCode, {
                       lui(t0, 0x8008),
                       ori(t1, zero, 5),
                       mem(MIPS_OP_SW, t1, int32_t(kWatched) - int32_t(0x80080000u), t0),
                       addiu(t1, t1, -1),
                       i_type(MIPS_OP_BNE, t1, zero, uint32_t(-3)),
                       nop,
                       jr(ra),
                       nop,
                   });
        const uint64_t before = noted(), built = interp_block_stats()->built;
        ASSERT_GE(run(kCode), 1);
        EXPECT_GT(interp_block_stats()->built, built) << "the decoded blocks ran the loop";
        EXPECT_EQ(word_at(kWatched), 1u);
        ASSERT_EQ(noted() - before, on ? 5u : 0u);
        if (!on) continue;
        const D44Entry& last = psx_d44_ring()->entries[noted() % PSX_D44_RING_SIZE];
        EXPECT_EQ(last.old_value, 2u);
        EXPECT_EQ(last.new_value, 1u);
        EXPECT_EQ(last.store_pc, kStorePc);
    }
}

} // namespace
