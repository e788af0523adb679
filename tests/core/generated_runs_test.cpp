// A byte load folds the batch and its own cycles into the clock as it reads. Inside a timed run of
// generated code the replay folds what it owes with the load's cycles, which the timed pass noted:
// it must leave the clock, the batch and its limit exactly as the exact load does, on the globals
// and on a held replay's local clock alike, and decline, changing nothing, wherever the exact load
// would reach the devices' deadline or not read RAM directly. A replay that goes straight on to
// the next stretch keeps that stretch's entry verdict only while neither is timed again, and
// only when the label's fetch between hits.
#include "core/cpu/generated_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/machine_reset.h"
#include "trace/trace_hooks.h"

namespace {

constexpr uint32_t kAddress = 0x80012345u;
constexpr uint8_t kByte = 0xA7;

struct Clock {
    uint64_t count;
    uint32_t batch, limit;
    bool operator==(const Clock& o) const {
        return count == o.count && batch == o.batch && limit == o.limit;
    }
};

Clock clock_now() {
    return {psx_cycle_count, g_psx_cyc_batch, g_psx_cyc_batch_limit};
}

// One case: the batch when the stretch starts, the cycles its steps charge before the load, the
// distance from the clock to the devices' deadline, and whether a load retired just before.
struct Case {
    uint32_t batch, owed;
    uint64_t deadline_in;
    bool overlapped;
};

class GeneratedRunsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_delay_ = g_psx_load_delay;
        saved_proof_ = g_psx_poll_proof;
        start();
    }
    void TearDown() override {
        g_psx_cyc_bb_defer = 0;
        g_ram_read_watch_active = 0;
        g_psx_load_delay = saved_delay_;
        g_psx_poll_proof = saved_proof_;
        psx_machine_reset();
    }
    // A generated-function body running, load delay on, no poll-proof cycles.
    void start() {
        psx_machine_reset();
        psx_devices_service_to_now();
        g_psx_load_delay = 1;
        g_psx_poll_proof = 0;
        g_psx_cyc_bb_defer = 1;
        ram[kAddress & PSX_RAM_MASK] = kByte;
    }
    void arm(const Case& c) {
        start();
        g_psx_cyc_batch = c.batch;
        g_psx_cyc_batch_limit = 20;
        psx_next_service_cycle = psx_cycle_count + c.deadline_in;
        cpu_ = CPUState{};
        // A load pending into r5 retires as this one issues: the access then overlaps it.
        cpu_.ld_pending_reg = static_cast<uint8_t>(c.overlapped ? 5u : uint32_t{PSX_LD_NO_REG});
    }
    // The timed pass: the steps' charges, the point's snapshot, the exact load. Returns whether
    // the pass timed the load.
    bool timed(const Case& c, PsxGenSnap* snap, uint32_t* value) {
        arm(c);
        PsxGenRun run{};
        PsxGenRec rec{};
        psx_gen_run_open(&cpu_, &run, &rec);
        psx_cyc_charge_inline(c.owed);
        psx_gen_run_snap(&cpu_, &rec, snap);
        psx_gen_run_note_byte(&cpu_, &rec, snap, kAddress);
        *value = psx_cyc_load_byte(&cpu_, kAddress, 3, 1u << 4);
        psx_gen_run_byte_timed(&rec, snap);
        return rec.on != 0;
    }
    // A held replay's clock taken as the generated code takes it, for a pass of `cycles` charges
    // and `reads` multiply/divide reads that may each stall `stall` cycles; false when the pass
    // may not start, the clock untouched.
    // A batch that holds anything folds as it starts, the clock's sum unchanged.
    bool held_clock(PsxGenClock* clock, uint32_t cycles, uint32_t reads,
                    uint32_t stall = PSX_GEN_STALL_MOST) {
        PsxGenRun run{};
        run.cycles = cycles;
        const Clock before = clock_now();
        const uint64_t whole = psx_cycle_count + g_psx_cyc_batch;
        hold_ = PsxGenHold{};
        const bool started =
            psx_gen_held_enter(clock, &hold_, &cpu_, &run, reads * stall, 1, 1) != 0;
        if (!started) {
            EXPECT_TRUE(clock_now() == before) << "a pass that may not start folds nothing";
            return false;
        }
        clock->bytes_direct = psx_gen_held_bytes_direct(); // as the held loop's function starts
        EXPECT_EQ(clock->count, whole);
        EXPECT_EQ(clock->batch, 0u);
        EXPECT_EQ(psx_cycle_count, whole);
        EXPECT_EQ(g_psx_cyc_batch, 0u);
        EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
        return true;
    }
    // The hold of the clock held_clock takes: the hold keeps the clock's limit.
    PsxGenHold hold_{};
    CPUState cpu_{};
    int32_t saved_delay_ = -1, saved_proof_ = -1;
};

// The polls' turn left, and the checks made, while a hold is held: its clock counts down the
// check points it lets through for sure.
uint32_t held_left(const PsxGenClock& clock, const PsxGenHold& hold) {
    return psx_gen_hold_left(&hold) + clock.sure;
}
uint32_t held_checks(const PsxGenClock& clock, const PsxGenHold& hold) {
    return hold.turn - held_left(clock, hold);
}

// Far from the deadline, overlapped or not, with and without a batch and charges before.
const Case kQuiet[] = {
    {0, 0, 1000, false}, {0, 4, 1000, true},   {3, 0, 1000, true},
    {3, 4, 1000, false}, {40, 9, 1000, false}, {0, 0, 9, false},
};

TEST_F(GeneratedRunsTest, ReplayedByteLoadFoldsTheClockAsTheExactLoad) {
    for (const Case& c : kQuiet) {
        PsxGenSnap snap{};
        uint32_t exact_value = 0;
        ASSERT_TRUE(timed(c, &snap, &exact_value)) << "batch " << c.batch << " owed " << c.owed;
        const Clock exact = clock_now();
        EXPECT_EQ(exact_value, kByte);
        EXPECT_EQ(snap.cycles, c.owed);
        EXPECT_EQ(snap.load_issue, 1) << "no credit absorbs the issue cycle";
        // Its issue cycle (no credit absorbs it) and the access, unoverlapped or not.
        EXPECT_EQ(snap.load, c.overlapped ? 6 : 8);

        // The replay owes the steps' charges, not yet in the batch.
        arm(c);
        ASSERT_TRUE(psx_gen_run_load_byte(kAddress, &snap, 0)) << "batch " << c.batch;
        EXPECT_EQ(psx_gen_run_read_byte(kAddress), kByte);
        EXPECT_TRUE(clock_now() == exact) << "batch " << c.batch << " owed " << c.owed;

        // A held replay does the same on its local clock, which is taken only while the batch
        // limit is closed (the exact load closes it too).
        arm(c);
        g_psx_cyc_batch_limit = 0;
        PsxGenClock held{};
        ASSERT_TRUE(held_clock(&held, snap.cycles + snap.load, 0)) << "batch " << c.batch;
        ASSERT_TRUE(psx_gen_held_load_byte(&held, kAddress, &snap, 0));
        psx_gen_held_leave(&cpu_, &held, &hold_, 1);
        EXPECT_TRUE(clock_now() == exact) << "held, batch " << c.batch << " owed " << c.owed;
    }
}

TEST_F(GeneratedRunsTest, ByteLoadWhoseFoldReachesTheDeadlineLeavesTheReplay) {
    // The fold of batch, charges and the load's 6 or 8 cycles lands on or past the deadline.
    const Case kReaching[] = {
        {3, 4, 15, false}, {3, 4, 13, true}, {0, 0, 8, false}, {10, 0, 1, true}};
    for (const Case& c : kReaching) {
        // The timed pass at its greatest cost would reach it: it times nothing.
        PsxGenSnap snap{};
        uint32_t value = 0;
        EXPECT_FALSE(timed(c, &snap, &value)) << "deadline in " << c.deadline_in;
        snap.cycles = c.owed;
        snap.load = c.overlapped ? 6 : 8;
        snap.load_issue = 1;
        arm(c);
        const Clock before = clock_now();
        EXPECT_FALSE(psx_gen_run_load_byte(kAddress, &snap, 0)) << "deadline in " << c.deadline_in;
        EXPECT_TRUE(clock_now() == before);
        // A held pass whose fold would reach it does not start.
        g_psx_cyc_batch_limit = 0;
        PsxGenClock held{};
        EXPECT_FALSE(held_clock(&held, snap.cycles + snap.load, 0))
            << "deadline in " << c.deadline_in;
    }
}

TEST_F(GeneratedRunsTest, ByteLoadThatDoesNotReadRamDirectlyLeavesTheReplay) {
    const Case c{3, 4, 1000, false};
    PsxGenSnap snap{};
    uint32_t value = 0;
    ASSERT_TRUE(timed(c, &snap, &value));
    for (int what = 0; what < 3; ++what) {
        arm(c);
        if (what == 0) g_ram_read_watch_active = 1; // the debugger watches reads
        if (what == 1) g_psx_poll_proof = 3;        // RAM reads pay extra cycles
        const uint32_t io = 0x1F801070u;            // and a load from a device register
        const uint32_t address = what == 2 ? io : kAddress;
        const Clock before = clock_now();
        EXPECT_FALSE(psx_gen_run_load_byte(address, &snap, 0)) << "case " << what;
        EXPECT_TRUE(clock_now() == before) << "case " << what;
        // A held clock has the verdict its hold's entry asked for in these states.
        PsxGenClock held{psx_cycle_count, c.batch, 0, 0, 0, psx_gen_held_bytes_direct()};
        EXPECT_FALSE(psx_gen_held_load_byte(&held, address, &snap, 0)) << "case " << what;
        // The timed pass times nothing in these states either.
        PsxGenRec rec{1, 0, 0, 0, 0};
        psx_gen_run_note_byte(&cpu_, &rec, &snap, address);
        EXPECT_EQ(rec.on, 0) << "case " << what;
        g_ram_read_watch_active = 0;
        g_psx_poll_proof = 0;
    }
}

TEST_F(GeneratedRunsTest, LinkedRunKeepsItsEntryVerdictUntilEitherIsTimedAgain) {
    arm({0, 0, 1000, false});
    const int32_t saved_active = g_psx_icache_active;
    g_psx_icache_active = 0;
    PsxGenRun prev{}, next{};
    // Each stretch timed from the record as it stands, which no step changes here.
    const auto time = [&](PsxGenRun* run, uint8_t credit) {
        cpu_.ld_credit[2] = credit;
        PsxGenRec rec{};
        psx_gen_run_open(&cpu_, run, &rec);
        psx_gen_run_close(&cpu_, run, &rec);
        ASSERT_EQ(run->valid, 1);
    };
    time(&prev, 3);
    time(&next, 3);
    EXPECT_TRUE(psx_gen_run_linked(&prev, &next, 0));
    EXPECT_EQ(next.link, &prev);
    EXPECT_EQ(next.link_times, prev.times);
    // Another stretch timed as many times, from another record, is not taken for it.
    PsxGenRun other{};
    time(&other, 5);
    ASSERT_EQ(other.times, prev.times);
    EXPECT_FALSE(psx_gen_run_linked(&other, &next, 0));
    // The verdict is kept: the entry is not compared again while the versions stand.
    next.entry[0] ^= 1;
    EXPECT_TRUE(psx_gen_run_linked(&prev, &next, 0));
    next.entry[0] ^= 1;
    // The stretch before timed again from another record: its exit is no longer the entry.
    time(&prev, 4);
    EXPECT_FALSE(psx_gen_run_linked(&prev, &next, 0));
    time(&next, 4);
    EXPECT_TRUE(psx_gen_run_linked(&prev, &next, 0));
    // The next stretch being timed again (not yet closed) is not valid.
    PsxGenRec open{};
    psx_gen_run_open(&cpu_, &next, &open);
    EXPECT_FALSE(psx_gen_run_linked(&prev, &next, 0));
    time(&next, 4);
    // The label's fetch between: a miss would change the record, so it must hit.
    const uint32_t pc = 0x8000106Cu, slot = psx_icache_index(pc);
    const uint32_t saved_tag = g_psx_icache_tv[slot];
    g_psx_icache_active = 1;
    prev.icache_gen = next.icache_gen = g_psx_icache_gen; // both timed with the cache on
    next.link = nullptr;
    g_psx_icache_tv[slot] = pc + 0x1000;
    EXPECT_FALSE(psx_gen_run_linked(&prev, &next, pc));
    g_psx_icache_tv[slot] = pc;
    EXPECT_TRUE(psx_gen_run_linked(&prev, &next, pc));
    // Timed with another cache than the stretch before: its replay would not find it as timed.
    next.icache_gen = prev.icache_gen + 1;
    next.link = nullptr;
    EXPECT_FALSE(psx_gen_run_linked(&prev, &next, pc));
    next.icache_gen = prev.icache_gen;
    // A batch that next's charges would wrap.
    next.cycles = 5;
    EXPECT_TRUE(psx_gen_run_linked(&prev, &next, pc));
    g_psx_cyc_batch = 0xFFFFFFFFu - 4;
    EXPECT_FALSE(psx_gen_run_linked(&prev, &next, pc));
    g_psx_icache_tv[slot] = saved_tag;
    g_psx_icache_active = saved_active;
}

TEST_F(GeneratedRunsTest, BranchBetweenLinkedRunsIsMadeOnlyWhenQuiet) {
    arm({6, 0, 1000, false});
    PsxGenRun prev{}, next{};
    for (PsxGenRun* run : {&prev, &next}) {
        PsxGenRec rec{};
        psx_gen_run_open(&cpu_, run, &rec);
        psx_gen_run_close(&cpu_, run, &rec);
        ASSERT_EQ(run->valid, 1);
    }
    // The quiet check as psx_gen_branch_check makes it: the batch folded, the check counted.
    const uint64_t entries = s_irq_path_entry, quiet = s_irq_path_fast_none;
    const uint32_t maintenance = g_irq_fast_maintenance;
    const uint64_t count = psx_cycle_count;
    g_irq_fast_maintenance = 0; // far from the polls' turn
    // The idle skip decided (off): the polls' turn is one check in PSX_IRQ_MAINTENANCE_MASK + 1.
    const int32_t saved_idle = g_idle_skip_enabled;
    psx_idle_skip_set(0);
    ASSERT_TRUE(psx_gen_run_check_linked(&cpu_, &prev, &next, 0));
    EXPECT_EQ(psx_cycle_count, count + 6);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
    EXPECT_EQ(s_irq_path_entry, entries + 1);
    EXPECT_EQ(s_irq_path_fast_none, quiet + 1);
    EXPECT_EQ(g_irq_fast_maintenance, 1u);
    // Not quiet: an interrupt to deliver, the polls' turn next, or a fold reaching the deadline.
    for (int what = 0; what < 3; ++what) {
        arm({6, 0, what == 2 ? 6u : 1000u, false});
        const uint32_t saved_stat = i_stat, saved_mask = i_mask;
        if (what == 0) i_stat = i_mask = 1;
        g_irq_fast_maintenance = what == 1 ? uint32_t{PSX_IRQ_MAINTENANCE_MASK} : 0;
        const Clock before = clock_now();
        const uint32_t checks = g_irq_fast_maintenance;
        EXPECT_FALSE(psx_gen_run_check_linked(&cpu_, &prev, &next, 0)) << "case " << what;
        EXPECT_TRUE(clock_now() == before) << "case " << what;
        EXPECT_EQ(g_irq_fast_maintenance, checks) << "case " << what;
        i_stat = saved_stat;
        i_mask = saved_mask;
    }
    g_irq_fast_maintenance = maintenance;
    psx_idle_skip_set(saved_idle);
}

// A held pass starts only while the whole pass, its charges and the greatest stall each of its
// multiply/divide reads may make, ends short of the devices' deadline, so that its folds need no
// test of their own; and only while the batch limit is closed, so that its folds need not note
// closing it. A read's greatest stall is a division's latency, 37 cycles, or for the read of a
// multiply made in the pass that multiply's longest latency, 14.
TEST_F(GeneratedRunsTest, HeldPassStartsOnlyWhenItsWorstFoldStaysShortOfTheDeadline) {
    struct Start {
        uint32_t batch, cycles, reads;
        uint64_t deadline_in; // 0: the deadline is "at the next fold"
        uint32_t limit;
        uint32_t stall = PSX_DIV_LATENCY;
    };
    const Start kStarts[] = {
        {0, 10, 0, 11, 0},
        {0, 10, 0, 10, 0},
        {3, 10, 1, 51, 0},
        {3, 10, 1, 50, 0},
        {0, 8, 2, 1000, 0},
        {0, 8, 2, 1000, 20},
        {0, 8, 0, 0, 0},
        {5, 0, 1, 43, 0},
        {3, 10, 1, 28, 0, PSX_MULT_LATENCY_MOST},
        {3, 10, 1, 27, 0, PSX_MULT_LATENCY_MOST},
    };
    for (const Start& s : kStarts) {
        arm({s.batch, 0, s.deadline_in, false});
        if (s.deadline_in == 0) psx_next_service_cycle = 0;
        g_psx_cyc_batch_limit = s.limit;
        const uint64_t most = uint64_t{s.cycles} + uint64_t{s.reads} * s.stall;
        const bool expect = s.limit == 0 && s.deadline_in != 0 &&
                            psx_cycle_count + s.batch + most < psx_next_service_cycle;
        PsxGenClock held{};
        EXPECT_EQ(held_clock(&held, s.cycles, s.reads, s.stall), expect)
            << "batch " << s.batch << " cycles " << s.cycles << " reads " << s.reads
            << " deadline in " << s.deadline_in << " limit " << s.limit;
        if (!expect) continue;
        // The check point after a pass lets the next start on the same terms, and makes the
        // quiet fold.
        PsxGenHold& hold = hold_;
        hold.turn = hold.left = 5;
        held.batch = s.cycles;
        const uint64_t after = held.count + held.batch;
        const bool again = psx_gen_held_again(&held, &hold, 1) != 0;
        EXPECT_EQ(again, after + most < psx_next_service_cycle) << "cycles " << s.cycles;
        if (again) {
            EXPECT_EQ(held.count, after);
            EXPECT_EQ(held.batch, 0u);
            EXPECT_EQ(held_checks(held, hold), 1u);
            EXPECT_EQ(held_left(held, hold), 4u);
        }
    }
}

// Held passes test their check point only where it might stop them: on a run of passes each
// moving the clock by anything up to the pass's worst (charges and stalls), every check point
// lets the next pass start exactly when the full test would (the deadline short of the pass's
// worst fold, and the polls' turn not reached), and folds the clock and counts the check alike.
TEST_F(GeneratedRunsTest, HeldCheckPointsPassExactlyAsTheFullTestWould) {
    struct Run {
        uint32_t cycles, reads;
        uint64_t deadline_in;
        uint32_t turns;
        uint32_t stall_every; // 0: no pass stalls; n: every nth pass stalls the most it may
    };
    const Run kRuns[] = {
        {8, 1, 100000, 40, 1}, // the polls' turn comes first
        {8, 1, 3000, 5000, 1}, // every pass at its worst: the deadline comes first
        {8, 1, 3000, 5000, 0}, // no pass stalls: far more passes than the worst allows
        {8, 1, 3000, 5000, 7}, // some stall
        {8, 2, 20000, 300, 3}, // the turn and the deadline close together
        {7, 0, 2000, 5000, 0}, // passes that fold nothing before their check point
        {7, 0, 2000, 100, 0},  // and the polls' turn first
        {13, 1, 90, 50, 0},    // the deadline three passes away, none of them sure
    };
    // The pass's charges wait in the batch, or are its closing charge, which its check point
    // takes in (psx_gen_held_again_rest), alike.
    for (const bool closing : {false, true})
        for (const Run& r : kRuns) {
            arm({0, 0, r.deadline_in, false});
            g_psx_cyc_batch_limit = 0;
            const int folds = r.reads != 0;
            PsxGenRun run{};
            run.cycles = r.cycles;
            PsxGenClock held{};
            PsxGenHold hold{};
            hold.turn = hold.left = r.turns;
            ASSERT_TRUE(psx_gen_held_enter(&held, &hold, &cpu_, &run, r.reads * PSX_GEN_STALL_MOST,
                                           folds, 1));
            EXPECT_EQ(held_left(held, hold), r.turns);
            psx_gen_held_mark(&held, &hold);
            const uint64_t deadline = psx_next_service_cycle;
            const uint64_t most = uint64_t{r.cycles} + uint64_t{r.reads} * PSX_GEN_STALL_MOST;
            uint32_t passes = 0;
            for (;;) {
                // One pass: its stalls fold into the count, its charges wait in the batch.
                const bool stalls = r.stall_every != 0 && passes % r.stall_every == 0;
                held.count += stalls ? uint64_t{r.reads} * PSX_GEN_STALL_MOST : 0;
                held.batch = closing ? 0 : r.cycles;
                hold.rest = closing ? r.cycles : 0;
                const uint64_t count = held.count;
                const uint32_t left = held_left(held, hold);
                const bool expect =
                    (folds ? count + r.cycles + most < deadline : count + r.cycles < deadline) &&
                    left != 0;
                const bool again = (closing ? psx_gen_held_again_rest(&held, &hold, folds)
                                            : psx_gen_held_again(&held, &hold, folds)) != 0;
                ASSERT_EQ(again, expect) << "pass " << passes << " of run " << (&r - kRuns)
                                         << (closing ? ", closing charge" : "");
                if (!again) {
                    EXPECT_EQ(held.count, count);
                    EXPECT_EQ(held.batch, r.cycles);
                    EXPECT_EQ(held_left(held, hold), left);
                    break;
                }
                EXPECT_EQ(held.count, count + r.cycles);
                EXPECT_EQ(held.batch, 0u);
                EXPECT_EQ(held_left(held, hold), left - 1);
                ++passes;
            }
            EXPECT_EQ(held_checks(held, hold), passes);
            EXPECT_GT(passes, 0u) << "run " << (&r - kRuns);
            // The stores of passes of two, the one the check point stopped included, are
            // counted from the mark the entry made; once counted, none are counted again.
            const uint64_t stores = g_guest_store_count;
            g_debug_last_store_pc = 0;
            psx_gen_held_stores_made(&held, &hold, 2, 2, 0x80001234u);
            EXPECT_EQ(g_guest_store_count, stores + 2 * passes + 2);
            EXPECT_EQ(g_debug_last_store_pc, 0x80001234u);
            psx_gen_held_stores_made(&held, &hold, 2, 0, 0x80005678u);
            EXPECT_EQ(g_guest_store_count, stores + 2 * passes + 2);
            EXPECT_EQ(g_debug_last_store_pc, 0x80001234u);
        }
}

// A held pass's multiply/divide read stalls exactly as the replay's on the globals does, the
// unit's ready time in the held clock; a stall longer than any unit result can make leaves.
TEST_F(GeneratedRunsTest, HeldStallMatchesTheReplaysStall) {
    struct Stall {
        uint32_t batch, owed, gap;
    };
    const Stall kStalls[] = {{0, 0, 0},  {0, 4, 1},  {3, 4, 2},  {3, 0, 9},
                             {0, 4, 14}, {7, 2, 37}, {0, 0, 38}, {2, 5, 200}};
    for (const Stall& s : kStalls) {
        PsxGenSnap snap{};
        snap.cycles = s.owed; // no absorbing credit: the record is left alike by any stall
        snap.stall_fits = psx_gen_stall_fits(0, 0);
        const auto ready_at = [&] { return psx_cycle_count + s.batch + s.owed + s.gap; };
        arm({s.batch, 0, 100000, false});
        g_psx_cyc_batch_limit = 0;
        cpu_.muldiv_ready_cycle = ready_at();
        ASSERT_TRUE(psx_gen_run_stall(&cpu_, &snap, 0)) << "gap " << s.gap;
        const Clock exact = clock_now();
        const uint64_t exact_ready = cpu_.muldiv_ready_cycle;

        arm({s.batch, 0, 100000, false});
        g_psx_cyc_batch_limit = 0;
        cpu_.muldiv_ready_cycle = ready_at();
        cpu_.lo = 0x1234u;
        PsxGenClock held{};
        ASSERT_TRUE(held_clock(&held, s.owed + 1, 1)) << "gap " << s.gap;
        const Clock before = clock_now();
        const uint64_t before_ready = cpu_.muldiv_ready_cycle;
        const bool made = psx_gen_held_stall(&held, &snap, 0) != 0;
        psx_gen_held_leave(&cpu_, &held, &hold_, 1);
        EXPECT_EQ(cpu_.lo, 0x1234u);
        if (s.gap > PSX_DIV_LATENCY) {
            EXPECT_FALSE(made) << "gap " << s.gap;
            EXPECT_TRUE(clock_now() == before) << "gap " << s.gap;
            EXPECT_EQ(cpu_.muldiv_ready_cycle, before_ready);
            continue;
        }
        EXPECT_TRUE(made) << "gap " << s.gap;
        EXPECT_TRUE(clock_now() == exact) << "gap " << s.gap;
        EXPECT_EQ(cpu_.muldiv_ready_cycle, exact_ready) << "gap " << s.gap;
    }
}

// While the hold is on, a held pass's multiply sets the unit's results and ready time in the
// held clock exactly as the unit's own multiply does, and leaving writes them back.
TEST_F(GeneratedRunsTest, HeldMultiplyKeepsTheUnitInTheClockUntilItLeaves) {
    const uint32_t kOperands[][2] = {
        {3, 5}, {0xFFFFFFFFu, 7}, {0x80000000u, 0x80000000u}, {0x123456u, 0xFEDCBA98u}, {0x7FF, 2}};
    for (const auto& op : kOperands) {
        for (int is_signed = 0; is_signed < 2; ++is_signed) {
            arm({4, 0, 100000, false});
            g_psx_cyc_batch_limit = 0;
            PsxGenClock held{};
            ASSERT_TRUE(held_clock(&held, 1, 0));
            psx_gen_held_mult(&held, op[0], op[1], is_signed);
            psx_gen_held_leave(&cpu_, &held, &hold_, 1);
            const uint64_t product =
                is_signed ? uint64_t(int64_t(int32_t(op[0])) * int64_t(int32_t(op[1])))
                          : uint64_t(op[0]) * op[1];
            EXPECT_EQ(cpu_.hi, uint32_t(product >> 32)) << op[0] << " x " << op[1];
            EXPECT_EQ(cpu_.lo, uint32_t(product)) << op[0] << " x " << op[1];
            const uint32_t latency =
                is_signed ? psx_mult_latency_s(int32_t(op[0])) : psx_mult_latency_u(op[0]);
            EXPECT_EQ(cpu_.muldiv_ready_cycle, psx_cycle_count + g_psx_cyc_batch + latency);
        }
    }
}

// A hold's entry takes the waits the last entry kept only when it finds the same read: the
// same cycles owed, charges between multiply and read, and stalls the snapshot lets through.
// Each entry of a sequence that changes one of them at a time ends with the waits worked out
// afresh.
TEST_F(GeneratedRunsTest, KeptWaitsAreTheFreshOnesForEveryRead) {
    struct Read {
        uint32_t cycles, charged, charges;
        uint64_t fits;
    };
    const Read kReads[] = {
        {9, 0, 3, ~0ull},  {9, 0, 3, ~0ull},   {9, 2, 3, ~0ull},   {11, 2, 3, ~0ull},
        {11, 2, 5, ~0ull}, {11, 2, 5, 0x5ull}, {11, 2, 5, 0x5ull}, {9, 0, 3, ~0ull},
    };
    PsxGenWaitsKept kept{};
    for (const Read& r : kReads) {
        PsxGenSnap snap{};
        snap.cycles = r.cycles;
        snap.stall_fits = r.fits;
        PsxGenWaits fresh, taken;
        memset(&fresh, 0xA5, sizeof fresh);
        memset(&taken, 0x5A, sizeof taken);
        psx_gen_held_waits(&fresh, &snap, r.charged, r.charges);
        psx_gen_held_waits_kept(&taken, &kept, &snap, r.charged, r.charges);
        EXPECT_EQ(memcmp(&fresh, &taken, sizeof fresh), 0)
            << "cycles " << r.cycles << " charged " << r.charged << " charges " << r.charges
            << " fits " << r.fits;
    }
}

// A multiply whose read follows with nothing between that moves the clock hands the read its
// operand's top bit, and the hold works out once per top bit the wait and whether the stall goes
// as timed: the read then stalls, or refuses to, and leaves the clock, the unit's results and its
// ready time exactly as the multiply and read on the held clock's ready time do, for latencies
// from the shortest to the longest, waits on either side of what the read owes, and stalls the
// snapshot lets through or not.
TEST_F(GeneratedRunsTest, MultiplyHandingItsReadTheTopBitStallsAsTheClockedReadDoes) {
    const uint32_t kOperands[] = {0,           0x7FF,       0x800,       0x12345,    0x00FFFFFFu,
                                  0x7FFFFFFFu, 0x80000000u, 0xFFFFF800u, 0xFFFFF7FFu};
    const uint32_t kCharges[] = {0, 1, 3, 40};
    const uint32_t kOwed[] = {0, 1, 2, 5, 9, 12, 16, 60};
    const uint64_t kFits[] = {~0ull, psx_gen_stall_fits(3, psx_gen_run_stall_left(3, 4)), 0x5ull,
                              0ull};
    int by_table = 0, by_counts = 0;
    const auto check = [&](uint32_t rs, int is_signed, uint32_t charges, uint32_t owed,
                           uint32_t batch, uint64_t fits) -> int {
        PsxGenSnap snap{};
        snap.cycles = owed + 4;
        snap.stall_fits = fits;
        const PsxGenClock start{1000, batch, 7, 0x55, 0};
        PsxGenClock clocked = start;
        psx_gen_held_mult(&clocked, rs, 0x9E3779B9u, is_signed);
        clocked.ready += charges;
        const int clocked_made = psx_gen_held_stall(&clocked, &snap, 4);
        PsxGenWaits waits;
        memset(&waits, 0xA5, sizeof waits); // the hold's entry sets every entry
        psx_gen_held_waits(&waits, &snap, 4, charges);
        PsxGenClock folded = start;
        const uint32_t top = psx_gen_held_mult_top(&folded, &waits, rs, 0x9E3779B9u, is_signed);
        const uint32_t latency =
            is_signed ? psx_mult_latency_s(int32_t(rs)) : psx_mult_latency_u(rs);
        const std::string where =
            "rs " + std::to_string(rs) + " signed " + std::to_string(is_signed) + " charges " +
            std::to_string(charges) + " owed " + std::to_string(owed) + " batch " +
            std::to_string(batch) + " fits " + std::to_string(fits);
        // Before the read, the ready time is already the clocked multiply's.
        EXPECT_EQ(folded.ready, start.count + batch + latency + charges) << where;
        EXPECT_EQ(waits.wait[top], latency + charges) << where;
        (waits.stalls[top] ? by_table : by_counts)++;
        const int folded_made = psx_gen_held_stall_top(&folded, &waits, &snap, 4, top);
        EXPECT_EQ(folded_made, clocked_made) << where;
        EXPECT_EQ(folded.count, clocked.count) << where;
        EXPECT_EQ(folded.batch, clocked.batch) << where;
        EXPECT_EQ(folded.ready, clocked.ready) << where;
        EXPECT_EQ(folded.hilo, clocked.hilo) << where;
        return clocked_made;
    };
    int made = 0, refused = 0;
    for (const uint32_t rs : kOperands)
        for (int is_signed = 0; is_signed < 2; ++is_signed)
            for (const uint32_t charges : kCharges)
                for (const uint32_t owed : kOwed)
                    for (const uint64_t fits : kFits)
                        for (const uint32_t batch : {0u, 3u})
                            (check(rs, is_signed, charges, owed, batch, fits) ? made : refused)++;
    // The cases reach both ways out of the stall, and both the table's way and the counts'.
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(by_table, 0);
    EXPECT_GT(by_counts, 0);
}

// A held pass tests its multiply/divide read's stall with the snapshot's bit of fitting stalls:
// for every absorbing credit the timed pass saw and every gap a replay may find, it makes the
// stall exactly when the replay on the globals does (the stall then leaves the credit as timed).
TEST_F(GeneratedRunsTest, HeldStallFitsAsTheReplaysStallDoes) {
    const uint32_t kCredits[] = {0, 1, 2, 3, 5, 9, 20};
    const uint32_t kTimedGaps[] = {0, 1, 2, 4, 9, 37};
    for (const uint32_t in : kCredits) {
        for (const uint32_t timed_gap : kTimedGaps) {
            PsxGenSnap snap{};
            snap.cycles = 2;
            snap.stall_in = static_cast<uint8_t>(in);
            snap.stall_out = static_cast<uint8_t>(psx_gen_run_stall_left(in, timed_gap));
            snap.stall_fits = psx_gen_stall_fits(snap.stall_in, snap.stall_out);
            for (uint32_t gap = 0; gap <= PSX_GEN_STALL_MOST + 2; ++gap) {
                arm({0, 0, 100000, false});
                g_psx_cyc_batch_limit = 0;
                cpu_.muldiv_ready_cycle = psx_cycle_count + snap.cycles + gap;
                const bool exact = psx_gen_run_stall(&cpu_, &snap, 0) != 0;
                const Clock exact_clock = clock_now();

                arm({0, 0, 100000, false});
                g_psx_cyc_batch_limit = 0;
                cpu_.muldiv_ready_cycle = psx_cycle_count + snap.cycles + gap;
                PsxGenClock held{};
                ASSERT_TRUE(held_clock(&held, snap.cycles + 1, 1));
                const bool made = psx_gen_held_stall(&held, &snap, 0) != 0;
                psx_gen_held_leave(&cpu_, &held, &hold_, 1);
                EXPECT_EQ(made, exact && gap <= PSX_GEN_STALL_MOST)
                    << "credit " << in << " timed gap " << timed_gap << " gap " << gap;
                if (made) {
                    EXPECT_TRUE(clock_now() == exact_clock) << "gap " << gap;
                }
            }
        }
    }
}

// A held loop that falls out goes on held through the stretches of its outer loop. A byte load
// there has no pass's start test covering its fold: it folds, or refuses leaving the clock as it
// was, exactly as the replay's load on the globals does, the deadline at or past the fold, a
// read the bus must see, or an address outside RAM alike.
TEST_F(GeneratedRunsTest, HeldByteLoadAroundAnOuterLoopFoldsExactlyAsTheReplays) {
    struct Load {
        Case c;
        bool io;
    };
    const Load kLoads[] = {
        {{0, 0, 1000, false}, false}, {{3, 4, 1000, true}, false}, {{3, 4, 16, false}, false},
        {{3, 4, 15, false}, false},   {{3, 4, 14, true}, false},   {{3, 4, 13, true}, false},
        {{0, 0, 9, false}, false},    {{0, 0, 8, false}, false},   {{3, 4, 1000, false}, true},
    };
    for (const Load& l : kLoads) {
        const Case& c = l.c;
        PsxGenSnap snap{};
        snap.cycles = c.owed;
        snap.load = c.overlapped ? 6 : 8;
        snap.load_issue = 1;
        const uint32_t address = l.io ? 0x1F801070u : kAddress;
        arm(c);
        g_psx_cyc_batch_limit = 0;
        const bool replayed = psx_gen_run_load_byte(address, &snap, 0) != 0;
        const Clock replay = clock_now();

        arm(c);
        g_psx_cyc_batch_limit = 0;
        PsxGenRun run{};
        run.cycles = 1;
        PsxGenHold hold{};
        PsxGenClock held{};
        ASSERT_TRUE(psx_gen_held_enter(&held, &hold, &cpu_, &run, 0, 0, 0))
            << "deadline in " << c.deadline_in;
        held.bytes_direct = psx_gen_held_bytes_direct(); // as the held loop's function starts
        const Clock before = clock_now();
        const bool made = psx_gen_held_load_byte_short(&held, &hold, address, &snap, 0) != 0;
        EXPECT_EQ(made, replayed) << "deadline in " << c.deadline_in << " io " << l.io;
        psx_gen_held_leave(&cpu_, &held, &hold, 0);
        EXPECT_TRUE(clock_now() == (made ? replay : before))
            << "deadline in " << c.deadline_in << " io " << l.io;
    }
}

// A loop's pass entered from the stretches around with a batch, when it makes no way out before
// its check point: folding the batch as it goes in counts, at a sure check point, exactly as the
// check point folding it with the pass's charges; with no sure check point left the clock is
// left as it was, for the loop to leave.
TEST_F(GeneratedRunsTest, BatchFoldedIntoASurePassCountsAsItsCheckPointWould) {
    for (const uint32_t sure : {0u, 1u, 5u}) {
        for (const uint32_t batch : {0u, 7u}) {
            const PsxGenClock start{1000, batch, 990, 0x55, sure, 1};
            PsxGenClock folded = start;
            const bool made = psx_gen_held_fold_sure(&folded) != 0;
            EXPECT_EQ(made, sure != 0) << "sure " << sure << " batch " << batch;
            if (!made) {
                EXPECT_EQ(folded.count, start.count) << "batch " << batch;
                EXPECT_EQ(folded.batch, start.batch) << "batch " << batch;
                continue;
            }
            PsxGenClock checked = start;
            PsxGenHold hold{};
            hold.rest = 3;
            ASSERT_TRUE(psx_gen_held_again_rest(&checked, &hold, 0));
            ASSERT_TRUE(psx_gen_held_again_rest(&folded, &hold, 0));
            EXPECT_EQ(folded.count, checked.count) << "sure " << sure << " batch " << batch;
            EXPECT_EQ(folded.count, start.count + batch + hold.rest);
            EXPECT_EQ(folded.batch, 0u);
            EXPECT_EQ(checked.batch, 0u);
            EXPECT_EQ(folded.sure, checked.sure);
        }
    }
}

// Going on around, a stretch between two check points moves the clock by more than an inner
// pass: the check points then let the next stretch start exactly when the full test would (the
// deadline not reached, the polls' turn not come), wherever in the outer loop either falls, and
// count alike.
TEST_F(GeneratedRunsTest, HeldCheckPointsAroundAnOuterLoopPassExactlyAsTheFullTestWould) {
    struct Outer {
        uint64_t deadline_in;
        uint32_t turns;
    };
    // An inner pass of 7 cycles, 8 passes; the outer branch 3 cycles on, and its top 30 (its
    // byte load folding them into the count) before the next inner pass.
    constexpr uint32_t kInner = 7, kPasses = 8, kBranch = 3, kTop = 30;
    const Outer kOuters[] = {
        {2000, 5000},                              // the deadline first
        {2023, 5000},                              // falling in the outer part
        {100000, 300}, {100000, 81}, {100000, 80}, // the turn, some at the outer branch
        {2000, 45},                                // close together
        {60, 5000},                                // inside the first inner loop
    };
    for (const Outer& o : kOuters) {
        arm({0, 0, o.deadline_in, false});
        g_psx_cyc_batch_limit = 0;
        PsxGenRun run{};
        run.cycles = kInner;
        PsxGenClock held{};
        PsxGenHold hold{};
        hold.turn = hold.left = o.turns;
        ASSERT_TRUE(psx_gen_held_enter(&held, &hold, &cpu_, &run, 0, 0, 0));
        const uint64_t deadline = psx_next_service_cycle;
        uint32_t checks = 0;
        // One check point after `batch` cycles; false where the hold leaves.
        const auto check = [&](uint32_t batch) {
            held.batch += batch;
            const uint64_t count = held.count;
            const uint32_t left = held_left(held, hold);
            const bool expect = count + held.batch < deadline && left != 0;
            const bool again = psx_gen_held_again(&held, &hold, 0) != 0;
            EXPECT_EQ(again, expect)
                << "check " << checks << " deadline in " << o.deadline_in << " turns " << o.turns;
            if (!again) return false;
            EXPECT_EQ(held.count, count + batch);
            EXPECT_EQ(held_left(held, hold), left - 1);
            ++checks;
            return true;
        };
        bool on = true;
        for (uint32_t pass = 0; on; ++pass) {
            on = check(kInner);
            if (!on || pass % kPasses != kPasses - 1) continue;
            psx_gen_held_around(&held, &hold, uint64_t{kInner} + kBranch + kTop);
            if (!(on = check(kBranch))) break;
            held.count += kTop;
        }
        EXPECT_GT(checks, 0u);
        EXPECT_EQ(held_checks(held, hold), checks);
    }
}

// A held pass skips a store's checks only inside a page found wholly quiet: a page where decoded
// blocks hold any word is never taken for quiet, so a store onto such a word still meets the whole
// test there and is refused, leaving RAM as it was.
TEST_F(GeneratedRunsTest, HeldStoresSkipTheirChecksOnlyInAWhollyQuietPage) {
    constexpr uint32_t kQuietPage = 0x80040000u, kBlockPage = 0x80041000u, kPc = 0x80001000u;
    const uint32_t block = kBlockPage + 0xF80u, word = (block & PSX_RAM_MASK) >> 2;
    struct BlockWord {
        uint32_t* slot;
        uint32_t bit;
        ~BlockWord() { *slot &= ~bit; }
    } held_block{&g_interp_block_words[word >> 5], 1u << (word & 31)};
    *held_block.slot |= held_block.bit;
    PsxGenHold hold;
    psx_gen_hold_open(&hold, 1);
    hold.on = 1;
    PsxGenClock clock{};

    const uint64_t counted = g_guest_store_count;
    ASSERT_TRUE(psx_gen_held_store(&clock, kQuietPage + 0x10u, 0x11111111u, 4, kPc, &hold));
    EXPECT_EQ(hold.quiet_page, kQuietPage >> 12);
    // A quiet word of the block's page is stored, but the page is not taken for quiet.
    ASSERT_TRUE(psx_gen_held_store(&clock, kBlockPage + 0x10u, 0x22222222u, 4, kPc, &hold));
    EXPECT_EQ(hold.quiet_page, kQuietPage >> 12);
    // Neither counted itself: their pass counts them.
    EXPECT_EQ(g_guest_store_count, counted);
    uint32_t before;
    memcpy(&before, &ram[block & PSX_RAM_MASK], sizeof before);
    EXPECT_FALSE(psx_gen_held_store(&clock, block, before + 1, 4, kPc, &hold));
    uint32_t after;
    memcpy(&after, &ram[block & PSX_RAM_MASK], sizeof after);
    EXPECT_EQ(after, before);
    // Anywhere in the quiet page, the store is made on the short path, and counted with its pass
    // (psx_gen_held_stores_made) as the longer path's are.
    const uint64_t stores = g_guest_store_count;
    ASSERT_TRUE(psx_gen_held_store(&clock, kQuietPage + 0xFFCu, 0x44444444u, 4, kPc, &hold));
    EXPECT_EQ(g_guest_store_count, stores);
    uint32_t last;
    memcpy(&last, &ram[(kQuietPage + 0xFFCu) & PSX_RAM_MASK], sizeof last);
    EXPECT_EQ(last, 0x44444444u);
}

} // namespace
