// The CD-ROM snapshot: exactly 4,931 bytes, restored against the clock at the time of the
// restore, and refused whole when its length is wrong or a field is out of its range.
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
    const uint64_t frame = psx_frame_count();
    psx_set_frame_count(12345);
    const Blob a = save();
    psx_set_frame_count(99999);
    const Blob b = save();
    psx_set_frame_count(frame);
    EXPECT_EQ(a, b);
    // A restored blob writes back to the same bytes.
    ASSERT_EQ(cdrom_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(save(), a);
}

// A field the drive later divides by, indexes with, seeks to or counts down from, holding a
// value the writer never produces, refuses the whole blob and leaves the drive as it was.
TEST_F(CdromSnapshotTest, FieldsOutsideTheirRangeRefuseTheBlobWithTheDriveUnchanged) {
    mount(write_iso(100).c_str());
    setloc(20);
    const Blob good = save();
    struct Field {
        const char* name;
        size_t at;
        int32_t value;
    };
    const Field fields[] = {
        {"param_count", 37, 200},
        {"param_count", 37, -1},
        {"response_read", 57, 9},
        {"response_count", 61, -5},
        {"last_sector_size", 4761, 70000},
        {"last_sector_lba", 4757, INT32_MIN},
        {"setloc_lba", 4795, -151},
        {"read_min", 4807, INT32_MAX},
        {"read_sec", 4811, 60},
        {"read_sect", 4815, -1},
        {"read_delay", 4821, -5},
        {"cdda_track", 4832, 100},
        {"cdda_lba", 4836, INT32_MAX},
        {"cdda_delay", 4840, INT32_MIN},
        {"xa_hist_l[0]", 4856, 40000},
        {"xa_hist_r[1]", 4868, -40000},
        {"speed divisor", 4879, -1},
        {"game divisor", 4883, -4},
        {"instant rate", 4887, 0},
        {"instant rate", 4887, 4097},
        {"queued length", 4921, 17},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(::testing::Message() << f.name << " = " << f.value);
        Blob bad = good;
        std::memcpy(&bad[f.at], &f.value, 4);
        setloc(70);
        const Blob before = save();
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(save(), before);
        EXPECT_EQ(cdrom_get_setloc_lba(), 70);
    }
    ASSERT_EQ(cdrom_snapshot_read(good.data(), uint32_t(good.size())), 1);
    EXPECT_EQ(cdrom_get_setloc_lba(), 20);
}

// The saved sector slot is the one field put right rather than refused: its size and position
// come back inside the slot.
TEST_F(CdromSnapshotTest, AnOutOfRangeSectorSlotIsEmptied) {
    Blob blob = save();
    const int32_t size = 9999, pos = 5;
    std::memcpy(&blob[2413], &size, 4);
    std::memcpy(&blob[2405], &pos, 4);
    ASSERT_EQ(cdrom_snapshot_read(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(cdrom::g_cd.ring[0].size, 0);
    EXPECT_EQ(cdrom::g_cd.ring[0].pos, 0);
    EXPECT_TRUE(response().empty());
}

// The instant mode's rate of 0 once reached the delay rule's division on the next command that
// schedules a second answer (MotorOn, Stop).
TEST_F(CdromSnapshotTest, RefusedSpeedFieldsLeaveTheDriveAnsweringCommands) {
    mount(write_iso(100).c_str());
    Blob blob = save();
    const int32_t zero = 0;
    std::memcpy(&blob[4879], &zero, 4); // instant mode
    std::memcpy(&blob[4887], &zero, 4); // at no sectors per frame
    ASSERT_EQ(cdrom_snapshot_read(blob.data(), uint32_t(blob.size())), 0);
    command(0x08); // Stop: its second answer's delay goes through the speed policy
    EXPECT_EQ(flag(), 3);
    ack();
    const uint64_t start = clock();
    while (flag() == 0 && clock() - start < 10000000)
        run(1000);
    EXPECT_EQ(flag(), 2);
}

} // namespace
