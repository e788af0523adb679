// The CD-ROM snapshot: exactly 4,931 bytes, restored against the clock at the time of the
// restore, and refused whole when its length is wrong.
#include "tests/media/cdrom_fixture.h"

#include "core/session_values.h"

namespace {

using Blob = std::vector<uint8_t>;

class CdromSnapshotTest : public CdromTest {
  protected:
    Blob save() {
        Blob b(cdrom_snapshot_bytes());
        cdrom_snapshot_write(b.data());
        return b;
    }
    // Cycles until the next INT1 is set, running the catch-up.
    uint64_t cycles_to_int1(uint64_t limit = 10000000) {
        const uint64_t start = clock();
        while (flag() != 1) {
            if (clock() - start > limit) return ~uint64_t(0);
            run(1);
        }
        return clock() - start;
    }
};

TEST_F(CdromSnapshotTest, SizeIsFixed) {
    EXPECT_EQ(cdrom_snapshot_bytes(), 4931u);
}

// Saved mid-read, restored after the clock has moved: the next sector arrives as many cycles
// after the restore as it would have after the save.
TEST_F(CdromSnapshotTest, MidReadRoundTripKeepsTheNextSectorsCycle) {
    mount(write_iso(300).c_str());
    simple(0x0E, {0x80});
    setloc(50);
    command(0x06);
    ack();
    ASSERT_NE(cycles_to_int1(), ~uint64_t(0));
    ack();
    run(20000); // part way to the next sector
    const Blob blob = save();
    const uint64_t expected = cycles_to_int1();
    ASSERT_NE(expected, ~uint64_t(0));
    const int32_t lba_after = cdrom_get_delivered_lba();

    run(7777777); // the guest clock moves on; the state is then restored
    ASSERT_EQ(cdrom_snapshot_read(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(cycles_to_int1(), expected);
    EXPECT_EQ(cdrom_get_delivered_lba(), lba_after);
}

TEST_F(CdromSnapshotTest, SecondResponseDueIsRelative) {
    mount(write_iso(300).c_str());
    command(0x1A); // GetID: INT3 now, INT2 later
    ack();
    run(1000);
    const Blob blob = save();
    uint64_t due = 0;
    {
        const uint64_t start = clock();
        while (flag() == 0 && clock() - start < 10000000)
            run(1);
        due = clock() - start;
    }
    ASSERT_GT(due, 0u);
    run(123456);
    ack();
    ASSERT_EQ(cdrom_snapshot_read(blob.data(), uint32_t(blob.size())), 1);
    const uint64_t start = clock();
    while (flag() == 0 && clock() - start < 10000000)
        run(1);
    EXPECT_EQ(clock() - start, due);
}

TEST_F(CdromSnapshotTest, WrongLengthsAreRefusedWithTheStateUnchanged) {
    mount(write_iso(100).c_str());
    setloc(20);
    const Blob blob = save();
    setloc(70);
    const Blob before = save();
    for (uint32_t length : {0u, 4930u, 4932u}) {
        Blob b = blob;
        b.resize(std::max<size_t>(length, 1));
        EXPECT_EQ(cdrom_snapshot_read(b.data(), length), 0) << length;
        EXPECT_EQ(save(), before) << length;
    }
    EXPECT_EQ(cdrom_snapshot_read(nullptr, 4931), 0);
    EXPECT_EQ(save(), before);
}

TEST_F(CdromSnapshotTest, EqualGuestStatesGiveEqualBlobsAtAnyHostFrame) {
    mount(write_iso(300).c_str());
    setloc(40);
    command(0x06);
    ack();
    ASSERT_NE(cycles_to_int1(), ~uint64_t(0));
    const uint64_t frame = s_frame_count;
    s_frame_count = 12345;
    const Blob a = save();
    s_frame_count = 99999;
    const Blob b = save();
    s_frame_count = frame;
    EXPECT_EQ(a, b);
    // A restored blob writes back to the same bytes.
    ASSERT_EQ(cdrom_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(save(), a);
}

TEST_F(CdromSnapshotTest, OutOfRangeCountsAreBroughtInside) {
    Blob blob = save();
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(&blob[at], &v, 4); };
    put32(37, 200);     // param_count
    put32(61, -5);      // response_count
    put32(2413, 9999);  // slot size
    put32(4761, 70000); // last sector size
    ASSERT_EQ(cdrom_snapshot_read(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(cdrom::g_cd.param_count, 16);
    EXPECT_EQ(cdrom::g_cd.response_count, 0);
    EXPECT_EQ(cdrom::g_cd.ring[0].size, 0);
    EXPECT_EQ(cdrom::g_cd.last_sector_size, 0);
    EXPECT_TRUE(response().empty());
}

} // namespace
