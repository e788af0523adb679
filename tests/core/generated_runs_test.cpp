// A byte load folds the batch and its own cycles into the clock as it reads. Inside a timed run of
// generated code the replay folds what it owes with the load's cycles, which the timed pass noted:
// it must leave the clock, the batch and its limit exactly as the exact load does, on the globals
// and on a held replay's local clock alike, and decline, changing nothing, wherever the exact load
// would reach the devices' deadline or not read RAM directly.
#include "core/cpu/generated_runs.h"

#include <gtest/gtest.h>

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
    CPUState cpu_{};
    int32_t saved_delay_ = -1, saved_proof_ = -1;
};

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

        // A held replay does the same on its local clock.
        arm(c);
        PsxGenClock held{psx_cycle_count, psx_next_service_cycle, c.batch, 0};
        ASSERT_TRUE(psx_gen_held_load_byte(&held, kAddress, &snap, 0));
        psx_gen_held_leave(&held);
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
        PsxGenClock held{psx_cycle_count, psx_next_service_cycle, c.batch, 0};
        EXPECT_FALSE(psx_gen_held_load_byte(&held, kAddress, &snap, 0));
        EXPECT_EQ(held.count, before.count);
        EXPECT_EQ(held.batch, c.batch);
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
        PsxGenClock held{psx_cycle_count, psx_next_service_cycle, c.batch, 0};
        EXPECT_FALSE(psx_gen_held_load_byte(&held, address, &snap, 0)) << "case " << what;
        // The timed pass times nothing in these states either.
        PsxGenRec rec{1, 0, 0, 0, 0};
        psx_gen_run_note_byte(&cpu_, &rec, &snap, address);
        EXPECT_EQ(rec.on, 0) << "case " << what;
        g_ram_read_watch_active = 0;
        g_psx_poll_proof = 0;
    }
}

} // namespace
