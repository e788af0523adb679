// The speed policy: warm routes and their statistics, and the cap on the drive's long waits
// after a savestate or rewind load.
#include "cdrom_fixture.h"

#include <cstdlib>

namespace {

using Bytes = std::vector<uint8_t>;

class CdromSpeedTest : public CdromTest {
  protected:
    // Text past 511 characters would be cut off, so new statistics fields have to leave room in
    // this buffer for the exact comparison below.
    std::string stats() {
        char buf[512];
        cdrom_warm_route_stats_json(buf, sizeof buf);
        return buf;
    }
};

TEST_F(CdromSpeedTest, WarmRouteArmsFollowsAndDrops) {
    mount(write_iso(5000).c_str());
    const uint32_t lbas[] = {2000, 3000};
    // Seeking to 1000 arms the route; 2000 and 3000 are then its entries in order, at rate 10.
    cdrom_register_warm_route(1000, lbas, 2, 10);
    struct Step {
        int32_t setloc;
        int armed, active;
        uint64_t matches, mismatches;
    } steps[] = {
        {2000, 0, 0, 0, 0},                                         // not armed: nothing happens
        {1000, 1, 0, 0, 0}, {2000, 0, 1, 1, 0}, {2000, 0, 1, 1, 0}, // the same place again
        {3000, 0, 1, 1, 0}, {4000, 0, 0, 1, 1}, {1000, 1, 0, 1, 1}, {1500, 0, 0, 1, 2},
    };
    // The steps share state, so their order matters. Entering at 2000 counts one match, and going
    // on to 3000 adds none; 4000 leaves the active route and 1500 misses the armed one, each
    // adding one mismatch.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.setloc);
        setloc(s.setloc);
        EXPECT_EQ(cdrom::g_warm.armed, s.armed);
        EXPECT_EQ(cdrom::g_warm.active, s.active);
        EXPECT_EQ(cdrom::g_warm.matches, s.matches);
        EXPECT_EQ(cdrom::g_warm.mismatches, s.mismatches);
    }
    EXPECT_EQ(stats(), "\"configured\":1,\"enabled\":1,\"armed\":0,\"active\":0,\"routes\":1,"
                       "\"active_route\":-1,\"arm_lba\":1000,\"route_entries\":2,\"next_entry\":0,"
                       "\"rate\":10,\"matches\":1,\"mismatches\":2,\"sectors\":0,"
                       "\"consumer_waits\":0,\"consumer_wait_cycles\":0");
    // Room for seven characters and the terminating null.
    char small[8];
    cdrom_warm_route_stats_json(small, sizeof small);
    EXPECT_STREQ(small, "\"config") << "truncated as a formatted print";
}

TEST_F(CdromSpeedTest, RouteRegistrationLimits) {
    const uint32_t one[] = {5};
    std::vector<uint32_t> long_list(65, 7);
    // Each of these four calls breaks one limit: a negative arming sector, a null list, an empty
    // list, and 65 entries where 64 is the most.
    cdrom_register_warm_route(-1, one, 1, 8);
    cdrom_register_warm_route(10, nullptr, 1, 8);
    cdrom_register_warm_route(10, one, 0, 8);
    cdrom_register_warm_route(10, long_list.data(), 65, 8);
    EXPECT_EQ(cdrom::g_warm.count, 0);
    EXPECT_EQ(cdrom::g_warm.configured, 0);
    // 64 entries are accepted, and the rate of 10000 is brought down to 4096.
    cdrom_register_warm_route(10, long_list.data(), 64, 10000);
    EXPECT_EQ(cdrom::g_warm.routes[0].rate, 4096);
    // Sixteen more calls after the first make 17 routes, so the last is dropped. Their rate of 0
    // is raised to 1.
    for (int i = 1; i < 17; ++i)
        cdrom_register_warm_route(10 + i, one, 1, 0);
    EXPECT_EQ(cdrom::g_warm.count, 16);
    EXPECT_EQ(cdrom::g_warm.routes[1].rate, 1);
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom::g_warm.count, 0) << "a reset forgets the routes";
}

// While a route is followed sectors come at its rate per vertical blank, and the stream waits
// for the guest without limit.
TEST_F(CdromSpeedTest, ActiveRouteSetsTheRateAndWaitsForTheGuest) {
    mount(write_iso(5000).c_str());
    const uint32_t lbas[] = {200};
    cdrom_register_warm_route(100, lbas, 1, 8);
    setloc(100);
    setloc(200);
    ASSERT_EQ(cdrom::g_warm.active, 1);
    command(0x06);
    ack();
    // A vertical blank is 564,480 cycles, and at 8 sectors in each the first is due after 564480 /
    // 8 = 70560. Stopping one cycle short pins the exact cycle.
    run(70560 - 1);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 1);
    // INT1 is deliberately left unacknowledged here, so the stream has to stall.
    run(5 * 451584);
    EXPECT_EQ(cdrom::g_cd.int1_pended, 0u) << "held while INT1 is not taken";
    EXPECT_GT(cdrom::g_warm.consumer_waits, 0u);
    ack();
    run(500 + 70560);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom::g_warm.sectors, 2u);
    cdrom_warm_route_set_enabled(0);
    EXPECT_EQ(cdrom::g_warm.active, 0);
}

TEST_F(CdromSpeedTest, AfterALoadLongWaitsAreCappedForAWhile) {
    mount(write_iso(500).c_str());
    command(0x1E); // ReadTOC: its second response is 30,000,000 cycles away
    ack();
    // Clears any value inherited from the environment, so this first load runs without the probe.
    unsetenv("PSX_POST_LOAD_PROBE");
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    run(4095);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 2);
    ack();

    setloc(10);
    command(0x06);
    ack();
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    // The read's delay is still 903168, two single-speed sector periods of 451584, until this
    // second load cuts it.
    cdrom_accelerate_after_savestate();
    const std::string log = testing::internal::GetCapturedStderr();
    unsetenv("PSX_POST_LOAD_PROBE");
    EXPECT_NE(log.find("cdrom: savestate boost armed for 180 vblanks (delay cap 4096)"),
              std::string::npos);
    EXPECT_NE(log.find("cdrom: savestate clamped read_delay 903168 -> 4096"), std::string::npos)
        << log;
    run(4096);
    EXPECT_EQ(flag(), 1) << "the first sector came at the cap";
    ack();
    // Pause ends the read, so later sectors can't set the flag in the final check.
    command(0x09);
    ack();

    for (int i = 0; i < 180; ++i)
        cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    command(0x1E);
    ack();
    // One blank beyond the 180 must not bring the cap back: a capped ReadTOC would answer after
    // 4096 cycles, well inside the 100000 run next.
    cdrom_savestate_boost_vblank();
    run(100000);
    EXPECT_EQ(flag(), 0) << "the period is over: no more caps";
}

} // namespace
