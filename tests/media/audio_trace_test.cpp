// The audio trace: tap counts, the event log and its counters, and WAV dumps checked with
// Python's wave module.
#include "media/audio_trace.h"

#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class AudioTraceTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        audio_trace_init();
        for (uint32_t t = 0; t < 4; ++t)
            audio_trace_set_tap_rate(t, 44100);
        audio_trace_set_dump_dir((dir() / "diagnostics").c_str());
    }
    void TearDown() override {
        audio_trace_set_dump_dir(nullptr);
        audio_trace_init();
        TempDirTest::TearDown();
    }
    // Frame n of a run: left n, right a value that tells it apart.
    static std::vector<int16_t> frames(uint64_t first, int count) {
        std::vector<int16_t> f;
        for (int i = 0; i < count; ++i) {
            const uint64_t n = first + uint64_t(i);
            f.push_back(int16_t(n & 0x7FFF));
            f.push_back(int16_t((n * 3) & 0x7FFF));
        }
        return f;
    }
    // What Python's wave module reads: "rate channels width frames first_left last_left".
    std::string python_wave(const std::string& name) {
        const std::string out = (dir() / "wave.txt").string();
        const std::string cmd =
            CORVANE_PYTHON
            " -c \"import wave, struct, sys\n"
            "w = wave.open(sys.argv[1], 'rb')\n"
            "n = w.getnframes(); d = w.readframes(n)\n"
            "first = struct.unpack_from('<h', d, 0)[0] if n else 0\n"
            "last = struct.unpack_from('<h', d, 4 * (n - 1))[0] if n else 0\n"
            "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), n, first, last)\" '" +
            (dir() / "diagnostics" / name).string() + "' > '" + out + "'";
        if (std::system(cmd.c_str()) != 0) return "python failed";
        std::string text = read_file_bytes(out);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

TEST_F(AudioTraceTest, TapsCountNonSilentAudibleAndPeak) {
    const int16_t f[] = {-32768, 0, 256, -256, 0, 0, 257, 3};
    audio_trace_pcm(1, f, 4);
    audio_trace_pcm(7, f, 4);
    audio_trace_pcm(1, nullptr, 4);
    audio_trace_pcm(1, f, 0);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.frames[1], 4u);
    EXPECT_EQ(s.nonzero[1], 3u);
    EXPECT_EQ(s.audible[1], 2u) << "(-32768, 0) and (257, 3); (256, -256) is not audible";
    EXPECT_EQ(s.peak[1], 32768);
    EXPECT_EQ(s.queue_lowater, 0u) << "nothing recorded reads 0";
    EXPECT_EQ(audio_trace_tap_total(9), 0u);
    EXPECT_EQ(audio_trace_tap_rate(7), 44100);
    audio_trace_set_tap_rate(1, 0);
    EXPECT_EQ(audio_trace_tap_rate(1), 44100);
}

// Calls of every length up to 13 frames (groups of four and the frames after them), of samples
// at and around the limits, 0 and the audible threshold, against the per-frame rule: the larger
// absolute sample as an unsigned 16-bit number, counted above 0 and above 256.
TEST_F(AudioTraceTest, CountsOfEveryCallLengthFollowTheFrameRule) {
    const int16_t edges[] = {-32768, -32767, -257, -256, -1, 0, 1, 255, 256, 257, 32767};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    std::vector<int16_t> all;
    uint64_t nonzero = 0, audible = 0;
    int32_t peak = 0;
    for (int length = 1; length <= 13; ++length)
        for (int repeat = 0; repeat < 40; ++repeat) {
            std::vector<int16_t> f;
            for (int i = 0; i < 2 * length; ++i) {
                const uint32_t r = next();
                f.push_back(r % 3 == 0   ? edges[(r >> 2) % 11]
                            : r % 3 == 1 ? int16_t((r >> 2) % 600) - 300
                                         : int16_t(r >> 4));
            }
            // One in four calls silent, so that lanes see runs of zero levels too.
            if (repeat % 4 == 0) std::fill(f.begin(), f.end(), int16_t(0));
            for (int i = 0; i < length; ++i) {
                const int32_t l = f[2 * size_t(i)], r = f[2 * size_t(i) + 1];
                const int32_t m = std::max(l < 0 ? -l : l, r < 0 ? -r : r);
                nonzero += m > 0;
                audible += m > 256;
                peak = std::max(peak, m);
            }
            audio_trace_pcm(0, f.data(), length);
            all.insert(all.end(), f.begin(), f.end());
        }
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.frames[0], all.size() / 2);
    EXPECT_EQ(s.nonzero[0], nonzero);
    EXPECT_EQ(s.audible[0], audible);
    EXPECT_EQ(s.peak[0], peak);
    ASSERT_EQ(peak, 32768) << "the cases reach the negative limit";
}

TEST_F(AudioTraceTest, EventsAndTheirCounters) {
    audio_trace_note_frame(77);
    audio_trace_event(2, 1, 300);
    audio_trace_event(2, 2, 100);
    audio_trace_event(4, 3, 0);
    audio_trace_event(5, 0, 0);
    audio_trace_event(42, 5, 6);
    AudioTraceEvent ev[10];
    ASSERT_EQ(audio_trace_events_get(ev, 10), 5u);
    EXPECT_EQ(ev[0].seq, 0u);
    EXPECT_EQ(ev[0].frame, 77);
    EXPECT_EQ(ev[4].kind, 42);
    EXPECT_EQ(audio_trace_events_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].seq, 3u) << "the most recent, oldest first";
    EXPECT_EQ(audio_trace_events_get(nullptr, 2), 0u);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 2u);
    EXPECT_EQ(s.queue_hiwater, 300u);
    EXPECT_EQ(s.queue_lowater, 100u);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.mute_events, 1u);
    EXPECT_EQ(s.events_total, 5u);
    EXPECT_STREQ(audio_trace_event_name(9), "XA_ZERO");
    EXPECT_STREQ(audio_trace_event_name(11), "?");
}

TEST_F(AudioTraceTest, WavDumpOpensInPythonsWaveModule) {
    audio_trace_set_tap_rate(2, 48000);
    const auto f = frames(0, 10000);
    audio_trace_pcm(2, f.data(), 10000);
    struct Case {
        const char* name;
        int64_t start;
        uint64_t count;
        int64_t written;
        const char* wave;
    } cases[] = {
        {"all.wav", -1, 0, 10000, "48000 2 2 10000 0 9999"},
        {"part.wav", 100, 50, 50, "48000 2 2 50 100 149"},
        {"tail.wav", 9990, 0, 10, "48000 2 2 10 9990 9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_trace_dump_wav(2, c.name, c.start, c.count), c.written);
        EXPECT_EQ(python_wave(c.name), c.wave);
        EXPECT_FALSE(
            std::filesystem::exists(dir() / "diagnostics" / (std::string(c.name) + ".tmp")));
    }
    EXPECT_EQ(audio_trace_dump_wav(2, "late.wav", 10000, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, "empty.wav", 0, 0), -1) << "an empty tap";
    EXPECT_FALSE(std::filesystem::exists(dir() / "diagnostics" / "empty.wav"));
}

// Only a plain file name inside the diagnostics folder: the name comes from a debug client.
TEST_F(AudioTraceTest, WavDumpRefusesNamesThatLeaveTheFolder) {
    const auto f = frames(0, 10);
    audio_trace_pcm(0, f.data(), 10);
    for (const char* name :
         {"", ".", "..", "../up.wav", "/tmp/abs.wav", "sub/x.wav", "..\\win.wav", "c:x.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(audio_trace_dump_wav(0, name, 0, 0), -1);
    }
    EXPECT_EQ(audio_trace_dump_wav(0, nullptr, 0, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(dir() / "up.wav"));
    EXPECT_EQ(audio_trace_dump_wav(0, "..ok.wav", 0, 0), 10) << "dots inside a name are fine";
}

// The ring keeps the last 4,194,304 frames: a dump from 0 begins at the oldest one kept.
TEST_F(AudioTraceTest, WavDumpOfAWrappedRing) {
    constexpr int kChunk = 100000;
    for (uint64_t n = 0; n < 5000000; n += kChunk) {
        const auto f = frames(n, kChunk);
        audio_trace_pcm(3, f.data(), kChunk);
    }
    EXPECT_EQ(audio_trace_dump_wav(3, "wrapped.wav", 0, 0), 4194304);
    // Frame 805,696 is the oldest kept: its left sample is 805,696 mod 32,768 = 19,264.
    EXPECT_EQ(python_wave("wrapped.wav"), "44100 2 2 4194304 19264 19263");
    EXPECT_EQ(audio_trace_dump_wav(3, "none.wav", 5000000, 0), -1);
}

} // namespace
