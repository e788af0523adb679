// The float shadow mix and its verifier: the switch, the approval and withdrawal sequence on
// synthetic signals, gain calibration, silence, and the mix replacing the exact output through
// spu_render only while approved.
#include "tests/media/spu_fixture.h"

#include <cmath>
#include <memory>
#include <string>

using namespace spu_test;

namespace {

constexpr int kWindow = 65536; // frames per verifier window

// A tone whose loudness swells slowly, so that its envelope has a shape to correlate.
float tone(int i, bool inverse_swell) {
    const double swell = std::sin(2 * M_PI * i / 40000.0);
    const double amp = 0.3 + 0.2 * (inverse_swell ? -swell : swell);
    return float(amp * std::sin(2 * M_PI * i / 97.0));
}

enum class Shadow { Same, Louder, Unrelated, Silent };

// One window of frames; returns the verdict of its last frame.
int feed_window(ShadowVerifier* v, Shadow kind, int& t) {
    int verdict = 0;
    for (int i = 0; i < kWindow; ++i, ++t) {
        const float c = kind == Shadow::Silent ? 0.0001f * tone(t, false) : tone(t, false);
        float s = c;
        if (kind == Shadow::Louder) s = 1.3f * c;
        if (kind == Shadow::Unrelated) s = tone(t, true);
        verdict = shadow_verifier_judge(v, c, c, s, s);
        if (i < kWindow - 1) {
            EXPECT_EQ(verdict, 0) << "a verdict only at the window's end";
        }
    }
    return verdict;
}

TEST(SpuShadowVerifier, ApprovesWithdrawsAndDoublesTheRequirement) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    EXPECT_EQ(v->gain, 1.0f);
    EXPECT_EQ(v->required, 1u);
    int t = 0;
    struct Step {
        Shadow kind;
        int verdict;
        bool approved;
        uint32_t required;
        uint64_t degrades;
    } steps[] = {
        {Shadow::Silent, 0, false, 1, 0},    // quiet: no verdict
        {Shadow::Same, 1, true, 1, 0},       // one good window approves
        {Shadow::Unrelated, 2, true, 1, 0},  // fails 1
        {Shadow::Same, 1, true, 1, 0},       // fails back to 0
        {Shadow::Unrelated, 2, true, 1, 0},  // 1
        {Shadow::Unrelated, 2, true, 1, 0},  // 2
        {Shadow::Silent, 0, true, 1, 0},     // pauses change nothing
        {Shadow::Unrelated, 2, false, 2, 1}, // 3: withdrawn
        {Shadow::Same, 1, false, 2, 1},      // streak 1 of 2
        {Shadow::Unrelated, 2, false, 2, 1}, // streak broken
        {Shadow::Same, 1, false, 2, 1},      {Shadow::Same, 1, true, 2, 1},
    };
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(feed_window(v.get(), s.kind, t), s.verdict) << "window " << n;
        EXPECT_EQ(bool(v->approved), s.approved) << "window " << n;
        EXPECT_EQ(v->required, s.required) << "window " << n;
        EXPECT_EQ(v->degrades, s.degrades) << "window " << n;
        if (n == 7) {
            EXPECT_EQ(std::string(v->reason).rfind("shadow/canon correlation ", 0), 0u)
                << v->reason;
            EXPECT_LT(v->last_corr, 0.5f);
        }
        ++n;
    }
    EXPECT_FALSE(v->calibrated);
}

TEST(SpuShadowVerifier, RequirementCapsAtSixteenAfterRepeatedWithdrawals) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    // Three withdrawals leave a requirement of 8; the fifth and later stay at 16.
    const uint32_t expect[] = {2, 4, 8, 16, 16};
    for (uint32_t expected : expect) {
        v->approved = 1;
        v->fails = 0;
        int t = 0;
        for (int k = 0; k < 3; ++k)
            feed_window(v.get(), Shadow::Unrelated, t);
        EXPECT_FALSE(v->approved);
        EXPECT_EQ(v->required, expected);
    }
    EXPECT_EQ(v->degrades, 5u);
}

TEST(SpuShadowVerifier, ConsistentlyLouderShadowCalibratesItsGain) {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    int t = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(feed_window(v.get(), Shadow::Louder, t), 0) << "calibration gives no verdict";
        EXPECT_FALSE(v->approved);
    }
    EXPECT_TRUE(v->calibrated);
    EXPECT_NEAR(v->gain, 1 / 1.3, 0.02);
    EXPECT_NEAR(v->last_ratio, 1.3, 0.02);
    // Calibrated: judged normally from then on (1.3 is inside the accepted range).
    EXPECT_EQ(feed_window(v.get(), Shadow::Louder, t), 1);
    EXPECT_TRUE(v->approved);
}

class SpuShadowTest : public SpuTest {
  protected:
    // A looping voice with a swelling volume sweep, played loud and steady.
    static void program_voice() {
        std::vector<uint8_t> blocks;
        for (int k = 0; k < 16; ++k) {
            std::vector<uint8_t> b(16);
            b[0] = 0x18; // filter 1, shift 8: a smooth waveform
            b[1] = k == 0 ? 0x04 : k == 15 ? 0x03 : 0x00;
            for (int i = 2; i < 16; ++i)
                b[size_t(i)] = uint8_t((k < 8 ? 0x11 : 0xEE) + (i & 1));
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
        put_ram(0x1000, blocks);
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0x3FFF);
        setup_voice(0, 0x1000, 0x0400, 0x000F, 0x0000, 0x3000, 0x3000);
        spu_write(kSpuCnt, 0x8000);
        key_on(0);
    }
};

TEST_F(SpuShadowTest, SwitchOverridesTheSetting) {
    struct Case {
        const char* env; // null: unset
        int setting;
        int on;
    } cases[] = {
        {nullptr, 0, 0}, {nullptr, 1, 1}, {"yes", 0, 1}, {"On", 0, 1}, {"true", 0, 1}, {"1", 0, 1},
        {"2", 0, 1},     {"", 1, 1},      {"no", 1, 0},  {"0", 1, 0},  {"off", 1, 0},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.on) << (c.env ? c.env : "unset") << " " << c.setting;
        spu_init();
        SpuShadowInfo info;
        spu_shadow_get_info(&info);
        EXPECT_EQ(info.enabled, uint32_t(c.on));
        EXPECT_EQ(info.gain, 1.0f);
    }
}

TEST_F(SpuShadowTest, TapRecordsEveryActiveVoiceAtItsInterpolationPoint) {
    spu_shadow_set_enabled(1);
    spu_init();
    program_voice();
    std::vector<int16_t> out = render(3000);
    EXPECT_EQ(spu_shadow_tap_count(), 2048);
    const SpuShadowFrame* tap = spu_shadow_tap_buffer();
    EXPECT_EQ(tap[0].voice[0].valid, 1);
    EXPECT_EQ(tap[0].voice[1].valid, 0);
    EXPECT_EQ(tap[100].main_l, 0x7FFE >> 1);
    EXPECT_EQ(tap[100].voice[0].vol_l, 0x6000 >> 1);
    EXPECT_EQ(tap[100].enabled, 1u);
    EXPECT_FLOAT_EQ(tap[1].voice[0].frac, 0x400 / 4096.0f);
}

// Through spu_render: nothing replaced until a window approves; then the first 2,048 frames of
// each call are the shadow mix (close to the exact one), the rest stays exact; a CD track the
// shadow cannot hear makes the verifier withdraw with one message.
TEST_F(SpuShadowTest, ShadowReplacesTheOutputOnlyWhileApproved) {
    setenv("PSX_AUDIO_SHADOW", "yes", 1);
    spu_shadow_set_enabled(0);
    spu_init();
    program_voice();
    SpuShadowInfo info;
    for (int done = 0; done < kWindow; done += 2048)
        render(2048);
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.active, 1u) << "corr " << info.corr << " ratio " << info.ratio;
    EXPECT_GT(info.corr, 0.9f);
    EXPECT_NEAR(info.ratio, 1.0, 0.1);

    // Same state rendered with and without the shadow: the shadow frames differ from the exact
    // ones a little, the frames past 2,048 are the exact ones.
    std::vector<uint8_t> blob(3120);
    spu_snapshot_write(blob.data());
    const std::vector<int16_t> shadowed = render(3000);
    spu_snapshot_read(blob.data(), 3120);
    setenv("PSX_AUDIO_SHADOW", "0", 1);
    spu_shadow_set_enabled(0);
    const std::vector<int16_t> exact = render(3000);
    int differ = 0, far = 0;
    for (size_t i = 0; i < 2 * 2048; ++i) {
        differ += shadowed[i] != exact[i];
        far += std::abs(shadowed[i] - exact[i]) > 600;
    }
    EXPECT_GT(differ, 100);
    EXPECT_EQ(far, 0);
    EXPECT_TRUE(std::equal(shadowed.begin() + 2 * 2048, shadowed.end(), exact.begin() + 2 * 2048));

    // Loud CD music swelling against the voice: the exact mix no longer follows the shadow.
    setenv("PSX_AUDIO_SHADOW", "yes", 1);
    spu_shadow_set_enabled(0);
    spu_write(kCdVolL, 0x7FFF);
    spu_write(kCdVolR, 0x7FFF);
    spu_write(kSpuCnt, 0x8001);
    testing::internal::CaptureStderr();
    int t = 0;
    for (int w = 0; w < 4; ++w)
        for (int done = 0; done < kWindow; done += 2048) {
            std::vector<int16_t> cd(2 * 2048);
            for (size_t i = 0; i < 2048; ++i, ++t)
                cd[2 * i] = cd[2 * i + 1] = int16_t(30000 * tone(t, true));
            spu_cd_audio_push(cd.data(), 2048);
            render(2048);
        }
    const std::string err = testing::internal::GetCapturedStderr();
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.active, 0u);
    EXPECT_EQ(info.degrades, 1u);
    EXPECT_EQ(
        err.find("[spu_shadow] DEGRADED: reverting to canon SPU mix \xe2\x80\x94 shadow/canon"), 0u)
        << err;
    EXPECT_EQ(err.find("DEGRADED", 30), std::string::npos) << "printed once";
    EXPECT_EQ(std::string(info.reason).rfind("shadow/canon correlation", 0), 0u);
}

} // namespace
