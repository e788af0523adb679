// The voice-by-voice mix takes a voice's frames in runs over which its envelope level holds, adds
// up the envelope's and the sweeps' counting frames at the end of each run, and stops stepping a
// sweep once it stays put. The frame-by-frame mix (forced by the IRQ address watch, at an address
// nothing reaches) steps everything at every frame. Over random envelopes of every rate and mode,
// sweeps, pitches, noise, modulation, key-offs, loop ends and stops, both must give the same
// output, voice states, sound RAM and block-end events.
#include "tests/media/spu_fixture.h"

#include <cstring>
#include <random>

using namespace spu_test;

namespace {

struct Mix {
    std::vector<int16_t> out;
    std::vector<uint8_t> state, ram;
    std::vector<SpuEvent> events;
};

struct RunCase {
    const char* name;
    uint32_t seed;
    bool sweeps;     // random volume sweeps as well as fixed volumes
    bool modulation; // random pitch modulation, noise and echo voices
    bool foreign;    // levels, counters and positions from a foreign state no step makes
};

// A foreign state restored into the running mix: envelope levels above 0x8000, counters below
// zero and past 0x7FFF, unknown envelope phases, phases of several samples, sweep counters out of
// range, an odd reverb position. (Offsets as the state blob lays them out.)
void restore_foreign_state(std::mt19937& rng) {
    std::vector<uint8_t> blob(static_cast<size_t>(spu_snapshot_bytes()));
    spu_snapshot_write(blob.data());
    auto put = [&](size_t at, auto value) { std::memcpy(&blob[at], &value, sizeof value); };
    for (size_t v = 0; v < SPU_VOICES; ++v) {
        const size_t at = 512 + 106 * v;
        put(at + 78, uint32_t(v % 3 == 0 ? 0xFFFFFF00u - rng() % 0x100000 : rng() % 0x9000));
        put(at + 87, uint16_t(0x8000 + rng() % 0x8000));
        put(at + 89,
            int32_t(v % 2 ? -int32_t(rng() % 0x10000) : 0x8000 + int32_t(rng() % 0x10000)));
        if (v % 5 == 0) put(at + 93, uint8_t(4 + v % 3));
        put(at + 96, int32_t(-int32_t(v)));
        put(at + 102, int32_t(0x8000 + v));
    }
    put(3083, uint32_t(0x70001));
    EXPECT_EQ(spu_snapshot_read(blob.data(), int(blob.size())), 1);
}

class SpuMixRunsTest : public SpuTest, public ::testing::WithParamInterface<RunCase> {
  protected:
    Mix mix(const RunCase& c, bool watch) {
        SetUp();
        spu_event_reset();
        std::mt19937 rng(c.seed);
        auto bits = [&](uint32_t n) { return uint32_t(rng()) & ((1u << n) - 1); };
        // 48 blocks of every shift and filter (the out-of-range ones too); loop points, and
        // blocks that end a voice that reaches them (block 40 among them).
        for (int k = 0; k < 48; ++k) {
            std::vector<uint8_t> b(16);
            for (uint8_t& x : b)
                x = uint8_t(bits(8));
            const uint32_t kind = bits(4);
            b[1] = k == 47     ? 0x03
                   : k == 40   ? 0x01
                   : kind == 0 ? 0x04
                   : kind == 1 ? 0x01
                   : kind == 2 ? 0x03
                               : 0x00;
            put_ram(0x1000 + 16 * uint32_t(k), b);
        }
        program_reverb(0xE000, [&](uint32_t) { return uint16_t(bits(10)); });
        spu_write(kIrqAddr, 0x60000 / 8); // between the blocks and the reverb's work area
        auto voice_registers = [&](int v) {
            auto volume = [&] {
                return c.sweeps && bits(1) ? uint16_t(0x8000 | bits(15)) : uint16_t(bits(15));
            };
            // Attacks of rates 0-31 (slower ones would keep most voices silent), every other
            // setting at random.
            setup_voice(v, 0x1000 + 16 * bits(5), uint16_t(bits(1) ? bits(16) : bits(13)),
                        uint16_t((bits(16) & 0x80FF) | bits(5) << 8), uint16_t(bits(16)), volume(),
                        volume());
        };
        for (int v = 0; v < SPU_VOICES; ++v)
            voice_registers(v);
        if (c.modulation) {
            spu_write(kPmonLo, uint16_t(bits(16)));
            spu_write(kPmonLo + 2, uint16_t(bits(8)));
            spu_write(kNonLo, uint16_t(bits(16) & bits(16)));
            spu_write(kEonLo, uint16_t(bits(16)));
            spu_write(kEonLo + 2, uint16_t(bits(8)));
        }
        const uint16_t cnt = uint16_t(0xC080 | bits(6) << 8);
        spu_write(kSpuCnt, uint16_t(watch ? cnt | 0x40 : cnt));
        spu_write(kKonLo, 0xFFFF);
        spu_write(kKonHi, 0x00FF);
        Mix m;
        if (c.foreign) {
            m.out = render(100);
            restore_foreign_state(rng);
        }
        for (int call = 0; call < 60; ++call) {
            const std::vector<int16_t> part = render(1 + int(bits(11)));
            m.out.insert(m.out.end(), part.begin(), part.end());
            // Between calls, what a game does: key voices off and on, set new envelopes.
            const uint32_t what = bits(2);
            const int v = int(bits(5)) % SPU_VOICES;
            if (what == 0) key_off(v);
            if (what == 1) {
                voice_registers(v);
                key_on(v);
            }
            if (what == 2) spu_write(voice_addr(v, 0xA), uint16_t(bits(16)));
        }
        spu_write(kSpuCnt, cnt); // the watch's bit aside, the registers are the same
        m.state.resize(size_t(spu_snapshot_bytes()));
        spu_snapshot_write(m.state.data());
        m.ram.assign(spu_get_ram(), spu_get_ram() + spu_get_ram_bytes());
        m.events.resize(1u << 14);
        m.events.resize(spu_event_get(m.events.data(), 1u << 14));
        EXPECT_FALSE(irq_line());
        return m;
    }
};

TEST_P(SpuMixRunsTest, VoiceRunsMatchTheFrameByFrameMix) {
    const RunCase& c = GetParam();
    const Mix by_voice = mix(c, false), by_frame = mix(c, true);
    ASSERT_EQ(by_voice.out.size(), by_frame.out.size());
    for (size_t i = 0; i < by_voice.out.size(); ++i)
        ASSERT_EQ(by_voice.out[i], by_frame.out[i]) << "frame " << i / 2;
    EXPECT_TRUE(by_voice.state == by_frame.state);
    EXPECT_TRUE(by_voice.ram == by_frame.ram);
    ASSERT_EQ(by_voice.events.size(), by_frame.events.size());
    int stops = 0;
    for (size_t k = 0; k < by_voice.events.size(); ++k) {
        const SpuEvent &a = by_voice.events[k], &b = by_frame.events[k];
        ASSERT_TRUE(a.seq == b.seq && a.frame == b.frame && a.kind == b.kind && a.v == b.v &&
                    a.pitch == b.pitch && a.addr == b.addr && a.adsr == b.adsr && a.vol == b.vol)
            << k;
        stops += a.kind == SPU_EV_END_STOP;
    }
    EXPECT_GT(stops, 0) << "some voice met a block that ends it";
    const auto sounding = std::count_if(by_voice.out.begin(), by_voice.out.end(),
                                        [](int16_t s) { return s > 100 || s < -100; });
    EXPECT_GT(sounding, int64_t(by_voice.out.size() / 10)) << "the voices sounded";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpuMixRunsTest,
                         ::testing::Values(RunCase{"fixed_volumes", 1, false, false, false},
                                           RunCase{"sweeps", 2, true, false, false},
                                           RunCase{"sweeps_modulation_noise", 9, true, true, false},
                                           RunCase{"modulation_noise", 4, false, true, false},
                                           RunCase{"sweeps_again", 5, true, false, false},
                                           RunCase{"everything_again", 6, true, true, false},
                                           RunCase{"foreign_state", 7, true, false, true},
                                           RunCase{"foreign_state_modulated", 8, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
