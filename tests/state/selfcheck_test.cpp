// The rollback self-check's parts that need no running game: the scripted mash against a model
// of its generator written from the description of the generator (words, holds and edges), the
// comparison of two frame records part by part, the register list, the switches' ranges, and a
// load the check refuses before it touches the machine.
#include "state_fixture.h"

#include "core/idle_skip.h"
#include "config/env_switch.h"
#include "state/selfcheck.h"
#include "state/selfcheck_pads.h"
#include "state/selfcheck_state.h"
#include "state/state_polls.h"

#include <cstring>

namespace {

class Selfcheck : public StateTest {
  protected:
    void SetUp() override {
        StateTest::SetUp();
        clear_switches();
        psx_selfcheck_reset();
    }
    void TearDown() override {
        psx_selfcheck_reset();
        clear_switches();
        StateTest::TearDown();
    }
    static void clear_switches() {
        for (const char* name :
             {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
              "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH",
              "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"})
            unsetenv(name);
        psx_env_reset_cache();
    }
    static std::vector<uint16_t> mash_words(uint32_t seed, uint32_t rate, uint32_t frames,
                                            uint32_t* edges = nullptr) {
        SelfcheckMash m;
        m.rng = seed;
        std::vector<uint16_t> out;
        for (uint32_t f = 0; f < frames; ++f) {
            out.push_back(sc_mash_next(&m, rate, f));
            // Asked again within the frame, the word stays.
            EXPECT_EQ(sc_mash_next(&m, rate, f), out.back());
        }
        if (edges) *edges = m.edges;
        return out;
    }
};

TEST_F(Selfcheck, TheMashFollowsItsGeneratorFrameByFrame) {
    // From a model of the generator: xorshift 13/17/5 with 0 replaced, three draws for up to
    // three buttons, Start on a small chance, each word held one to three more frames.
    const struct {
        uint32_t seed, rate, edges;
        std::vector<uint16_t> words;
    } cases[] = {
        {12648430, 75, 10, {0x7F7F, 0x7F7F, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF, 0xF9FF, 0xF9FF,
                            0xF9FF, 0xF9FF, 0xFFFF, 0xF77F, 0xF77F, 0xEBF7, 0xEBF7, 0xEBF7,
                            0xEBF7, 0xFFFF, 0xFFFF, 0xDFFF, 0xDFFF, 0xFFFF, 0xFFFF, 0xFDFF}},
        {1, 30, 5, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                    0xFDDF, 0xFDDF, 0xFDDF, 0xFDDF, 0xFFFF, 0xF7FF, 0xF7FF, 0xF7FF,
                    0xF7FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xBDFF, 0xBDFF}},
    };
    for (const auto& c : cases) {
        uint32_t edges = 0;
        EXPECT_EQ(mash_words(c.seed, c.rate, uint32_t(c.words.size()), &edges), c.words) << c.seed;
        EXPECT_EQ(edges, c.edges) << c.seed;
    }
}

TEST_F(Selfcheck, AtFullRateEveryDrawPressesAButtonAndTheSameSeedGivesTheSameInput) {
    SelfcheckMash m;
    m.rng = 777;
    for (uint32_t f = 0; f < 2000; ++f) {
        const bool drawn = m.hold_left == 0;
        const uint16_t word = sc_mash_next(&m, 100, f);
        if (drawn) {
            EXPECT_NE(word, 0xFFFF) << f;
            EXPECT_GE(m.hold_left, 1u) << f;
            EXPECT_LE(m.hold_left, 3u) << f;
        }
    }
    EXPECT_EQ(mash_words(4242, 60, 500), mash_words(4242, 60, 500));
    EXPECT_NE(mash_words(4242, 60, 500), mash_words(4243, 60, 500));
}

TEST_F(Selfcheck, TheMashDrivesPadZeroOnlyWhileSwitchedOnAndNoWindowReplays) {
    uint16_t word = 0;
    EXPECT_EQ(psx_selfcheck_mash_override(&word), 0);
    g_selfcheck.cfg.mash = 1;
    g_selfcheck.mash.rng = 12648430;
    const struct {
        int phase, overrides, locked;
    } cases[] = {{SC_OFF, 0, 0},       {SC_IDLE, 1, 0}, {SC_ARMED, 1, 0},
                 {SC_RECORDING, 1, 1}, {SC_LOAD, 0, 1}, {SC_REPLAY, 0, 1}};
    for (const auto& c : cases) {
        g_selfcheck.phase = c.phase;
        EXPECT_EQ(psx_selfcheck_mash_override(&word), c.overrides) << c.phase;
        EXPECT_EQ(psx_selfcheck_input_locked(), c.locked) << c.phase;
    }
}

TEST_F(Selfcheck, OnlyTheSamplesOfAnOpenRecordingAreStaged) {
    const uint8_t sticks[4] = {1, 2, 3, 4};
    g_selfcheck.phase = SC_IDLE;
    psx_selfcheck_note_pad(0, 0xFFFE, sticks, true);
    EXPECT_EQ(g_selfcheck.staged[0].valid, 0);
    g_selfcheck.phase = SC_RECORDING;
    psx_selfcheck_note_pad(1, 0xBFFF, sticks, true);
    psx_selfcheck_note_pad(8, 0x0000, sticks, false); // no such slot
    psx_selfcheck_note_pad(-1, 0x0000, sticks, false);
    EXPECT_EQ(g_selfcheck.staged[1].valid, 1);
    EXPECT_EQ(g_selfcheck.staged[1].buttons, 0xBFFF);
    EXPECT_EQ(std::memcmp(g_selfcheck.staged[1].sticks, sticks, 4), 0);
    EXPECT_EQ(g_selfcheck.staged[1].analog, 1);
    for (int s : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(g_selfcheck.staged[s].valid, 0) << s;
}

TEST_F(Selfcheck, RecordsDifferByTheNamedPartsOnly) {
    SelfcheckFrame a{};
    sc_capture_digests(&cpu, &a);
    const struct {
        const char* name;
        uint32_t* (*field)(SelfcheckFrame&);
    } parts[] = {
        {"cpu", [](SelfcheckFrame& f) { return &f.core.cpu; }},
        {"clk", [](SelfcheckFrame& f) { return &f.core.clk; }},
        {"tim", [](SelfcheckFrame& f) { return &f.core.tim; }},
        {"ram", [](SelfcheckFrame& f) { return &f.core.ram; }},
        {"dirty", [](SelfcheckFrame& f) { return &f.core.dirty; }},
        {"av", [](SelfcheckFrame& f) { return &f.av; }},
        {"aux", [](SelfcheckFrame& f) { return &f.aux; }},
        {"cd", [](SelfcheckFrame& f) { return &f.cd; }},
        {"spad", [](SelfcheckFrame& f) { return &f.spad; }},
        {"dma", [](SelfcheckFrame& f) { return &f.dma; }},
        {"sioR", [](SelfcheckFrame& f) { return &f.sio.regs; }},
        {"sioP", [](SelfcheckFrame& f) { return &f.sio.pads; }},
        {"sioM", [](SelfcheckFrame& f) { return &f.sio.memcard; }},
        {"sioT", [](SelfcheckFrame& f) { return &f.sio.protocol; }},
    };
    char text[128];
    std::string all;
    SelfcheckFrame every = a;
    for (const auto& p : parts) {
        SelfcheckFrame b = a;
        *p.field(b) ^= 1u;
        *p.field(every) ^= 1u;
        EXPECT_EQ(sc_diff_parts(&a, &b, text, sizeof text), 1) << p.name;
        EXPECT_STREQ(text, p.name);
        all += (all.empty() ? "" : ",") + std::string(p.name);
    }
    EXPECT_EQ(sc_diff_parts(&a, &every, text, sizeof text), 14);
    EXPECT_EQ(std::string(text), all);

    // The sums of what is compared, the pad rows and a too-small text change nothing else.
    SelfcheckFrame b = a;
    b.core.total ^= 1u;
    b.sio.rest ^= 1u;
    b.pads[3].buttons ^= 1u;
    EXPECT_EQ(sc_diff_parts(&a, &b, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    char small[8];
    EXPECT_EQ(sc_diff_parts(&a, &every, small, sizeof small), 14);
    EXPECT_STREQ(small, "cpu,clk");
}

TEST_F(Selfcheck, TheRegisterListNamesEachDifferenceUpToTwelve) {
    uint32_t stored[32] = {}, now[32] = {};
    char text[512];
    int cut = -1;
    EXPECT_EQ(sc_format_gpr_diff(stored, now, text, sizeof text, &cut), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(cut, 0);
    now[2] = 0x10;
    now[31] = 0x80010000u;
    EXPECT_EQ(sc_format_gpr_diff(stored, now, text, sizeof text, &cut), 2);
    EXPECT_STREQ(text, "r2=00000000/00000010 r31=00000000/80010000");
    EXPECT_EQ(cut, 0);
    for (int r = 0; r < 32; ++r)
        now[r] = uint32_t(r) + 1;
    EXPECT_EQ(sc_format_gpr_diff(stored, now, text, sizeof text, &cut), 12);
    EXPECT_EQ(cut, 1);
    EXPECT_EQ(std::string(text).rfind(" r11=00000000/0000000c"),
              std::string(text).size() - std::strlen(" r11=00000000/0000000c"));
}

TEST_F(Selfcheck, SwitchesAreReadWithinTheirRangesAndNonNumbersAreRefused) {
    const struct {
        const char *name, *value;
        uint32_t SelfcheckSettings::*field;
        uint32_t expected;
    } cases[] = {
        {"PSX_RB_SELFCHECK_INTERVAL", "0", &SelfcheckSettings::interval, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "121", &SelfcheckSettings::interval, 121},
        {"PSX_RB_SELFCHECK_INTERVAL", "5000000", &SelfcheckSettings::interval, 1000000},
        {"PSX_RB_SELFCHECK_INTERVAL", "12x", &SelfcheckSettings::interval, 600},
        {"PSX_RB_SELFCHECK_SPAN", "3", &SelfcheckSettings::span, 4},
        {"PSX_RB_SELFCHECK_SPAN", "64", &SelfcheckSettings::span, 64},
        {"PSX_RB_SELFCHECK_SPAN", "500", &SelfcheckSettings::span, 120},
        {"PSX_RB_SELFCHECK_SPAN", "-8", &SelfcheckSettings::span, 32},
        {"PSX_RB_SELFCHECK_PRIME", "0", &SelfcheckSettings::prime, 0},
        {"PSX_RB_SELFCHECK_PRIME", "9", &SelfcheckSettings::prime, 4},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", &SelfcheckSettings::mash_rate, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "150", &SelfcheckSettings::mash_rate, 100},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfcheckSettings::mash_seed, 1},
        {"PSX_RB_SELFCHECK_MASH_SEED", "4294967295", &SelfcheckSettings::mash_seed, 4294967295u},
        {"PSX_RB_SELFCHECK_MASH_SEED", "4294967296", &SelfcheckSettings::mash_seed, 12648430},
    };
    for (const auto& c : cases) {
        clear_switches();
        setenv(c.name, c.value, 1);
        psx_env_reset_cache();
        testing::internal::CaptureStderr();
        const SelfcheckSettings s = sc_read_settings();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.*c.field, c.expected) << c.name << "=" << c.value;
        const bool refused = err.find("is not a decimal number") != std::string::npos;
        EXPECT_EQ(refused, std::string(c.value) == "12x" || std::string(c.value) == "-8" ||
                               std::string(c.value) == "4294967296")
            << c.name << "=" << c.value << ": " << err;
    }
    const struct {
        const char* value;
        int on;
    } flags[] = {{"0", 0}, {"1", 1}, {"7", 1}, {"", 0}};
    for (const auto& f : flags) {
        clear_switches();
        setenv("PSX_RB_SELFCHECK_FAULT", f.value, 1);
        setenv("PSX_RB_SELFCHECK_MASH", f.value, 1);
        setenv("PSX_RB_SELFCHECK", f.value, 1);
        psx_env_reset_cache();
        const SelfcheckSettings s = sc_read_settings();
        EXPECT_EQ(s.fault, f.on) << f.value;
        EXPECT_EQ(s.mash, f.on) << f.value;
        EXPECT_EQ(sc_switch_on(), f.on) << f.value;
    }
}

// A load the check cannot carry out whole is refused before anything changes: the running game
// keeps its state, and the window is given up for the next one.
TEST_F(Selfcheck, ARefusedLoadLeavesTheMachineAsItWasAndEndsTheWindow) {
    uint8_t* image = nullptr;
    size_t size = 0;
    ASSERT_TRUE(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &image, &size));
    // The game moves on after the snapshot, so a load would be seen.
    ram[0x1234] ^= 0x5A;
    cpu.gpr[8] = 0xCAFEF00Du;
    const Digests before = digests();

    const struct {
        const char* why;
        size_t cut;        // bytes taken off the image's end
        uint32_t recorded; // frames of the window recorded
    } cases[] = {
        {"snap load failed", 4096, 32},
        {"recording incomplete", 0, 31},
    };
    for (const auto& c : cases) {
        psx_selfcheck_reset();
        SelfcheckState& s = g_selfcheck;
        s.cpu = &cpu;
        s.bios_checksum = kBios;
        s.entry_pc = kEntry;
        s.window_no = 3;
        s.boundary = 1000;
        s.phase = SC_LOAD;
        s.load_after_present = 1;
        s.recorded = c.recorded;
        s.blob = static_cast<uint8_t*>(std::malloc(size));
        std::memcpy(s.blob, image, size);
        s.blob_len = size - c.cut;
        testing::internal::CaptureStderr();
        psx_selfcheck_flush_load();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("corvane: selfcheck win#3 aborted (") + c.why + ")\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(digests(), before) << c.why;
        EXPECT_EQ(cpu.gpr[8], 0xCAFEF00Du);
        SelfcheckTotals t{};
        psx_selfcheck_totals(&t);
        EXPECT_EQ(t.phase, SC_IDLE);
        EXPECT_EQ(s.next_window, 1600u);
        EXPECT_EQ(psx_selfcheck_snapshot(nullptr), nullptr);
    }
    std::free(image);
}

TEST_F(Selfcheck, ItStaysOffUnlessSwitchedOn) {
    psx_selfcheck_init(&cpu, kBios, kEntry);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    psx_selfcheck_finish_frame(0);
    psx_selfcheck_poll(&cpu, kCode);
    psx_selfcheck_flush_load();
    SelfcheckTotals t{};
    psx_selfcheck_totals(&t);
    EXPECT_EQ(t.phase, SC_OFF);
    EXPECT_EQ(t.window_no, 0u);
}

// Loads resume through the scheduler's long jump, which only the deterministic scheduler has;
// with it the check starts with idle skipping off (it jumps the clock by what the host saw).
TEST_F(Selfcheck, ItNeedsTheDeterministicSchedulerAndTurnsIdleSkippingOff) {
    const int32_t idle = g_idle_skip_enabled;
    const struct {
        const char* scheduler;
        int enabled;
        const char* line;
    } cases[] = {
        {"0", 0, "corvane: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n"},
        {"1", 1,
         "corvane: selfcheck — idle_skip forced off\ncorvane: selfcheck enabled interval=600 "
         "span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430\n"},
    };
    for (const auto& c : cases) {
        psx_selfcheck_reset();
        clear_switches();
        setenv("PSX_RB_SELFCHECK", "1", 1);
        setenv("PSX_HLE_SCHEDULER", c.scheduler, 1);
        psx_env_reset_cache();
        psx_idle_skip_set(1);
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&cpu, kBios, kEntry);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(psx_selfcheck_enabled(), c.enabled);
        EXPECT_EQ(g_idle_skip_enabled, c.enabled ? 0 : 1);
    }
    unsetenv("PSX_HLE_SCHEDULER");
    psx_idle_skip_set(idle);
}

} // namespace
