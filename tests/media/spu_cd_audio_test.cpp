// The SPU's CD-audio ring: what a push keeps and drops, what the mixer's side takes, and what
// each side counts.
#include "media/audio_trace.h"
#include "media/spu_cd_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the CD-audio ring from both ends: numbered stereo frames go in through a push, come out
// one at a time through a pop given a control word, and the counters are compared after each step.
// The ring and its counters are global, so the fixture resets them before and after each test;
// otherwise leftover frames would shift the expected numbers.
class SpuCdAudioTest : public testing::Test {
  protected:
    void SetUp() override {
        spu_cd_audio_reset();
        audio_trace_init();
    }
    void TearDown() override { spu_cd_audio_reset(); }
    // Frames numbered from `first`: left = n, right = -n (mod 2^15).
    static std::vector<int16_t> frames(int count, int first = 0) {
        std::vector<int16_t> f;
        for (int i = 0; i < count; ++i) {
            f.push_back(int16_t((first + i) & 0x7FFF));
            f.push_back(int16_t(-((first + i) & 0x7FFF)));
        }
        return f;
    }
    static SpuCdAudioCounters counters() {
        SpuCdAudioCounters k;
        spu_cd_audio_counters(&k);
        return k;
    }
};

TEST_F(SpuCdAudioTest, PushesAreDrainedInOrderWhileTheSpuIsOn) {
    const auto f = frames(1000);
    spu_cd_audio_push(f.data(), 1000);
    EXPECT_EQ(counters().frame_count, 1000u);
    // Positions and counts are in stereo frames: the 2000 values pushed here advance the write
    // position by 1000.
    EXPECT_EQ(counters().write_pos, 1000u);
    int16_t out[2];
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(spu_cd_audio_pop(0x8000, out), 1) << "drained with CD audio off (bit 0)";
        ASSERT_EQ(out[0], f[2 * i]);
        ASSERT_EQ(out[1], f[2 * i + 1]);
    }
    EXPECT_EQ(spu_cd_audio_pop(0x8000, out), 0);
    EXPECT_EQ(counters().underflow_frames, 0u) << "CD audio off: no underflow";
    // The ring is still empty, but bit 0 is now set, so the same failed pop counts as an underflow
    // and gives silence.
    EXPECT_EQ(spu_cd_audio_pop(0x8001, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(counters().underflow_frames, 1u);
    EXPECT_EQ(audio_trace_tap_total(1), 1000u) << "pushed frames pass the CD input tap";
}

struct OverflowCase {
    const char* name;
    int before, push;
    uint64_t overflow;
    int first_kept; // number of the oldest frame left
};

TEST_F(SpuCdAudioTest, FullRingDropsTheOldestFrames) {
    const OverflowCase cases[] = {
        {"one huge push", 0, 400000, 47200, 47200},
        {"ten into nearly full", 352795, 10, 5, 5},
        {"fits", 1000, 2000, 0, 0},
    };
    for (const OverflowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each case must empty the ring and zero the
        // overflow count itself.
        spu_cd_audio_reset();
        const auto a = frames(c.before);
        spu_cd_audio_push(a.data(), c.before);
        const auto b = frames(c.push, c.before);
        spu_cd_audio_push(b.data(), c.push);
        const SpuCdAudioCounters k = counters();
        EXPECT_EQ(k.overflow_frames, c.overflow);
        EXPECT_EQ(k.frame_count, uint32_t(std::min(c.before + c.push, 352800)));
        int16_t out[2];
        ASSERT_EQ(spu_cd_audio_pop(0x8000, out), 1);
        // Frame numbers wrap in the samples: 47200 is read back as 47200 - 32768 = 14432.
        EXPECT_EQ(out[0], int16_t(c.first_kept & 0x7FFF));
    }
}

TEST_F(SpuCdAudioTest, NothingIsTakenWhileTheSpuIsOffAndNoUnderflowBeforeThePush) {
    int16_t out[2] = {5, 5};
    EXPECT_EQ(spu_cd_audio_pop(0x8001, out), 0);
    EXPECT_EQ(counters().underflow_frames, 0u) << "nothing was ever pushed";
    const auto f = frames(10);
    spu_cd_audio_push(f.data(), 10);
    // Bit 15 is clear here, so the pop fails even with ten frames waiting, and all ten stay
    // queued.
    EXPECT_EQ(spu_cd_audio_pop(0x0001, out), 0);
    EXPECT_EQ(counters().frame_count, 10u);
    // A null pointer or a zero count leaves the pushed total at 10.
    spu_cd_audio_push(nullptr, 10);
    spu_cd_audio_push(f.data(), 0);
    EXPECT_EQ(counters().push_frames, 10u);
}

} // namespace
