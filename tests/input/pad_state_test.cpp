// The host's side of the pads: out-of-range slots, identity changes at once or between exchanges,
// motor values of unplugged pads, the multitap queries of a console without one, and the
// canonical netplay state.
#include "sio_fixture.h"

namespace {

using namespace sio_test;

TEST_F(SioTest, OutOfRangeSlotsReadAsReleasedAndCentred) {
    sio_set_pad_state_slot(2, 0x0000);
    sio_set_pad_connected(3, true);
    EXPECT_EQ(sio_get_pad_buttons_slot(2), 0xFFFF);
    uint8_t sticks[4] = {1, 2, 3, 4};
    sio_get_pad_sticks(5, sticks);
    EXPECT_EQ(std::vector<uint8_t>(sticks, sticks + 4), std::vector<uint8_t>(4, 0x80));
    sio_get_pad_sticks(0, nullptr);
    EXPECT_FALSE(sio_get_pad_connected(3));
    EXPECT_FALSE(sio_get_pad_analog(2));
    uint8_t s = 9, l = 9;
    EXPECT_EQ(sio_get_pad_rumble(4, &s, &l), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 0);
    sio_set_pad_state(0x1234);
    EXPECT_EQ(sio_get_pad_buttons(), 0x1234);
}

TEST_F(SioTest, ConsoleHasNoMultitap) {
    sio_set_multitap();
    sio_set_multitap_port(1);
    EXPECT_EQ(sio_set_multitap_analog(true), 1);
    EXPECT_TRUE(sio_get_multitap_analog());
    EXPECT_EQ(sio_get_multitap(), 0);
    EXPECT_EQ(sio_get_multitap_port(), 0);
    for (uint32_t slot : {0u, 1u, 2u})
        EXPECT_EQ(sio_pad_on_multitap(slot), 0);
}

TEST_F(SioTest, SetAnalogActsAtOnceEvenOnALockedPad) {
    sio_set_pad_connected(0, true);
    select(0);
    answers({0x01, 0x43, 0x00, 0x01, 0x00});                         // enter configuration
    answers({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}); // analog, locked
    answers({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); // leave
    sio_set_pad_analog(0, false, 0x80, 0x80, 0x80, 0x80);
    EXPECT_FALSE(sio_get_pad_analog(0));
    EXPECT_EQ(answers({0x01, 0x42})[1], 0x41);
}

TEST_F(SioTest, UnpluggingAPadStillsItsMotors) {
    sio_set_pad_connected(0, true);
    select(0);
    answers({0x01, 0x43, 0x00, 0x01, 0x00});
    answers({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    answers({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    answers({0x01, 0x42, 0x00, 0x40, 0xFF});
    uint8_t s = 0, l = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &s, &l), 0x40);
    EXPECT_EQ(l, 0xFF);
    sio_set_pad_config_capable(0, false);
    EXPECT_EQ(sio_get_pad_rumble(0, &s, &l), 0) << "a plain pad has no motors running";
    answers({0x01, 0x42, 0x00, 0x40, 0xFF});
    sio_set_pad_connected(0, false);
    EXPECT_EQ(sio_get_pad_rumble(0, &s, &l), 0);
    EXPECT_EQ(l, 0);
}

TEST_F(SioTest, NetplayStartsEveryPeerFromOneState) {
    sio_set_pad_analog(1, true, 1, 2, 3, 4);
    sio_set_pad_config_capable(0, false);
    sio_set_pad_state_slot(0, 0x0F0F);
    sio_request_pad_type(0, true);
    sio_netplay_canonicalize_session_pads(2);
    for (uint32_t p = 0; p < 2; ++p) {
        EXPECT_TRUE(sio_get_pad_connected(p));
        EXPECT_FALSE(sio_get_pad_analog(p));
        EXPECT_EQ(sio_get_pad_buttons_slot(p), 0xFFFF);
        uint8_t st[4];
        sio_get_pad_sticks(p, st);
        EXPECT_EQ(std::vector<uint8_t>(st, st + 4), std::vector<uint8_t>(4, 0x80));
    }
    select(0);
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00})[1], 0x41) << "the request was dropped";
    deselect();
    select(1);
    EXPECT_EQ(answers({0x01, 0x43, 0x00, 0x01, 0x00}).size(), 5u);
    deselect();
    select(1);
    EXPECT_EQ(answers({0x01, 0x42})[1], 0xF3) << "configuration-capable again";
}

} // namespace
