// CD audio reaching the SPU's CD input: XA-ADPCM sectors made by an independent encoder in
// Python (xa_adpcm.py) must give exactly the frames of its reference decoder, CD-DA tracks made
// here must arrive sample for sample, and a minute of interleaved XA at double speed must neither
// fill nor drain the ring.
#include "cdrom_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<int16_t>; // interleaved left, right

class CdromAudioTest : public CdromTest {
  protected:
    // Everything waiting in the CD input, as the mixer would take it.
    Frames drain() {
        Frames out;
        int16_t f[2];
        while (spu_cd_audio_pop(0x8001, f)) {
            out.push_back(f[0]);
            out.push_back(f[1]);
        }
        return out;
    }
    static Frames read_pcm(const std::filesystem::path& path) {
        const std::string b = read_file_bytes(path);
        Frames out(b.size() / 2);
        std::memcpy(out.data(), b.data(), out.size() * 2);
        return out;
    }
    // The encoder's files for kind, in this case's folder. It is a pure function of kind and
    // takes seconds of Python: it runs once per program and later cases get copies of its files.
    void make_xa(const char* kind) {
        static std::map<std::string, std::vector<std::pair<std::string, std::string>>> made;
        const auto kept = made.find(kind);
        if (kept != made.end()) {
            for (const auto& [name, bytes] : kept->second)
                write_file(name, bytes);
            return;
        }
        const std::filesystem::path out = dir() / (std::string("xa-") + kind);
        std::filesystem::create_directories(out);
        const std::string cmd = CORVANE_PYTHON " '" CORVANE_SOURCE_DIR
                                               "/tests/media/xa_adpcm.py' " +
                                std::string(kind) + " '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& e : std::filesystem::directory_iterator(out))
            files.emplace_back(e.path().filename().string(), read_file_bytes(e.path()));
        for (const auto& [name, bytes] : files)
            write_file(name, bytes);
        made.emplace(kind, std::move(files));
    }
};

// Track 1 data (30 sectors), track 2 audio (20 sectors), track 3 audio (10 sectors); sample i
// of an audio track file is a formula of (track, i) so every frame tells where it came from.
int16_t pcm_sample(int track, uint32_t i) {
    return int16_t(((i * 37 + uint32_t(track) * 1000) % 60000) - 30000 + (i & 1) * 7);
}

class CdromCddaTest : public CdromAudioTest {
  protected:
    void SetUp() override {
        CdromAudioTest::SetUp();
        write_file("t1.bin", disc_test::raw_sectors(30));
        for (int t = 2; t <= 3; ++t) {
            const uint32_t samples = (t == 2 ? 20u : 10u) * 588 * 2;
            std::string b(samples * 2, '\0');
            for (uint32_t i = 0; i < samples; ++i) {
                const int16_t v = pcm_sample(t, i);
                b[2 * i] = char(v & 0xFF);
                b[2 * i + 1] = char((v >> 8) & 0xFF);
            }
            write_file("t" + std::to_string(t) + ".bin", b);
        }
        write_file("disc.cue",
                   "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                   "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        mount((dir() / "disc.cue").c_str());
        ASSERT_TRUE(cdrom_has_disc());
    }
    static Frames track_pcm(int track, uint32_t sectors) {
        Frames f;
        for (uint32_t i = 0; i < sectors * 588 * 2; ++i)
            f.push_back(pcm_sample(track, i));
        return f;
    }
};

TEST_F(CdromCddaTest, TracksArriveSampleExactAndTheLastEndsWithDataEnd) {
    command(0x03, {0x02});
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), Bytes{0x82}) << "motor on and playing";
    ack();
    run(451584 * 30 + 1000);
    EXPECT_EQ(flag(), 4) << "data end after the last track";
    EXPECT_EQ(response(), Bytes{0x02});
    ack();
    Frames want = track_pcm(2, 20);
    const Frames t3 = track_pcm(3, 10);
    want.insert(want.end(), t3.begin(), t3.end());
    const Frames got = drain();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(cdrom::g_cd.cdda_sectors_played, 30u);
}

TEST_F(CdromCddaTest, AutoPauseEndsAtTheEndOfTheTrack) {
    simple(0x0E, {0x02});
    simple(0x03, {0x02});
    run(451584 * 20 + 1000);
    EXPECT_EQ(flag(), 4);
    ack();
    EXPECT_EQ(drain(), track_pcm(2, 20));
    EXPECT_FALSE(cdrom::g_cd.cdda_playing);
}

// CD audio is real time whatever the speed policy or the double-speed bit say.
TEST_F(CdromCddaTest, CdAudioKeepsSingleSpeedUnderEverySpeedSetting) {
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    simple(0x0E, {0x82}); // double speed, auto-pause
    const uint64_t t0 = clock();
    simple(0x03, {0x02});
    run(t0 + 20 * 451584 - clock() - 1);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 4) << "track 2 ends after 20 sectors of 451,584 cycles";
    ack();
}

TEST_F(CdromCddaTest, PlayFromTheSeekTargetAndVolumeMatrix) {
    // Left at half volume into the left; right kept.
    reg(0, 2);
    reg(2, 0x40);
    reg(3, 0x00);
    reg(0, 3);
    reg(1, 0x80);
    reg(2, 0x00);
    reg(3, 0x20);
    setloc(40); // ten sectors into track 2
    command(0x03);
    EXPECT_EQ(response(), Bytes{0x82});
    ack();
    run(451584 * 3 + 100);
    const Frames t2 = track_pcm(2, 13);
    Frames want;
    for (size_t i = 10 * 588 * 2; i < t2.size(); i += 2) {
        want.push_back(int16_t((0x40 * t2[i]) >> 7));
        want.push_back(t2[i + 1]);
    }
    EXPECT_EQ(drain(), want);
}

TEST_F(CdromCddaTest, ReportsGiveAbsoluteAndRelativeTimeWithThePeak) {
    simple(0x0E, {0x04});
    simple(0x03, {0x02}); // track 2 starts at LBA 30: absolute frame 180, f = 30
    auto peak = [](uint32_t sector) {
        const Frames f = track_pcm(2, sector + 1);
        int p = 0;
        for (size_t i = sector * 1176; i < f.size(); ++i)
            p = std::max(p, std::abs(int(f[i])));
        return std::min(p, 0x7FFF);
    };
    run(451584);
    ASSERT_EQ(flag(), 1);
    const int p0 = peak(0);
    EXPECT_EQ(response(),
              (Bytes{0x82, 0x02, 0x01, 0x00, 0x80, 0x00, uint8_t(p0 & 0xFF), uint8_t(p0 >> 8)}))
        << "odd tens: relative time 00:00:00 with bit 7 on the seconds";
    ack();
    run(451584 * 10);
    ASSERT_EQ(flag(), 1);
    const int p10 = peak(10);
    EXPECT_EQ(response(),
              (Bytes{0x82, 0x02, 0x01, 0x00, 0x02, 0x40, uint8_t(p10 & 0xFF), uint8_t(p10 >> 8)}))
        << "even tens: absolute 00:02 and the tens of frames";
    ack();
}

TEST_F(CdromCddaTest, PlayOfADataTrackIsAnError) {
    command(0x03, {0x01});
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (Bytes{0x03, 0x10}));
    ack();
    command(0x03, {0x09});
    EXPECT_EQ(flag(), 5) << "beyond the track count";
}

struct XaCase {
    int index;
    int32_t first_lba;
    int coding;
    size_t frames;
};

TEST_F(CdromAudioTest, XaSectorsDecodeToTheReferenceDecodersFrames) {
    make_xa("cases");
    std::ifstream list(dir() / "cases.txt");
    std::vector<XaCase> cases;
    for (XaCase c; list >> c.index >> c.first_lba >> c.coding >> c.frames;)
        cases.push_back(c);
    ASSERT_EQ(cases.size(), 8u);
    for (const XaCase& c : cases) {
        SCOPED_TRACE("coding " + std::to_string(c.coding));
        mount((dir() / "xa.cue").c_str());
        simple(0x0D, {0x01, uint8_t(c.index)});
        simple(0x0E, {0x48}); // XA-ADPCM with the filter, single speed
        setloc(c.first_lba);
        command(0x06);
        ack();
        run(903168 + 451584 + 1000); // both audio sectors, not the data after them
        EXPECT_EQ(cdrom_xa_stream_active(), 1);
        EXPECT_EQ(cdrom_load_in_progress(), 0) << "streaming audio is not a load";
        EXPECT_EQ(flag(), 0) << "audio sectors are not handed to the guest";
        const Frames got = drain(); // before Pause, which empties the CD input
        command(0x09);
        ack();
        const Frames want = read_pcm(dir() / ("case" + std::to_string(c.index) + ".pcm"));
        ASSERT_EQ(want.size(), c.frames * 2);
        ASSERT_EQ(got.size(), want.size());
        size_t first_diff = 0;
        while (first_diff < got.size() && got[first_diff] == want[first_diff])
            ++first_diff;
        EXPECT_EQ(first_diff, got.size()) << "first differing sample";
    }
}

TEST_F(CdromAudioTest, FilterAndMuteDecideWhatIsPlayedOrDelivered) {
    make_xa("cases");
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t channel;
        bool mute;
        bool played, delivered;
    } cases[] = {
        {"filter on another channel", 0x48, 5, false, false, false},
        {"muted without the filter", 0x40, 0, true, false, true},
        {"muted with the filter", 0x48, 0, true, false, false},
        {"XA-ADPCM off", 0x00, 0, false, false, true},
        {"played", 0x40, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mount((dir() / "xa.cue").c_str());
        spu_cd_audio_reset();
        simple(0x0D, {0x01, c.channel});
        simple(0x0E, {c.mode});
        simple(c.mute ? 0x0B : 0x0C);
        setloc(24); // case 0: file 1, channel 0
        command(0x06);
        ack();
        run(903168 + 1000);
        EXPECT_EQ(flag() == 1, c.delivered);
        SpuCdAudioCounters k;
        spu_cd_audio_counters(&k);
        EXPECT_EQ(k.push_frames != 0, c.played);
        ack();
        command(0x09);
        ack();
    }
}

// 1 sector in 8 of 37.8 kHz stereo at double speed is 18.75 sectors of 2,352 frames a second:
// exactly the 44,100 frames the mixer takes. Over a minute of guest time, taking one frame per
// 768 cycles, the ring never runs dry after the first sector and never holds more than one.
TEST_F(CdromAudioTest, InterleavedXaAtDoubleSpeedKeepsTheRingLevelOverAMinute) {
    make_xa("steady");
    mount((dir() / "steady.cue").c_str());
    simple(0x0D, {0x01, 0x00});
    simple(0x0E, {0xC8});
    setloc(0);
    command(0x06);
    ack();
    constexpr uint64_t kMinute = 60ull * 33868800;
    constexpr uint32_t kFrameCycles = 768;
    uint32_t low = ~0u, high = 0;
    int16_t f[2];
    uint64_t popped = 0;
    for (uint64_t t = 0; t < kMinute; t += kFrameCycles) {
        run(kFrameCycles);
        popped += uint64_t(spu_cd_audio_pop(0x8001, f));
        SpuCdAudioCounters k;
        spu_cd_audio_counters(&k);
        if (k.push_frames > 2352 * 2) {
            low = std::min(low, k.frame_count);
            high = std::max(high, k.frame_count);
        }
    }
    SpuCdAudioCounters k;
    spu_cd_audio_counters(&k);
    EXPECT_EQ(k.underflow_frames, 0u);
    EXPECT_EQ(k.overflow_frames, 0u);
    EXPECT_EQ(k.push_frames, popped + k.frame_count);
    EXPECT_GE(k.push_frames, 2352u * 1124) << "a minute of sectors arrived";
    EXPECT_EQ(low, 0u);
    EXPECT_LE(high, 2352u);
    EXPECT_EQ(flag(), 0) << "no sector of the stream reached the guest";
}

} // namespace
