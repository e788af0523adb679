// The netplay configuration and the offline answers of the netplay and lobby entry points.
#include "state/netplay.h"

#include "config/env_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kNetVariables[] = {
    "PSX_NETPLAY",       "PSX_NET_SLOT",       "PSX_NET_SLOTS",      "PSX_NET_INPUT_PLAYER",
    "PSX_NET_DELAY",     "PSX_NET_PREDICTION", "PSX_NET_FORCE_TURN", "PSX_NET_TRANSPORT",
    "PSX_NET_MODE",      "PSX_NET_SESSION_ID", "PSX_NET_BIND",       "PSX_NET_PEER",
    "PSX_NET_LOBBY_URL", "PSX_START_BISECT",   "PSX_START_CONSUMER",
};

class NetplayEnv : public testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* v : kNetVariables)
            unsetenv(v);
        psx_env_reset_cache();
    }
};

} // namespace

TEST_F(NetplayEnv, DefaultsThenEnvironmentOverrides) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot_count, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.input_delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");

    struct Case {
        const char* variable;
        const char* value;
        void (*check)(const PsxNetplayConfig&);
    };
    const std::string long_bind(80, 'b');
    static std::string s_long_bind;
    s_long_bind = long_bind;
    const Case cases[] = {
        {"PSX_NETPLAY", "1", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.enabled, 1); }},
        {"PSX_NETPLAY", "0", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.enabled, 0); }},
        {"PSX_NETPLAY", "", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.enabled, 0); }},
        {"PSX_NET_DELAY", "junk", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.input_delay, 0); }},
        {"PSX_NET_DELAY", "", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.input_delay, 2); }},
        {"PSX_NET_INPUT_PLAYER", "3",
         [](const PsxNetplayConfig& x) { EXPECT_EQ(x.input_player, 3); }},
        {"PSX_NET_MODE", "rb", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.mode, 1); }},
        {"PSX_NET_MODE", "rollback", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.mode, 1); }},
        {"PSX_NET_MODE", "delay-sync", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.mode, 0); }},
        {"PSX_NET_MODE", "lockstep", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.mode, 0); }},
        {"PSX_NET_TRANSPORT", "LAN", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.transport, 2); }},
        {"PSX_NET_TRANSPORT", "ice", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.transport, 1); }},
        {"PSX_NET_TRANSPORT", "udp", [](const PsxNetplayConfig& x) { EXPECT_EQ(x.transport, 0); }},
        {"PSX_NET_SESSION_ID", "4294967295",
         [](const PsxNetplayConfig& x) { EXPECT_EQ(x.session_id, 4294967295u); }},
        {"PSX_NET_BIND", s_long_bind.c_str(),
         [](const PsxNetplayConfig& x) {
             EXPECT_EQ(std::string(x.bind), s_long_bind.substr(0, 63));
         }},
        {"PSX_NET_PEER", "10.0.0.2:7000",
         [](const PsxNetplayConfig& x) { EXPECT_STREQ(x.peer, "10.0.0.2:7000"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.variable) + "=" + k.value);
        setenv(k.variable, k.value, 1);
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        k.check(c);
        unsetenv(k.variable);
    }
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST_F(NetplayEnv, PadsNormaliseAroundTheCentre) {
    struct Case {
        uint8_t analog;
        uint8_t in[4], out[4];
    };
    const Case cases[] = {
        {0, {0x00, 0xFF, 0x10, 0x90}, {128, 128, 128, 128}},
        {1, {0x00, 0xFF, 0x10, 0x90}, {0x00, 0xFF, 0x10, 128}},
        {1, {104, 105, 151, 152}, {104, 128, 128, 152}},
    };
    for (const Case& c : cases) {
        PsxNetplayPad pad{0x1234, {c.in[0], c.in[1], c.in[2], c.in[3]}, c.analog, 0};
        psx_netplay_normalize_pad(&pad);
        EXPECT_EQ(pad.taken, 1);
        EXPECT_EQ(pad.buttons, 0x1234);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(pad.sticks[i], c.out[i]) << i;
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST_F(NetplayEnv, OfflineAnswersAndTheLobbyAddress) {
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_rb_is_resimulating(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_STREQ(psx_lobby_game_version(), "0.1.0");

    char text[3] = "xx";
    uint32_t a = 5, b = 6;
    EXPECT_EQ(psx_netplay_diag_snapshot(text, sizeof text, &a, &b), 0);
    EXPECT_STREQ(text, "of");
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);

    char bios[9];
    EXPECT_EQ(psx_lobby_settle_session_bios(bios, 8), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 9), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(bios, 9), 0);
    EXPECT_STREQ(bios, "openbios");

    const char* reason = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(0, 1, 2, 3, 4, &reason), 1);
    EXPECT_STREQ(reason, "stub");
    EXPECT_EQ(np_sched_wire_for_sim(77), 77u);

    CPUState src{}, dst{};
    src.pc = 0x80010000;
    src.gpr[4] = 9;
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[4], 9u);

    EXPECT_EQ(std::string(psx_lobby_default_url()).rfind("wss://", 0), 0u);
    setenv("PSX_NET_LOBBY_URL", "ws://127.0.0.1:9000/", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:9000/");
}

TEST_F(NetplayEnv, StartDiagnosticsFollowTheFlagRule) {
    setenv("PSX_START_BISECT", "0", 1);
    psx_env_reset_cache();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    setenv("PSX_START_BISECT", "off", 1);
    psx_env_reset_cache();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    setenv("PSX_START_BISECT", "1", 1);
    psx_env_reset_cache();
    EXPECT_EQ(psx_start_bisect_enabled(), 1);

    EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
    setenv("PSX_START_CONSUMER", "1", 1);
    psx_env_reset_cache();
    const uint32_t first = psx_start_consumer_offline_frame();
    EXPECT_EQ(psx_start_consumer_offline_frame(), first + 1);

    testing::internal::CaptureStderr();
    psx_start_consumer_note(7, 1, 0xFFFF); // not a pad slot: nothing
    psx_start_consumer_note(1, 10, 0xFFFF);
    psx_start_consumer_note(1, 10, 0xFFFF); // same frame, same state: dropped
    psx_start_consumer_note(1, 11, 0xFFF7); // pressed
    psx_start_consumer_note(1, 12, 0xFFFF); // released
    psx_start_bisect_log(nullptr, 3, 1, 0, -1, 1, 1, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(err.substr(at, nl - at));
    std::vector<std::string> consumer;
    for (const std::string& l : lines)
        if (l.find("start-consumer n=") != std::string::npos) consumer.push_back(l);
    ASSERT_EQ(consumer.size(), 3u) << err;
    EXPECT_NE(consumer[0].find("sim=10 slot=1 start=0 edge=- buttons=ffff"), std::string::npos);
    EXPECT_NE(consumer[1].find("sim=11 slot=1 start=1 edge=↓ buttons=fff7"), std::string::npos);
    EXPECT_NE(consumer[2].find("sim=12 slot=1 start=0 edge=↑ buttons=ffff"), std::string::npos);
    EXPECT_NE(err.find("mode=offline path=? "), std::string::npos);
    EXPECT_NE(err.find(" sim=3 sdl=1 cap=0 deb=na sio=1 latch=1 tip_hold=0 resim=0"),
              std::string::npos);
}
