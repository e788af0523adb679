// The whole mixer pinned: 24 looped voices with envelopes in every phase, volume sweeps of every
// kind, pitch modulation, noise, echo, the reverb, CD input and the capture areas, rendered in
// calls of many sizes by each mixing path; CRC-32s (zlib) of the output, sound RAM, the state
// blob, the block-end events, the voice-mix tap's counts and the shadow tap were taken from the
// mixer as it was before its speed work, which must not change a bit of any of them.
#include "media/spu_internal.h"
#include "tests/media/spu_fixture.h"

#include <zlib.h>

#include <vector>

using namespace spu_test;

namespace {

struct Digests {
    uint32_t out, ram, state, events, trace, tap;
};

template <typename T> uint32_t crc_of(const std::vector<T>& v, uint32_t crc = 0) {
    return uint32_t(
        crc32(crc, reinterpret_cast<const Bytef*>(v.data()), uInt(v.size() * sizeof(T))));
}

struct MixCase {
    const char* name;
    uint16_t cnt; // SPUCNT once keyed on (bit 6: the IRQ watch that forces frame-by-frame mixing)
    bool shadow;  // the shadow tap recording (forces frame-by-frame mixing too)
    bool reverb;  // a hall-like reverb rather than an arbitrary one
    uint32_t pmon, non, eon;
    Digests want;
};

class SpuMixPinTest : public SpuTest {
  protected:
    static void program(const MixCase& c) {
        for (int k = 0; k < 64; ++k) {
            std::vector<uint8_t> b(16);
            b[0] = uint8_t(0x10 * (k % 5) + 4 + k % 7);
            b[1] = k == 0 ? 0x04 : k == 63 ? 0x03 : k == 40 ? 0x01 : k == 20 ? 0x06 : 0x00;
            for (int i = 2; i < 16; ++i)
                b[i] = uint8_t(i * 29 + k * 13 + (k * i) / 7);
            put_ram(0x1000 + 16 * uint32_t(k), b);
        }
        std::vector<int16_t> cd;
        for (int i = 0; i < 30000; ++i) {
            cd.push_back(int16_t(i * 37 - 20000));
            cd.push_back(int16_t(11000 - i * 23));
        }
        spu_cd_audio_push(cd.data(), 30000);
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0xC00A); // a main-volume sweep too
        spu_write(kCdVolL, 0x5000);
        spu_write(kCdVolR, 0x3000);
        static const uint16_t kHall[32] = {
            0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0, 0x0904,
            0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305,
            0x0462, 0x02B7, 0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
        for (uint32_t k = 0; k < 32; ++k)
            spu_write(0x1F801DC0 + 2 * k, c.reverb ? kHall[k] : uint16_t(0x0400 + 0x35 * k));
        spu_write(kRevBase, c.reverb ? 0xC000 : 0xE000);
        spu_write(0x1F801D84, 0x2000);
        spu_write(0x1F801D86, 0xE000);
        spu_write(kPmonLo, uint16_t(c.pmon));
        spu_write(kPmonLo + 2, uint16_t(c.pmon >> 16));
        spu_write(kNonLo, uint16_t(c.non));
        spu_write(kNonLo + 2, uint16_t(c.non >> 16));
        spu_write(kEonLo, uint16_t(c.eon));
        spu_write(kEonLo + 2, uint16_t(c.eon >> 16));
        spu_write(kIrqAddr, 0x50000 / 8); // nothing reaches it
        // Sweeps of each kind: linear and exponential, up and down, negative phase.
        static const uint16_t kVol[8] = {0xC00A, 0x3000, 0x8040, 0x1800,
                                         0xE07F, 0xA055, 0x9025, 0x7FFF};
        for (int v = 0; v < SPU_VOICES; ++v)
            setup_voice(v, 0x1000 + (v % 3 == 2 ? 16 * 30 : 16 * (v % 5)),
                        uint16_t(0x0300 + 0x2C3 * v), v % 2 ? 0x80FF : uint16_t(0x7A35 + v),
                        uint16_t(0x1FC0 | (v * 3)), kVol[v % 8], kVol[(v + 3) % 8]);
        spu_write(kSpuCnt, c.cnt);
        spu_write(kKonLo, 0xFFFF);
        spu_write(kKonHi, 0x00FF);
    }

    static Digests run(const MixCase& c) {
        program(c);
        std::vector<int16_t> out;
        std::vector<uint8_t> tap;
        const int sizes[] = {1, 7, 300, 2048, 3000, 512, 2048, 1999};
        for (int pass = 0; pass < 5; ++pass) {
            for (int n : sizes) {
                std::vector<int16_t> part(size_t(n) * 2);
                spu_render(part.data(), n);
                out.insert(out.end(), part.begin(), part.end());
                const auto* t = reinterpret_cast<const uint8_t*>(spu_shadow_tap_buffer());
                if (c.shadow)
                    tap.insert(tap.end(), t,
                               t + sizeof(SpuShadowFrame) * size_t(spu_shadow_tap_count()));
            }
            if (pass == 1) spu_write(kKoffLo, 0x0F0F);
            if (pass == 2) spu_write(kKonHi, 0x0030);
            if (pass == 3) spu_write(kSpuCnt, uint16_t(c.cnt & ~0x0080)); // reverb writes off
        }
        Digests d;
        d.out = crc_of(out);
        d.ram = uint32_t(crc32(0, spu_get_ram(), spu_get_ram_bytes()));
        std::vector<uint8_t> state(static_cast<size_t>(spu_snapshot_bytes()));
        spu_snapshot_write(state.data());
        d.state = crc_of(state);
        std::vector<SpuEvent> events(1u << 17);
        events.resize(spu_event_get(events.data(), 1u << 17));
        d.events = 0;
        for (const SpuEvent& e : events) {
            const uint32_t row[] = {uint32_t(e.seq), e.frame, e.kind, e.v,
                                    e.pitch,         e.addr,  e.adsr, e.vol};
            d.events = uint32_t(crc32(d.events, reinterpret_cast<const Bytef*>(row), sizeof row));
        }
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        const uint64_t trace[] = {s.frames[0], s.nonzero[0], s.audible[0], uint64_t(s.peak[0]),
                                  s.frames[3], s.nonzero[3], s.audible[3], uint64_t(s.peak[3])};
        d.trace = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(trace), sizeof trace));
        d.tap = crc_of(tap);
        return d;
    }
};

const MixCase kCases[] = {
    {"voice_by_voice",
     0xC081,
     false,
     true,
     0,
     0,
     0xFFFFFF,
     {0xB13D5742, 0xBC24750B, 0xAD0000E9, 0x889503F6, 0xC77A156B, 0x00000000}},
    {"frame_by_frame",
     0xC0C1,
     false,
     true,
     0,
     0,
     0xFFFFFF,
     {0xB13D5742, 0xBC24750B, 0x55ED2088, 0x889503F6, 0xC77A156B, 0x00000000}},
    {"modulated_noise_echo",
     0xC085,
     false,
     false,
     0xAAAAAA,
     0x081000,
     0x0F0F0F,
     {0x4E4B91E3, 0x992D8D4A, 0x2ABC26A0, 0x4586F7B0, 0x0F82A6FD, 0x00000000}},
    {"modulated_noise_echo_watched",
     0xC0C5,
     false,
     false,
     0xAAAAAA,
     0x081000,
     0x0F0F0F,
     {0x4E4B91E3, 0x992D8D4A, 0xD25106C1, 0x4586F7B0, 0x0F82A6FD, 0x00000000}},
    {"shadow_tap",
     0xC081,
     true,
     true,
     0x00F000,
     0x000100,
     0x3C3C3C,
     {0x38E580B7, 0x391F0BC7, 0x1E4F803B, 0x889503F6, 0xB007A774, 0x98F2EC1E}},
};

TEST_F(SpuMixPinTest, EveryPathRendersTheSameBitsAsBefore) {
    for (const MixCase& c : kCases) {
        SetUp();
        spu_event_reset();
        spu_cd_audio_reset();
        spu_shadow_set_enabled(c.shadow);
        spu_init();
        const Digests d = run(c);
        EXPECT_EQ(d.out, c.want.out) << c.name;
        EXPECT_EQ(d.ram, c.want.ram) << c.name;
        EXPECT_EQ(d.state, c.want.state) << c.name;
        EXPECT_EQ(d.events, c.want.events) << c.name;
        EXPECT_EQ(d.trace, c.want.trace) << c.name;
        EXPECT_EQ(d.tap, c.want.tap) << c.name;
    }
    spu_shadow_set_enabled(0);
}

} // namespace
