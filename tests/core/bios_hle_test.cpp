#include "core/bios_hle.h"
#include "core/cpu/dirty_ram_interp.h"
#include "dispatch_fixture.h"
#include "tests/core/reg_numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(BiosHlePlan, FollowsTheTruthTable) {
    // want, keep_intro, fast_boot, call_avail, skip_avail, game_known -> call_on, skip_on,
    // call_unavailable, skip_unavailable
    struct Row {
        BiosHlePlanRequest req;
        BiosHlePlan plan;
    } rows[] = {
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}}, // nothing wanted
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}}, // HLE wanted: calls and boot skip
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}}, // no DeliverEvent anchor
        {{1, 0, 0, 1, 0, 1}, {1, 0, 0, 1}}, // no shell anchor
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}}, // keep the intro
        {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}}, // ... unless fast boot is wanted
        {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}}, // fast boot alone
        {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},
        {{1, 0, 1, 1, 1, 0}, {1, 0, 0, 0}}, // no game entry: the shell is never skipped
        {{0, 1, 1, 1, 1, 0}, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        BiosHlePlan p{9, 9, 9, 9};
        psx_bios_hle_plan(&p, &r.req);
        EXPECT_EQ(p.call_on, r.plan.call_on);
        EXPECT_EQ(p.skip_on, r.plan.skip_on);
        EXPECT_EQ(p.call_unavailable, r.plan.call_unavailable);
        EXPECT_EQ(p.skip_unavailable, r.plan.skip_unavailable);
    }
}

class BiosHleTest : public DispatchTest {
  protected:
    // A call identical to one a previous test recorded would fold into that entry.
    void SetUp() override {
        DispatchTest::SetUp();
        psx_hle_ring_clear();
    }
    const HleRingEntry* newest() { return psx_hle_ring_entry(psx_hle_ring_seq() - 1); }
    void install_b0_stub() { put_words(0xB0, {0x3C088000, 0x25080600, 0x01000008, 0}); }
};

TEST_F(BiosHleTest, ActivationLeavesBothShortcutsOff) {
    psx_bios_hle_configure(1, 1);
    ASSERT_NE(psx_dispatcher()->bios_hle_hook, nullptr);
    ASSERT_EQ(psx_bios_activate(&Fixture_psx_bios_backend), 1);
    EXPECT_EQ(psx_dispatcher()->bios_hle_hook, nullptr);
    EXPECT_FALSE(psx_bios_hle_enabled());
    EXPECT_FALSE(psx_bios_hle_boot_skip_enabled());
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
}

TEST_F(BiosHleTest, WithoutADeliverEventAnchorCallsAreOnlyRecorded) {
    // The built-in image has no DeliverEvent anchor: asking for call HLE changes nothing.
    psx_bios_hle_configure(1, 1);
    EXPECT_FALSE(psx_bios_hle_enabled());
    EXPECT_TRUE(psx_bios_hle_boot_skip_enabled());
    install_b0_stub();
    cpu.gpr[kT1] = 0x08; // OpenEvent, left to the BIOS code
    cpu.gpr[kRa] = 0x80001000;
    const uint64_t seq = psx_hle_ring_seq();
    psx_dispatch_call(&cpu, 0xB0, 0x80001000);
    EXPECT_EQ(cpu.gpr[kV0], 108u); // the BIOS handler ran
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(newest()->vec, 0xB0u);
    EXPECT_EQ(newest()->fn, 0x08u);
    EXPECT_EQ(newest()->route, PSX_HLE_ROUTE_BIOS);
}

TEST_F(BiosHleTest, RepeatedIdenticalCallsFoldIntoOneEntry) {
    psx_bios_hle_configure(0, 1);
    install_b0_stub();
    const uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 20; ++i) {
        cpu.gpr[kT1] = 0x0B;
        cpu.gpr[kA0] = 0xF1000003;
        cpu.gpr[kRa] = 0x80001000;
        psx_dispatch_call(&cpu, 0xB0, 0x80001000);
    }
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(newest()->repeat, 20u);
    EXPECT_GE(newest()->cycle_last, newest()->cycle);
    // A different argument is a new entry.
    cpu.gpr[kA0] = 0xF1000004;
    cpu.gpr[kRa] = 0x80001000;
    psx_dispatch_call(&cpu, 0xB0, 0x80001000);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
    EXPECT_EQ(newest()->repeat, 1u);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
}

TEST_F(BiosHleTest, ShellIsSkippedExactlyOnce) {
    psx_bios_hle_configure(0, 1);
    EXPECT_TRUE(psx_bios_hle_boot_turbo_active());
    for (int round = 0; round < 2; ++round) {
        cpu.gpr[kA0] = 21;
        cpu.gpr[kV0] = 0x77;
        cpu.gpr[kRa] = 0x80001000;
        psx_dispatch_call(&cpu, 0x80030000, 0x80001000);
        EXPECT_EQ(cpu.pc, 0u);
        // Skipped: returns 0 at once. Second time: the shell runs (a0 * 2).
        EXPECT_EQ(cpu.gpr[kV0], round == 0 ? 0u : 42u);
        EXPECT_EQ(psx_dispatch_stats()->static_hits, round == 0 ? 0u : 1u);
    }
    EXPECT_EQ(newest()->vec, fixture::kShellEntry);
    EXPECT_EQ(newest()->route, PSX_HLE_ROUTE_SKIPPED);
    // Configuring again re-arms the skip.
    psx_bios_hle_configure(0, 1);
    cpu.gpr[kRa] = 0x80001000;
    psx_dispatch_call(&cpu, 0x80030000, 0x80001000);
    EXPECT_EQ(cpu.gpr[kV0], 0u);
}

TEST_F(BiosHleTest, ShellRunsOnceTheGameHasStarted) {
    psx_bios_hle_configure(0, 1);
    fntrace_set_game_range(0x80010000);
    fntrace_record(&cpu, 0x80010000);
    EXPECT_FALSE(psx_bios_hle_boot_turbo_active());
    cpu.gpr[kA0] = 4;
    cpu.gpr[kRa] = 0x80001000;
    psx_dispatch_call(&cpu, 0x80030000, 0x80001000);
    EXPECT_EQ(cpu.gpr[kV0], 8u);
}

// Event calls in host code, for an image that has a DeliverEvent anchor.
class BiosEventHleTest : public BiosHleTest {
  protected:
    static constexpr uint32_t kTable = 0x80008000, kCount = 4, kRet = 0xBFC05000;
    void SetUp() override {
        BiosHleTest::SetUp();
        psx_bios()->image.deliver_event_ret = kRet;
        psx_bios_hle_configure(1, 0);
        set_table(kTable, kCount * 28);
        install_b0_stub();
    }
    void set_table(uint32_t base, uint32_t size) {
        psx_write_word(0xA0000120, base);
        psx_write_word(0xA0000124, size);
    }
    uint32_t ev(uint32_t index, uint32_t field) {
        return psx_read_word(kTable + index * 28 + field);
    }
    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[kT1] = fn;
        cpu.gpr[kA0] = a0;
        cpu.gpr[kA1] = a1;
        cpu.gpr[kA2] = a2;
        cpu.gpr[kA3] = a3;
        cpu.gpr[kRa] = 0x80001000;
        psx_dispatch_call(&cpu, 0xB0, 0x80001000);
        return cpu.gpr[kV0];
    }
};

TEST_F(BiosEventHleTest, EventCallsRunInHostCode) {
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    EXPECT_EQ(call(0x08, 0xF0000003, 0x20, 0x2000, 0), 0xF1000000u); // OpenEvent, mark ready
    EXPECT_EQ(ev(0, 4), 0x1000u);
    EXPECT_EQ(call(0x08, 0xF0000003, 0x40, 0x1000, fixture::kLanding), 0xF1000001u);
    EXPECT_EQ(call(0x0B, 0xF1000000), 0u); // TestEvent: not ready
    EXPECT_EQ(call(0x0C, 0xF1000000), 1u); // EnableEvent
    EXPECT_EQ(call(0x0C, 0xF1000001), 1u);
    EXPECT_EQ(ev(0, 4), 0x2000u);
    EXPECT_EQ(call(0x07, 0xF0000003, 0x20), 0u); // DeliverEvent: marks block 0 ready
    EXPECT_EQ(ev(0, 4), 0x4000u);
    EXPECT_EQ(call(0x0B, 0xF1000000), 1u); // TestEvent consumes the ready state
    EXPECT_EQ(ev(0, 4), 0x2000u);
    EXPECT_EQ(call(0x0D, 0xF1000000), 1u); // DisableEvent
    EXPECT_EQ(ev(0, 4), 0x1000u);
    EXPECT_EQ(call(0x09, 0xF1000000), 1u); // CloseEvent frees it
    EXPECT_EQ(ev(0, 4), 0u);
    EXPECT_EQ(newest()->route, PSX_HLE_ROUTE_HOST);
    EXPECT_EQ(newest()->v0, 1u);
    EXPECT_EQ(psx_dispatch_stats()->static_hits, 0u); // the BIOS handler never ran

    // DeliverEvent with a callback: it runs nested, returning to the anchor; ra is restored.
    const uint64_t cycles = psx_get_cycle_count();
    EXPECT_EQ(call(0x07, 0xF0000003, 0x40), 0u);
    EXPECT_EQ(psx_dispatcher()->current_func_addr, 0x1FC05000u);
    EXPECT_EQ(cpu.gpr[kRa], 0x80001000u);
    EXPECT_EQ(psx_exec_phase(), 0u);
    EXPECT_EQ(psx_get_cycle_count() - cycles, 12u * kCount + 36 + 3); // charge + callback's 3
}

TEST_F(BiosEventHleTest, OpenEventWithNoFreeBlockFails) {
    for (uint32_t i = 0; i < kCount; ++i)
        EXPECT_EQ(call(0x08, 1, 2, 0x2000, 0), 0xF1000000u | i);
    EXPECT_EQ(call(0x08, 1, 2, 0x2000, 0), 0xFFFFFFFFu);
}

TEST_F(BiosEventHleTest, UnusableTableOrOtherFunctionsAreLeftToTheBios) {
    struct Case {
        uint32_t base, size, fn;
    } cases[] = {
        {kTable, 27, 0x08},
        {kTable, 114716, 0x08},
        {0, 28, 0x08},
        {kTable, 28, 0x0A},
    };
    for (const Case& c : cases) {
        set_table(c.base, c.size);
        EXPECT_EQ(call(c.fn), c.fn + 100) << c.size; // the BIOS handler: t1 + 100
        EXPECT_EQ(newest()->route, PSX_HLE_ROUTE_BIOS);
    }
    set_table(kTable, 114715);
    EXPECT_EQ(call(0x08, 1, 2, 0x2000, 0), 0xF1000000u);
}

TEST_F(BiosEventHleTest, CallVectorsA0AndC0AreRecordedOnly) {
    put_words(0xA0, {0x3C088000, 0x25080600, 0x01000008, 0});
    cpu.gpr[kT1] = 0x3F;
    cpu.gpr[kRa] = 0x80001000;
    psx_dispatch_call(&cpu, 0xA0, 0x80001000);
    EXPECT_EQ(cpu.gpr[kV0], 0x3Fu + 100);
    EXPECT_EQ(newest()->vec, 0xA0u);
    EXPECT_EQ(newest()->fn, 0x3Fu);
    EXPECT_EQ(newest()->ra, 0x80001000u);
    EXPECT_EQ(newest()->route, PSX_HLE_ROUTE_BIOS);
}

} // namespace
