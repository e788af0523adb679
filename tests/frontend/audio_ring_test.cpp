#include "frontend/audio_ring.h"
#include "tests/frontend/sine_measure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The parameters the host's audio output uses.
RabConfig host_config(double out_rate = 48000.0) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = out_rate;
    return c;
}

class AudioRing : public TempDirTest {
  protected:
    void TearDown() override {
        rab_free(&ring);
        TempDirTest::TearDown();
    }
    void init(const RabConfig& c) { ASSERT_EQ(rab_init(&ring, &c), RAB_OK); }
    void push_constant(int16_t value, int frames) {
        std::vector<int16_t> buf(static_cast<size_t>(frames) * ring.config.channel_count, value);
        rab_push(&ring, buf.data(), frames);
    }
    std::vector<int16_t> pull(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * ring.config.channel_count, 0x7777);
        rab_pull(&ring, out.data(), frames);
        return out;
    }
    RabStats stats() const {
        RabStats s;
        rab_get_stats(&ring, &s);
        return s;
    }
    RabState ring{};
};

TEST_F(AudioRing, RefusesBadConfigurationsAndLeavesTheStateUntouched) {
    struct Case {
        const char* what;
        std::function<void(RabConfig&)> change;
        int code;
    };
    const Case cases[] = {
        {"odd taps", [](RabConfig& c) { c.taps = 31; }, RAB_ERR_TAPS},
        {"taps below 4", [](RabConfig& c) { c.taps = 2; }, RAB_ERR_TAPS},
        {"phases below 16", [](RabConfig& c) { c.phases = 15; }, RAB_ERR_PHASES},
        {"no channel", [](RabConfig& c) { c.channel_count = 0; }, RAB_ERR_CHANNELS},
        {"three channels", [](RabConfig& c) { c.channel_count = 3; }, RAB_ERR_CHANNELS},
        {"zero input rate", [](RabConfig& c) { c.in_rate = 0; }, RAB_ERR_RATE},
        {"negative output rate", [](RabConfig& c) { c.out_rate = -48000; }, RAB_ERR_RATE},
        {"NaN rate", [](RabConfig& c) { c.out_rate = NAN; }, RAB_ERR_RATE},
    };
    for (const Case& k : cases) {
        RabConfig c = host_config();
        k.change(c);
        RabState s;
        std::memset(&s, 0x5A, sizeof s);
        RabState before;
        std::memcpy(&before, &s, sizeof s);
        EXPECT_EQ(rab_init(&s, &c), k.code) << k.what;
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << k.what;
    }
    RabConfig c = host_config();
    EXPECT_EQ(rab_init(nullptr, &c), RAB_ERR_NULL);
    EXPECT_EQ(rab_init(&ring, nullptr), RAB_ERR_NULL);

    // Mono and the smallest filter are fine.
    c.channel_count = 1;
    c.taps = 4;
    c.phases = 16;
    init(c);
    rab_free(&ring);
    EXPECT_EQ(ring.table, nullptr);
    EXPECT_EQ(ring.ring, nullptr);
    rab_free(nullptr);
}

TEST_F(AudioRing, HostValuesSizeTheRingAndPrimeAfter180Milliseconds) {
    init(host_config());
    EXPECT_EQ(ring.ring_frames, 12348 + 34);
    EXPECT_DOUBLE_EQ(ring.read_pos, 15.0);

    // One frame short of the target: silence, no movement, no underrun counted.
    push_constant(12000, 7952);
    for (int i = 0; i < 3; ++i) {
        const std::vector<int16_t> out = pull(256);
        for (int16_t v : out)
            ASSERT_EQ(v, 0);
    }
    EXPECT_DOUBLE_EQ(ring.read_pos, 15.0);
    EXPECT_EQ(ring.primed, 0);
    EXPECT_EQ(stats().underruns, 0u);
    EXPECT_EQ(stats().pulled_frames, 768u);

    push_constant(12000, 1);
    pull(16);
    EXPECT_EQ(ring.primed, 1);
    EXPECT_GT(ring.read_pos, 15.0);
    EXPECT_NEAR(stats().fill_ms, 180.0, 1e-9);
    EXPECT_EQ(stats().pushed_frames, 7953u);
}

TEST_F(AudioRing, AFullRingDropsTheOldestFrameForEachNewOne) {
    init(host_config());
    // The ring refuses no frame until the fill reaches its capacity less one filter length
    // (12,350 frames, still above 280 ms).
    const int fits = static_cast<int>(ring.ring_frames - 32) + 15;
    EXPECT_GT(ring.ring_frames - 32, 280 * 44100 / 1000);
    push_constant(100, fits);
    EXPECT_EQ(stats().overflows, 0u);
    push_constant(200, 250);
    EXPECT_EQ(stats().overflows, 250u);
    EXPECT_DOUBLE_EQ(ring.read_pos, 15.0 + 250.0);
    EXPECT_NEAR(rab_fill_ms(&ring), (ring.ring_frames - 32) * 1000.0 / 44100.0, 1e-9);
    // The newest frames are the ones held.
    const int64_t newest = static_cast<int64_t>((ring.write_pos - 1) % ring.ring_frames);
    EXPECT_FLOAT_EQ(ring.ring[newest * 2], 200.0f / 32768.0f);
}

TEST_F(AudioRing, AFullRingStillHoldsTheFilterWindowBehindTheReadPosition) {
    // The interpolator reads half a window of frames older than the read position; a ring
    // filled to its limit must not have overwritten them with the newest audio.
    init(host_config());
    push_constant(16000, 12000);
    pull(200);                                                // primed, the gain ramp done
    push_constant(16000, static_cast<int>(ring.ring_frames)); // full, dropping the oldest
    ASSERT_GT(stats().overflows, 0u);
    push_constant(-16000, 40); // the newest audio differs from what is being read
    const std::vector<int16_t> out = pull(1);
    EXPECT_NEAR(out[0], 16000, 2);
    EXPECT_NEAR(out[1], 16000, 2);
}

TEST_F(AudioRing, RunningDryHoldsTheLastFrameAndFadesItOutOver3Milliseconds) {
    init(host_config());
    push_constant(10000, 7953);
    // One pull far longer than the pushed audio: fade in, steady, fade out, silence.
    const int frames = 9000;
    const std::vector<int16_t> out = pull(frames);
    const double g = 1.0 / (48000.0 * 0.003); // 144 frames of ramp
    int first_dry = -1;
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        if (i < 144) {
            ASSERT_NEAR(out[2 * i], 10000.0 * std::min(1.0, (i + 1) * g), 1.0) << i;
        }
        if (first_dry < 0 && i > 144 && out[2 * i] < 9999) first_dry = i;
    }
    ASSERT_GT(first_dry, 8000);
    for (int k = 0; first_dry + k < frames; ++k) {
        ASSERT_NEAR(out[2 * (first_dry + k)], 10000.0 * std::max(0.0, 1.0 - (k + 1) * g), 1.0) << k;
    }
    EXPECT_EQ(stats().underruns, static_cast<uint64_t>(frames - first_dry));
    // Data returning fades back in.
    push_constant(10000, 100);
    const std::vector<int16_t> again = pull(4);
    EXPECT_GT(again[0], 0);
    EXPECT_LT(again[0], 300);
}

TEST_F(AudioRing, ConstantInputComesBackAtFullScaleAndClamps) {
    struct Case {
        int16_t in;
        int16_t out;
    };
    for (const Case& k : {Case{32767, 32767}, Case{-32768, -32768}, Case{1234, 1234}}) {
        rab_free(&ring);
        RabConfig c = host_config(22050.0); // downsampling: the narrower filter
        c.channel_count = 1;
        init(c);
        push_constant(k.in, 9000);
        pull(200);
        const std::vector<int16_t> out = pull(100);
        for (int16_t v : out)
            ASSERT_EQ(v, k.out) << k.in;
    }
}

TEST_F(AudioRing, TheControllerHasADeadbandAndBoundedSlowCorrections) {
    // Fill at the start of the pull against the target of 180 ms.
    struct Case {
        double fill_ms;
        bool zero_error;
    };
    for (const Case& k : {Case{180.0, true}, Case{180.9, true}, Case{179.1, true},
                          Case{181.1, false}, Case{178.9, false}}) {
        rab_free(&ring);
        init(host_config());
        push_constant(1, 15 + static_cast<int>(std::ceil(k.fill_ms * 44.1)));
        pull(1);
        EXPECT_EQ(ring.err_filtered == 0.0, k.zero_error) << k.fill_ms;
    }

    // A ring kept far too full: the correction rises at the slew limit to its ceiling.
    rab_free(&ring);
    init(host_config());
    push_constant(1, 12000);
    double prev = 0.0;
    double highest = 0.0;
    for (int i = 0; i < 200; ++i) {
        push_constant(1, 441);
        pull(480);
        const double a = stats().adjust;
        ASSERT_LE(std::fabs(a), 0.005 + 1e-15) << i;
        ASSERT_LE(std::fabs(a - prev), 0.0075 * 0.010 + 1e-12) << i;
        prev = a;
        highest = std::max(highest, a);
    }
    EXPECT_NEAR(highest, 0.005, 1e-15);
    EXPECT_NEAR(ring.step, 1.005 * 44100.0 / 48000.0, 1e-12);
}

TEST_F(AudioRing, AResampledSineKeepsItsPitchWithoutClicks) {
    struct Case {
        double in_rate;
        double out_rate;
    };
    for (const Case& k : {Case{44100.0, 48000.0}, Case{44100.0, 22050.0}}) {
        rab_free(&ring);
        init(host_config(k.out_rate));
        // Ten-millisecond blocks, pushed and pulled in step as the two threads would.
        const int in_block = static_cast<int>(k.in_rate / 100);
        const int out_block = static_cast<int>(k.out_rate / 100);
        std::vector<int16_t> captured;
        int64_t n = 0;
        for (int block = 0; block < 300; ++block) {
            std::vector<int16_t> in(static_cast<size_t>(in_block) * 2);
            for (int i = 0; i < in_block; ++i, ++n) {
                const double v = 16000.0 * std::sin(2.0 * M_PI * 1000.0 * n / k.in_rate);
                in[2 * i] = static_cast<int16_t>(std::lrint(v));
                in[2 * i + 1] = static_cast<int16_t>(std::lrint(-v));
            }
            rab_push(&ring, in.data(), in_block);
            const bool steady = ring.primed && ring.gain >= 1.0;
            const std::vector<int16_t> out = pull(out_block);
            if (steady) captured.insert(captured.end(), out.begin(), out.end());
        }
        EXPECT_EQ(stats().underruns, 0u);
        EXPECT_EQ(stats().overflows, 0u);
        ASSERT_GT(captured.size(), static_cast<size_t>(2 * k.out_rate)); // over a second

        const std::filesystem::path file = dir() / "sine.raw";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(captured.data()),
                   static_cast<std::streamsize>(captured.size() * sizeof(int16_t)));
        const SineMeasure m = measure_sine(file, k.out_rate);
        ASSERT_TRUE(m.ok) << m.report;
        const double freq = m.freq, amp = m.amp, jump = m.jump, resid = m.resid;
        const std::string& report = m.report;
        EXPECT_NEAR(freq, 1000.0, 5.0) << report;
        EXPECT_NEAR(amp, 16000.0, 16000.0 * 0.02) << report;
        // The largest step a 1 kHz sine of this amplitude takes, with a little room.
        EXPECT_LT(jump, 1.05 * 2.0 * 16000.0 * std::sin(M_PI * 1000.0 / k.out_rate)) << report;
        // A repeated, dropped or clicked sample breaks the sine recurrence by far more.
        EXPECT_LT(resid, 0.01 * 16000.0) << report;
    }
}

} // namespace
