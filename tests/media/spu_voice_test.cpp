// Voice rendering and mixing: samples made by an independent ADPCM encoder (spu_model.py) played
// through spu_render at three pitches against its reference player, sample for sample; then the
// envelope as a table of hand-worked level sequences, block decoding, loop ends, pitch limits,
// noise, pitch modulation, the CD input and the capture areas.
#include "media/spu_internal.h"
#include "tests/media/spu_fixture.h"
#include "tests/support/script_output_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace spu_test;

namespace {

// The cases written by spu_model.py, made once per test process.
const fs::path& voice_case_dir() {
    static const ScriptOutputDir dir("spu", CORVANE_SOURCE_DIR "/tests/media/spu_model.py",
                                     CORVANE_SOURCE_DIR "/tests/media/spu_gauss_table.txt");
    return dir.path();
}

struct VoiceModelCase {
    std::vector<uint8_t> adpcm;
    uint32_t start = 0;
    uint16_t pitch = 0, adsr1 = 0, adsr2 = 0, vol_l = 0, vol_r = 0, main_l = 0, main_r = 0;
    uint32_t key_off = 0, frames = 0;
    uint16_t mod_pitch = 0; // 0: no modulator
    std::vector<int16_t> expected;
};

VoiceModelCase load_voice_case(const std::string& name) {
    std::ifstream in(voice_case_dir() / (name + ".case"), std::ios::binary);
    VoiceModelCase c;
    auto get = [&](auto& v) { in.read(reinterpret_cast<char*>(&v), sizeof v); };
    uint32_t n = 0;
    get(n);
    c.adpcm.resize(n);
    in.read(reinterpret_cast<char*>(c.adpcm.data()), n);
    get(c.start);
    for (uint16_t* f : {&c.pitch, &c.adsr1, &c.adsr2, &c.vol_l, &c.vol_r, &c.main_l, &c.main_r})
        get(*f);
    get(c.key_off);
    get(c.frames);
    get(c.mod_pitch);
    c.expected.resize(size_t(c.frames) * 2);
    in.read(reinterpret_cast<char*>(c.expected.data()), std::streamsize(c.expected.size() * 2));
    EXPECT_TRUE(in) << name;
    return c;
}

class SpuModelTest : public SpuTest, public ::testing::WithParamInterface<const char*> {};

// The sample goes in by DMA words as a game sends it, the voice is keyed on, keyed off at the
// case's frame, and every output frame must equal the reference player's.
TEST_P(SpuModelTest, VoiceMatchesTheReferencePlayerSampleForSample) {
    const VoiceModelCase c = load_voice_case(GetParam());
    ASSERT_EQ(c.adpcm.size() % 4, 0u);
    spu_write(kTransferAddr, c.start / 8);
    for (size_t i = 0; i < c.adpcm.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &c.adpcm[i], 4);
        spu_dma_write(w);
    }
    spu_write(kMainVolL, c.main_l);
    spu_write(kMainVolR, c.main_r);
    spu_write(kSpuCnt, 0x8000);
    setup_voice(7, c.start, c.pitch, c.adsr1, c.adsr2, c.vol_l, c.vol_r);
    if (c.mod_pitch) {
        // The modulator: the voice before, the same sample, silent in the mix.
        setup_voice(6, c.start, c.mod_pitch, c.adsr1, c.adsr2, 0, 0);
        spu_write(kPmonLo, 1u << 7);
        spu_write(kKonLo, 3u << 6);
    } else {
        key_on(7);
    }
    std::vector<int16_t> got;
    uint32_t done = 0;
    while (done < c.frames) {
        if (done == c.key_off) key_off(7);
        // Calls of uneven sizes, never across the key off.
        uint32_t n = std::min<uint32_t>(c.frames - done, 100 + done % 777);
        if (done < c.key_off) n = std::min(n, c.key_off - done);
        const std::vector<int16_t> part = render(int(n));
        got.insert(got.end(), part.begin(), part.end());
        done += n;
    }
    ASSERT_EQ(got.size(), c.expected.size());
    size_t nonzero = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], c.expected[i]) << "frame " << i / 2 << (i % 2 ? " right" : " left");
        nonzero += got[i] != 0;
    }
    EXPECT_GT(nonzero, got.size() / 2) << "the case must actually sound";
}

INSTANTIATE_TEST_SUITE_P(Pitches, SpuModelTest,
                         ::testing::Values("unit_pitch", "half_pitch", "fast_pitch", "modulated",
                                           "modulated_fast", "modulated_signed"));

// Envelope levels after each rendered sample, worked by hand from the rate rule.
TEST_F(SpuTest, EnvelopeLevelsFollowTheRateRule) {
    struct Step {
        uint16_t env;
        uint8_t phase;
    };
    struct Case {
        const char* what;
        uint16_t adsr1, adsr2;
        int key_off_after; // samples before the key off, -1 for none
        std::vector<Step> steps;
    } cases[] = {
        {"linear attack rate 0 catches the carry, decays to sustain 0xF at once, sustain rises",
         0x000F,
         0x0000,
         -1,
         {{0x3800, 0}, {0x7000, 0}, {0x7FFF, 0}, {0x3FFF, 2}, {0x77FF, 2}, {0x7FFF, 2}}},
        {"exponential attack rate 127 never moves", 0xFF00, 0, -1, {{0, 0}, {0, 0}, {0, 0}}},
        {"linear attack rate 4",
         0x0400,
         0x0000,
         -1,
         {{0x1C00, 0}, {0x3800, 0}, {0x5400, 0}, {0x7000, 0}, {0x7FFF, 0}}},
        {"exponential attack slows above 0x6000",
         0x8400,
         0x0000,
         -1,
         {{0x1C00, 0},
          {0x3800, 0},
          {0x5400, 0},
          {0x7000, 0},
          {0x7700, 0},
          {0x7E00, 0},
          {0x7FFF, 0}}},
        {"linear release rate 0 ends the voice",
         0x000F,
         0x0000,
         3,
         {{0x3800, 0}, {0x7000, 0}, {0x7FFF, 0}, {0x3FFF, 3}, {0x0000, 3}}},
        {"attack rate 48 steps once per two samples",
         0x3000,
         0x0000,
         -1,
         {{0, 0}, {7, 0}, {7, 0}, {14, 0}}},
        {"sustain decrease linear rate 0 floors at 0",
         0x000F,
         0x4000,
         -1,
         {{0x3800, 0}, {0x7000, 0}, {0x7FFF, 0}, {0x3FFF, 2}, {0x0000, 2}, {0x0000, 2}}},
    };
    for (const Case& c : cases) {
        spu_init();
        spu_write(kSpuCnt, 0x8000);
        setup_voice(2, 0x1000, 0x1000, c.adsr1, c.adsr2);
        key_on(2);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (int(i) == c.key_off_after) key_off(2);
            render(1);
            SpuVoiceState s;
            spu_get_voice_state(2, &s);
            EXPECT_EQ(s.env, c.steps[i].env) << c.what << ", sample " << i;
            EXPECT_EQ(s.env_phase, c.steps[i].phase) << c.what << ", sample " << i;
            EXPECT_EQ(spu_read(voice_addr(2, 0xC)), c.steps[i].env);
        }
        if (c.key_off_after >= 0) {
            SpuVoiceState s;
            spu_get_voice_state(2, &s);
            EXPECT_EQ(s.active, 0u) << c.what;
        }
    }
}

// Volume sweeps: a linear increase by rate 0 climbs 0x3800 per sample in positive phase; with
// bit 12 (negative phase) the stored level is the negated level.
TEST_F(SpuTest, VolumeSweepsStepTheCurrentLevel) {
    struct Case {
        uint16_t reg;
        int16_t start;
        std::vector<int16_t> levels;
    } cases[] = {
        {0x8000, 0, {0x3800, 0x7000, 0x7FFF, 0x7FFF}},
        {0x9000, 0, {-0x3800, -0x7000, -0x7FFF}},
        {0xA000, 0x7FFE, {0x3FFE, 0, 0}},   // linear decrease, rate 0
        {0x807F, 0x1000, {0x1000, 0x1000}}, // rate 127: never moves
        {0x8030, 0, {0, 7, 7, 14}},         // rate 48: every other sample
    };
    for (const Case& c : cases) {
        spu_init();
        spu_write(kSpuCnt, 0x8000);
        spu_write(voice_addr(0, 0), uint16_t(c.start) >> 1);
        spu_write(voice_addr(0, 0), c.reg);
        setup_voice(0, 0x1000, 0x1000, 0x000F, 0, c.reg, 0);
        key_on(0);
        for (size_t i = 0; i < c.levels.size(); ++i) {
            render(1);
            EXPECT_EQ(int16_t(spu_read(0x1F801E00)), c.levels[i])
                << std::hex << c.reg << " sample " << i;
        }
    }
}

TEST_F(SpuTest, BlockDecodingPositionsAndLoopEnds) {
    // Header 0x5C: filter 5 is taken as 0 with shift 12, so each sample is its signed nibble.
    std::vector<uint8_t> b = flat_block(-3, 0);
    b[0] = 0x5C;
    put_ram(0x1000, b);
    put_ram(0x1010, flat_block(2, 0x01)); // loop end without repeat
    spu_write(kSpuCnt, 0x8000);
    setup_voice(4, 0x1000, 0x1000, 0x000F, 0);
    spu_write(voice_addr(4, 0xE), 0x3000 / 8);
    key_on(4);
    render(1);
    std::vector<uint8_t> blob(static_cast<size_t>(spu_snapshot_bytes()));
    spu_snapshot_write(blob.data());
    const uint8_t* rec = blob.data() + 512 + 106 * 4;
    for (int k = 0; k < 28; ++k) {
        int16_t s;
        std::memcpy(&s, rec + 12 + 2 * k, 2);
        ASSERT_EQ(s, -3) << k;
    }
    SpuVoiceState st;
    spu_get_voice_state(4, &st);
    EXPECT_EQ(st.cur_addr, 0x1010u);
    render(27);
    spu_get_voice_state(4, &st);
    EXPECT_EQ(st.cur_addr, 0x1010u) << "28 samples play from the first block";
    EXPECT_EQ(spu_read(kEndxLo), 0u);
    render(1);
    spu_get_voice_state(4, &st);
    EXPECT_EQ(st.cur_addr, 0x1020u) << "the 29th sample fetches the second block";
    EXPECT_EQ(spu_read(kEndxLo), 1u << 4) << "ENDX is set when the loop-end block is decoded";
    render(27);
    spu_get_voice_state(4, &st);
    EXPECT_EQ(st.active, 1u);
    render(1);
    spu_get_voice_state(4, &st);
    EXPECT_EQ(st.active, 0u) << "the next fetch stops the voice within that sample";
    EXPECT_EQ(st.cur_addr, 0x3010u);
    const std::vector<SpuEvent> e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].kind, SPU_EV_END_STOP);
    EXPECT_EQ(e[1].addr, 0x3000u);
    // A key on clears the voice's ENDX bit.
    key_on(4);
    EXPECT_EQ(spu_read(kEndxLo), 0u);
}

TEST_F(SpuTest, LoopEndWithRepeatJumpsToTheLoopStart) {
    put_ram(0x2000, flat_block(1, 0x04)); // loop start
    put_ram(0x2010, flat_block(2, 0x03)); // loop end, repeat
    spu_write(kSpuCnt, 0x8000);
    setup_voice(0, 0x2000, 0x1000, 0x000F, 0);
    key_on(0);
    render(28 * 2 + 1);
    SpuVoiceState st;
    spu_get_voice_state(0, &st);
    EXPECT_EQ(st.active, 1u);
    EXPECT_EQ(st.repeat_addr, 0x2000u);
    EXPECT_EQ(spu_read(voice_addr(0, 0xE)), 0x2000u / 8) << "a loop start sets the register";
    EXPECT_EQ(st.cur_addr, 0x2010u);
    const std::vector<SpuEvent> e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].kind, SPU_EV_END_LOOP);
}

TEST_F(SpuTest, PitchStepsAreMaskedToFourteenBits) {
    struct Case {
        uint16_t pitch;
        int frames;
        uint8_t sample_idx;
        uint16_t phase;
    } cases[] = {
        {0x1000, 10, 10, 0},     // one source sample per frame
        {0x4000, 50, 0, 0},      // the 14-bit mask leaves a step of 0
        {0x0800, 7, 3, 0x0800},  // half speed
        {0x3FFF, 3, 11, 0x0FFD}, // just under four samples per frame
        {0x7000, 2, 6, 0},       // 0x3000 after the mask
    };
    for (const Case& c : cases) {
        spu_init();
        spu_write(kSpuCnt, 0x8000);
        setup_voice(9, 0x1000, c.pitch, 0x000F, 0);
        key_on(9);
        render(c.frames);
        SpuVoiceState st;
        spu_get_voice_state(9, &st);
        EXPECT_EQ(st.sample_idx, c.sample_idx) << std::hex << c.pitch;
        EXPECT_EQ(st.phase, c.phase) << std::hex << c.pitch;
    }
}

// The noise generator as documented: feedback from bits 15, 12, 11, 10, inverted, shifted in at
// a rate set by SPUCNT bits 13-8; a noise voice plays the register as its sample.
TEST_F(SpuTest, NoiseVoicePlaysTheGenerator) {
    auto next = [](uint16_t l) {
        const int p = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
        return uint16_t(l << 1 | p);
    };
    // Shift 10, step 0: a period of 0x80 at 4 per frame, a change every 32 frames.
    spu_write(kSpuCnt, 0x8000 | 10 << 10);
    spu_write(kNonLo, 1u << 1);
    setup_voice(1, 0x1000, 0x1000, 0x000F, 0x0000);
    key_on(1);
    uint16_t expect = 0;
    std::vector<int16_t> lfsr_before;
    for (int f = 0; f < 200; ++f) {
        SpuGlobalState g;
        spu_get_global_state(&g);
        lfsr_before.push_back(int16_t(g.noise_lfsr));
        render(1);
        if (f % 32 == 0) expect = next(expect);
        spu_get_global_state(&g);
        ASSERT_EQ(g.noise_lfsr, expect) << "frame " << f;
    }
    // Voice 1's enveloped samples land in its capture area (0x800), one halfword per frame.
    int nonzero = 0;
    for (int f = 6; f < 200; ++f) { // the level is 0x7FFF from the sixth sample on
        int16_t cap;
        std::memcpy(&cap, spu_get_ram() + 0x800 + 2 * (f % 512), 2);
        const int16_t expected =
            int16_t(std::max(-0x8000, std::min(0x7FFF, (lfsr_before[f] * 0x7FFF) >> 15)));
        ASSERT_EQ(cap, expected) << "frame " << f;
        nonzero += cap != 0;
    }
    EXPECT_GT(nonzero, 100);
}

// Voice 0 has no voice before it: its modulation bit changes nothing. Voices 1 and 2 modulated
// play otherwise, and a modulated voice whose modulator is silent steps at half its pitch.
TEST_F(SpuTest, PitchModulationScalesByThePreviousVoice) {
    auto run = [](uint16_t pmon) {
        spu_init();
        put_ram(0x1000, flat_block(5, 0x04));
        put_ram(0x1010, flat_block(-6, 0x03));
        spu_write(kSpuCnt, 0x8000);
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0x3FFF);
        spu_write(kPmonLo, pmon);
        for (int v = 0; v < 3; ++v)
            setup_voice(v, 0x1000, uint16_t(0x0C00 + 0x300 * v), 0x000F, 0);
        spu_write(kKonLo, 0x7);
        return render(500);
    };
    const std::vector<int16_t> plain = run(0);
    EXPECT_EQ(run(0x1), plain) << "voice 0 is never modulated";
    EXPECT_NE(run(0x6), plain);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.pmon, 0x6u);

    // A silent modulator (output 0) gives a factor of 1.0 minus nothing: the step is the pitch
    // times 0x8000 >> 15, the pitch itself.
    spu_init();
    spu_write(kSpuCnt, 0x8000);
    spu_write(kPmonLo, 1u << 9);
    setup_voice(9, 0x1000, 0x0800, 0x000F, 0);
    key_on(9);
    render(7);
    SpuVoiceState st;
    spu_get_voice_state(9, &st);
    EXPECT_EQ(st.sample_idx, 3);
    EXPECT_EQ(st.phase, 0x0800);
}

// CD frames: always consumed while the SPU is on, mixed with the CD volume only when SPUCNT bit 0
// is set, and always written raw into the CD capture areas.
TEST_F(SpuTest, CdInputMixesAndFillsTheCaptureAreas) {
    std::vector<int16_t> cd;
    for (int i = 0; i < 1000; ++i) {
        cd.push_back(int16_t(i * 30 - 15000));
        cd.push_back(int16_t(9000 - i * 17));
    }
    spu_cd_audio_push(cd.data(), 1000);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x2000);
    spu_write(kCdVolL, 0x7FFF);
    spu_write(kCdVolR, 0x4000);
    // Off: nothing consumed, silence, the capture position stays.
    std::vector<int16_t> out = render(100);
    SpuCdAudioCounters k;
    spu_cd_audio_counters(&k);
    EXPECT_EQ(k.frame_count, 1000u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 200);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 0u);
    // On without CD enable: consumed but not heard.
    spu_write(kSpuCnt, 0x8000);
    out = render(100);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 200);
    spu_cd_audio_counters(&k);
    EXPECT_EQ(k.frame_count, 900u);
    EXPECT_EQ(k.underflow_frames, 0u);
    spu_write(kSpuCnt, 0x8001);
    out = render(900);
    for (int i = 0; i < 900; ++i) {
        const int j = 100 + i;
        const int dry_l = (0x7FFF * cd[2 * j]) >> 15, dry_r = (0x4000 * cd[2 * j + 1]) >> 15;
        ASSERT_EQ(out[2 * i], int16_t((0x7FFE * dry_l) >> 15)) << i;
        ASSERT_EQ(out[2 * i + 1], int16_t((0x4000 * dry_r) >> 15)) << i;
    }
    // The last 512 frames' raw values are in the CD capture areas (1,000 frames written in all).
    for (int j = 1000 - 512; j < 1000; ++j) {
        int16_t l, r;
        const uint32_t pos = uint32_t(2 * (j % 512));
        std::memcpy(&l, spu_get_ram() + pos, 2);
        std::memcpy(&r, spu_get_ram() + 0x400 + pos, 2);
        ASSERT_EQ(l, cd[2 * j]) << j;
        ASSERT_EQ(r, cd[2 * j + 1]) << j;
    }
    out = render(10);
    spu_cd_audio_counters(&k);
    EXPECT_EQ(k.underflow_frames, 10u);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.render_frames, 100u + 100 + 900 + 10);
    EXPECT_EQ(d.cd_underflow_frames, 10u);
}

TEST_F(SpuTest, DisabledSpuRendersSilenceAndAdvancesNothing) {
    put_ram(0x1000, flat_block(7, 0));
    setup_voice(0, 0x1000, 0x1000, 0x000F, 0);
    spu_write(kMainVolL, 0x3FFF);
    key_on(0);
    spu_write(kSpuCnt, 0x0000);
    const std::vector<int16_t> out = render(300);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 600);
    SpuVoiceState st;
    spu_get_voice_state(0, &st);
    EXPECT_EQ(st.sample_idx, 28);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 0u);
    EXPECT_EQ(g.noise_lfsr, 0u);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.render_frames, 300u);
    EXPECT_EQ(audio_trace_tap_total(3), 0u) << "no voice mix while disabled";
    EXPECT_EQ(audio_trace_tap_total(0), 300u);
}

TEST_F(SpuTest, LongCallsRenderEveryFrameAndPadTheVoiceTap) {
    put_ram(0x1000, flat_block(7, 0x04));
    put_ram(0x1010, flat_block(7, 0x03));
    spu_write(kSpuCnt, 0x8000);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    setup_voice(0, 0x1000, 0x1000, 0x000F, 0);
    key_on(0);
    const std::vector<int16_t> out = render(3000);
    EXPECT_NE(out[2 * 2999], 0);
    EXPECT_EQ(audio_trace_tap_total(3), 3000u);
    EXPECT_EQ(audio_trace_tap_total(0), 3000u);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_LE(s.nonzero[3], 2048u) << "the padding is silent";
    EXPECT_GT(s.nonzero[3], 2040u);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_GT(d.nonzero_frames, 2990u);
    EXPECT_GT(d.peak, 0);
    EXPECT_EQ(d.peak, d.last_peak);
}

// The capture area of voice 3 is written every frame, so an IRQ address inside it is hit
// within 512 frames of enabling.
TEST_F(SpuTest, IrqAddressInTheCaptureAreaIsHitByTheMixer) {
    spu_write(kIrqAddr, (0xC00 + 0x2F0) / 8);
    spu_write(kTransferAddr, 0x4000);
    spu_write(kSpuCnt, 0x8040);
    ASSERT_FALSE(irq_line());
    int frame = 0;
    while (!irq_line() && frame < 600) {
        render(1);
        frame++;
    }
    EXPECT_LE(frame, 512);
    EXPECT_EQ(frame, 0x2F0 / 2 + 1);
    EXPECT_EQ(events().back().addr, 0xC00u + 0x2F0);
}

} // namespace

// The mixer takes a call voice by voice when nothing a voice reads changes within it, else frame
// by frame; the IRQ address watch forces the second (its accesses must keep their order). With the
// watch on an address nothing reaches, both must give the same output, voice states, sound RAM
// and block-end events, through pitch modulation, noise, echo, sweeps, loop ends and a key-off.
TEST_F(SpuTest, VoiceByVoiceMixMatchesTheFrameByFrameMix) {
    using namespace spu_test;
    struct Run {
        std::vector<int16_t> out;
        std::vector<uint8_t> state, ram;
        std::vector<SpuEvent> events;
    };
    auto run = [&](bool watch) {
        SetUp();
        spu_event_reset();
        for (int k = 0; k < 64; ++k) {
            std::vector<uint8_t> b(16);
            b[0] = uint8_t(0x10 * (k % 5) + 4 + k % 7);
            b[1] = k == 0 ? 0x04 : k == 63 ? 0x03 : k == 40 ? 0x01 : 0x00;
            for (int i = 2; i < 16; ++i)
                b[i] = uint8_t(i * 29 + k * 13);
            put_ram(0x1000 + 16 * uint32_t(k), b);
        }
        program_reverb(0xE000, [](uint32_t k) { return uint16_t(0x0400 + 0x35 * k); });
        spu_write(kPmonLo, 0xAAAA);
        spu_write(kNonLo, 0x0810);
        spu_write(kEonLo, 0x0F0F);
        spu_write(kIrqAddr, 0x40000 / 8);
        for (int v = 0; v < SPU_VOICES; ++v)
            setup_voice(v, 0x1000 + (v % 3 == 2 ? 16 * 30 : 0), uint16_t(0x0600 + 0x1C3 * v),
                        v % 2 ? 0x80FF : 0x7A35, uint16_t(0x1FC0 | v), v % 4 == 0 ? 0xC00A : 0x3000,
                        v % 3 == 0 ? 0xB003 : 0x2800);
        spu_write(kSpuCnt, watch ? 0xC0C0 : 0xC080);
        spu_write(kKonLo, 0xFFFF);
        spu_write(kKonHi, 0x00FF);
        Run r;
        const int sizes[] = {1, 7, 300, 2048, 3000, 512};
        for (int pass = 0; pass < 6; ++pass) {
            for (int n : sizes) {
                const std::vector<int16_t> part = render(n);
                r.out.insert(r.out.end(), part.begin(), part.end());
            }
            if (pass == 2) spu_write(kKoffLo, 0x0F0F);
        }
        spu_write(kSpuCnt, 0xC080); // the watch's bit aside, the registers are the same
        r.state.resize(size_t(spu_snapshot_bytes()));
        spu_snapshot_write(r.state.data());
        r.ram.assign(spu_get_ram(), spu_get_ram() + spu_get_ram_bytes());
        r.events.resize(4096);
        r.events.resize(spu_event_get(r.events.data(), 4096));
        EXPECT_FALSE(irq_line());
        return r;
    };
    const Run by_voice = run(false), by_frame = run(true);
    ASSERT_EQ(by_voice.out.size(), by_frame.out.size());
    EXPECT_TRUE(by_voice.out == by_frame.out);
    EXPECT_TRUE(by_voice.state == by_frame.state);
    EXPECT_TRUE(by_voice.ram == by_frame.ram);
    ASSERT_EQ(by_voice.events.size(), by_frame.events.size());
    ASSERT_GT(by_voice.events.size(), 24u);
    for (size_t k = 0; k < by_voice.events.size(); ++k) {
        const SpuEvent &a = by_voice.events[k], &b = by_frame.events[k];
        ASSERT_TRUE(a.seq == b.seq && a.frame == b.frame && a.kind == b.kind && a.v == b.v &&
                    a.pitch == b.pitch && a.addr == b.addr && a.adsr == b.adsr && a.vol == b.vol)
            << k;
    }
    int16_t peak = 0;
    for (int16_t s : by_voice.out)
        peak = std::max<int16_t>(peak, s);
    EXPECT_GT(peak, 1000) << "the voices sounded";
}

// A voice whose phase carries many samples (a foreign state) goes to a block's end at every
// frame, so that in one call it reaches far more blocks than four samples a frame would: here,
// through a loop at its 400th block, the capture area that voice 1's output fills in the same
// call. Mixing voice by voice would read the area before the call writes it.
TEST_F(SpuTest, AVoiceFetchingABlockEveryFrameSeesTheCaptureAreaWrittenInTheCall) {
    using namespace spu_test;
    auto run = [&](bool watch) {
        SetUp();
        put_ram(0x1000, flat_block(3, 0x07)); // voice 1: one block looped
        for (uint32_t k = 0; k < 400; ++k)
            put_ram(0x2000 + 16 * k, flat_block(int(k % 7), k == 399 ? 0x03 : 0x00));
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0x3FFF);
        spu_write(kIrqAddr, 0x40000 / 8);
        setup_voice(1, 0x1000, 0x1000, 0x00FF, 0x1FC0);
        setup_voice(5, 0x2000, 0x1000, 0x00FF, 0x1FC0);
        spu_write(voice_addr(5, 0xE), 0x0800 / 8); // the loop goes to voice 1's capture area
        spu_write(kSpuCnt, watch ? 0xC040 : 0xC000);
        spu_write(kKonLo, (1u << 1) | (1u << 5));
        std::vector<int16_t> out = render(1);
        Corvane::Spu::voices[5].phase = 0xFFFF0000u;
        const std::vector<int16_t> call = render(2048);
        out.insert(out.end(), call.begin(), call.end());
        EXPECT_FALSE(irq_line());
        return out;
    };
    const std::vector<int16_t> by_voice = run(false), by_frame = run(true);
    EXPECT_TRUE(by_voice == by_frame);
}
