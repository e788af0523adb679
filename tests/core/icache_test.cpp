#include "core/cpu/icache.h"

#include <gtest/gtest.h>
#include <string.h>

#include "core/lockstep.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"

namespace {

class ICacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_machine_reset();
        psx_devices_service_to_now(); // a real deadline, so that charges batch
        psx_icache_shadow_abort();
        psx_icache_reset();
        g_psx_icache_active = 1;
        cpu.ld_pending_reg = PSX_LD_NO_REG;
        cpu.ld_last_reg = PSX_LD_NO_REG;
    }
    void TearDown() override {
        psx_icache_shadow_abort();
        psx_machine_reset();
    }
    // Cycles the fetch cost.
    uint64_t fetch(uint32_t pc) {
        const uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - before;
    }
    CPUState cpu{};
};

TEST_F(ICacheTest, FetchCosts) {
    struct Step {
        uint32_t pc;
        uint64_t cost;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a line fill makes the rest of the line hit",
         {{0x80010000, 7}, {0x80010004, 0}, {0x80010008, 0}, {0x8001000C, 0}, {0x80010000, 0}}},
        {"a mid-line fill validates only the words from the fetch on",
         {{0x80010008, 5}, {0x8001000C, 0}, {0x80010000, 7}, {0x80010004, 0}, {0x80010008, 0}}},
        {"the last word alone", {{0x8001000C, 4}, {0x8001000C, 0}, {0x80010008, 5}}},
        {"KSEG1 never fills", {{0xBFC00000, 4}, {0xBFC00000, 4}, {0xA0010000, 4}}},
        {"segments are part of the tag", {{0x00010000, 7}, {0x80010000, 7}, {0x00010000, 7}}},
        {"lines 4 KiB apart evict each other",
         {{0x80010000, 7}, {0x80011000, 7}, {0x80010000, 7}, {0x80010004, 0}}},
        {"neighbouring lines are independent", {{0x80010000, 7}, {0x80010010, 7}, {0x80010000, 0}}},
    };
    for (const Case& c : cases) {
        psx_icache_reset();
        g_psx_icache_active = 1;
        for (const Step& s : c.steps)
            EXPECT_EQ(fetch(s.pc), s.cost) << c.what << " at " << std::hex << s.pc;
    }
}

TEST_F(ICacheTest, TagsOfAPartialFill) {
    fetch(0x80010008);
    const uint32_t* line = &g_psx_icache_tv[psx_icache_index(0x80010000)];
    EXPECT_EQ(line[0], 0x80010002u);
    EXPECT_EQ(line[1], 0x80010006u);
    EXPECT_EQ(line[2], 0x80010008u);
    EXPECT_EQ(line[3], 0x8001000Cu);
}

TEST_F(ICacheTest, MissEndsLoadLatencyAndHitKeepsIt) {
    fetch(0x80010000);
    cpu.ld_absorb_reg = 5;
    cpu.ld_credit[5] = 4;
    fetch(0x80010004);
    EXPECT_EQ(cpu.ld_credit[5], 4);
    EXPECT_EQ(cpu.ld_absorb_reg, 5);
    fetch(0x80020000);
    EXPECT_EQ(cpu.ld_credit[5], 0);
    EXPECT_EQ(cpu.ld_absorb_reg, 0);
}

TEST_F(ICacheTest, ModelOffOrReplayCostsNothing) {
    g_psx_icache_active = 0;
    EXPECT_EQ(fetch(0x80010000), 0u);
    EXPECT_EQ(fetch(0xBFC00000), 0u);
    g_psx_icache_active = 1;
    g_ls_replay_active = 1;
    EXPECT_EQ(fetch(0x80010000), 0u);
    g_ls_replay_active = 0;
    EXPECT_EQ(fetch(0x80010000), 7u) << "a replay outside the shadow filled nothing";
}

// The fetch generated code makes inline decides hits and a model that is off by itself; in every
// state it leaves the clock, the tags and the load-delay record as the whole model does.
TEST_F(ICacheTest, InlineFetchDoesWhatTheWholeModelDoes) {
    struct Seen {
        uint64_t cycles;
        int32_t active;
        uint8_t absorb, credit;
        uint32_t tag;
        bool operator==(const Seen&) const = default;
    };
    for (int32_t active : {-1, 0, 1}) {
        for (int replay = 0; replay < 2; ++replay) {
            for (uint32_t pc : {0x80010000u, 0x80010004u, 0x80020000u, 0xBFC00000u}) {
                Seen seen[2];
                for (int form = 0; form < 2; ++form) {
                    SetUp();
                    psx_icache_fetch_miss(&cpu, 0x80010000); // fills the line at 0x80010000
                    g_psx_icache_active = active;
                    g_ls_replay_active = replay;
                    cpu.ld_absorb_reg = 3;
                    cpu.ld_credit[3] = 2;
                    const uint64_t before = psx_get_cycle_count();
                    if (form)
                        psx_icache_fetch(&cpu, pc);
                    else
                        psx_icache_fetch_miss(&cpu, pc);
                    seen[form] = {psx_get_cycle_count() - before, g_psx_icache_active,
                                  cpu.ld_absorb_reg, cpu.ld_credit[3],
                                  g_psx_icache_tv[psx_icache_index(pc)]};
                    g_ls_replay_active = 0;
                }
                EXPECT_TRUE(seen[0] == seen[1])
                    << "active " << active << " replay " << replay << " pc " << std::hex << pc;
            }
        }
    }
}

TEST_F(ICacheTest, ShadowReplaysTheCacheAsTheRecordSawIt) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "nothing recorded";
    uint32_t before[PSX_ICACHE_WORDS];
    memcpy(before, g_psx_icache_tv, sizeof before);

    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    EXPECT_EQ(fetch(0x80010000), 7u); // the live call
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    g_ls_replay_active = 1;
    ASSERT_EQ(psx_cycle_replay_begin(psx_cycle_count), 1);
    EXPECT_EQ(fetch(0x80010000), 7u) << "the replay pays what the live call paid";
    EXPECT_EQ(fetch(0x80030000), 7u);
    psx_cycle_replay_end();
    g_ls_replay_active = 0;
    psx_icache_shadow_replay_end();
    EXPECT_EQ(fetch(0x80010000), 0u) << "the live cache is back";
    EXPECT_EQ(fetch(0x80030000), 7u);

    psx_icache_reset();
    memcpy(before, g_psx_icache_tv, sizeof before);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    fetch(0x80010000);
    uint32_t live[PSX_ICACHE_WORDS];
    memcpy(live, g_psx_icache_tv, sizeof live);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(memcmp(g_psx_icache_tv, before, sizeof before), 0);
    psx_icache_shadow_abort();
    EXPECT_EQ(memcmp(g_psx_icache_tv, live, sizeof live), 0);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1) << "abort leaves no shadow";
}

} // namespace
