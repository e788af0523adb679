// The presentation helpers: 60 FPS smoothing over frame sequences (30 and 60 pictures a second,
// scene cuts, size changes, its sampling), the movie cut-over's black frames and the black
// trailing margin of 24-bit frames, and the software presenter's logical size.
#include "frontend/frontend_state.h"
#include "frontend/present_helpers.h"
#include "gpu/gpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Frame = std::vector<uint32_t>;

// A picture: every pixel a colour from a seed, so two seeds differ at every pixel but only a
// little (no scene cut).
Frame picture(int seed, size_t n, uint32_t base = 0x00604020u) {
    Frame f(n);
    for (size_t i = 0; i < n; i++)
        f[i] = 0xFF000000u | (base + uint32_t((i * 7 + size_t(seed) * 13) % 32) * 0x010101u);
    return f;
}

// Half of each channel of a plus half of each channel of b, channel by channel.
uint32_t blend_of(uint32_t a, uint32_t b) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((((a >> shift) & 0xFF) / 2) + (((b >> shift) & 0xFF) / 2)) << shift;
    return out;
}

Frame blend_of(const Frame& a, const Frame& b) {
    Frame f(a.size());
    for (size_t i = 0; i < a.size(); i++)
        f[i] = blend_of(a[i], b[i]);
    return f;
}

class Smooth60 : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        smooth_60_reset();
        g_smooth_60fps = 1;
    }
    void TearDown() override {
        smooth_60_reset();
        frontend_state_reset();
    }
    // Runs a sequence of frames through the smoothing; returns what is shown.
    static std::vector<Frame> show(const std::vector<Frame>& frames, unsigned w, unsigned h) {
        std::vector<Frame> shown;
        for (Frame f : frames) {
            smooth_60_present(f.data(), w, h, true);
            shown.push_back(f);
        }
        return shown;
    }
};

TEST_F(Smooth60, ThirtyFpsPicturesAreBlendedOnTheFirstShowingOfEachNewOne) {
    const unsigned w = 64, h = 48;
    const Frame a = picture(1, w * h), b = picture(2, w * h), c = picture(3, w * h);
    const std::vector<Frame> shown = show({a, a, b, b, c, c}, w, h);
    EXPECT_EQ(shown[0], a);
    EXPECT_EQ(shown[1], a);
    EXPECT_EQ(shown[2], blend_of(b, a));
    EXPECT_EQ(shown[3], b);
    EXPECT_EQ(shown[4], blend_of(c, b));
    EXPECT_EQ(shown[5], c);
}

TEST_F(Smooth60, SixtyFpsGamesAndHardCutsAreNeverBlended) {
    const unsigned w = 64, h = 48;
    const Frame a = picture(1, w * h), b = picture(2, w * h), c = picture(3, w * h);
    EXPECT_EQ(show({a, b, c, a}, w, h), (std::vector<Frame>{a, b, c, a}));
    // A cut to a picture far from the last one (every channel ~200 away).
    smooth_60_reset();
    const Frame dark = picture(1, w * h, 0x00000000u), bright = picture(2, w * h, 0x00C8C8C8u);
    EXPECT_EQ(show({dark, dark, bright, bright}, w, h),
              (std::vector<Frame>{dark, dark, bright, bright}));
}

TEST_F(Smooth60, ASizeChangeOrSmoothingOffStartsAgain) {
    const Frame a = picture(1, 64 * 48), b = picture(2, 64 * 48), b2 = picture(2, 48 * 64 + 64);
    // The repeat of a, then a frame of another size: stored, not blended.
    std::vector<Frame> shown = show({a, a}, 64, 48);
    Frame other = b2;
    smooth_60_present(other.data(), 64, 49, true);
    EXPECT_EQ(other, b2);
    // Off for one frame (a 24-bit frame, say) forgets the stored picture.
    show({a, a}, 64, 48);
    Frame skipped = b;
    smooth_60_present(skipped.data(), 64, 48, false);
    EXPECT_EQ(skipped, b);
    EXPECT_FALSE(g_smooth_60_state.valid);
    shown = show({b}, 64, 48);
    EXPECT_EQ(shown[0], b);
    // The switch off: nothing is kept.
    g_smooth_60fps = 0;
    show({a, a, b}, 64, 48);
    EXPECT_FALSE(g_smooth_60_state.valid);
}

TEST_F(Smooth60, A320x240FrameIsSampledEveryEighteenthPixel) {
    const unsigned n = 320 * 240; // 76,800 / 4096 = 18
    Frame f = picture(5, n);
    const uint64_t h = smooth_60_sample_hash(f.data(), n);
    for (unsigned i : {1u, 17u, 19u, 76799u}) {
        Frame g = f;
        g[i] ^= 0x10u;
        EXPECT_EQ(smooth_60_sample_hash(g.data(), n), h) << i;
    }
    for (unsigned i : {0u, 18u, 36u, 76788u}) {
        Frame g = f;
        g[i] ^= 0x10u;
        EXPECT_NE(smooth_60_sample_hash(g.data(), n), h) << i;
    }
    // The pixel count is part of the hash: the same samples at another length differ.
    EXPECT_NE(smooth_60_sample_hash(f.data(), 4096), smooth_60_sample_hash(f.data(), 4095));
    // A frame that differs only between samples is still no repeat: the full comparison runs.
    Frame g = f;
    g[1] ^= 0x10u;
    show({f, f, g}, 320, 240);
    EXPECT_FALSE(g_smooth_60_state.repeat);
}

class Depth24 : public ::testing::Test {
  protected:
    void SetUp() override {
        depth24_cutover_reset();
        gpu_init();
    }
    void TearDown() override { depth24_cutover_reset(); }
};

TEST_F(Depth24, AMovieStartingAfterALongIdleShowsTwoBlackFramesFirst) {
    // Each step: 24-bit, the 3-frame and the 30-frame MDEC tests; then the frames still black.
    struct Step {
        bool d24, recent, long_active;
        int pending;
    };
    const std::vector<std::vector<Step>> runs = {
        // A 15-bit screen, then a movie whose decodes start: two black frames.
        {{false, false, false, 0}, {true, false, false, 0}, {true, true, true, 2}},
        // Idle long enough while 24-bit, then decodes: the rising edge after the gap.
        {{true, false, false, 0}, {true, true, true, 2}},
        // A movie running on: decodes resume while the long test still holds: no black-out.
        {{true, false, false, 0},
         {true, true, true, 2},
         {true, false, true, 2},
         {true, true, true, 2}},
        // Leaving 24-bit clears what was pending.
        {{true, false, false, 0}, {true, true, true, 2}, {false, false, false, 0}},
    };
    for (size_t r = 0; r < runs.size(); r++) {
        depth24_cutover_reset();
        for (size_t i = 0; i < runs[r].size(); i++) {
            const Step& s = runs[r][i];
            depth24_cutover_step(s.d24, s.recent, s.long_active);
            EXPECT_EQ(depth24_cutover_pending(), s.pending) << "run " << r << " step " << i;
        }
    }
}

TEST_F(Depth24, PendingCutOverFramesAreBlackThenTheTrailingMarginIs) {
    const unsigned w = 320, h = 4;
    depth24_cutover_step(false, false, false);
    depth24_cutover_step(true, true, false);
    ASSERT_EQ(depth24_cutover_pending(), 2);
    for (int frame = 0; frame < 3; frame++) {
        Frame f(w * h, 0xFF123456u);
        depth24_fix_trailing_margin(f.data(), w, h, 0);
        size_t black = 0;
        for (unsigned y = 0; y < h; y++)
            for (unsigned x = 0; x < w; x++)
                black += f[y * w + x] == 0xFF000000u;
        // Two whole black frames, then (no upload known) the last 8 columns of each row.
        EXPECT_EQ(black, frame < 2 ? size_t(w) * h : size_t(8) * h) << frame;
        if (frame == 2) {
            EXPECT_EQ(f[311], 0xFF123456u);
            EXPECT_EQ(f[312], 0xFF000000u);
        }
    }
    // Too narrow or empty frames are left alone.
    Frame narrow(7 * 2, 0xFF123456u);
    depth24_fix_trailing_margin(narrow.data(), 7, 2, 0);
    EXPECT_EQ(narrow, Frame(14, 0xFF123456u));
}

TEST(Depth24Margin, TheBlankedColumnsStartWhereTheMovieUploadEnded) {
    const struct {
        int limit;
        unsigned width, first;
    } cases[] = {
        {300, 320, 300}, {0, 320, 312},   {311, 320, 311}, {312, 320, 312},
        {313, 320, 312}, {400, 320, 312}, {-1, 320, 312},  {0, 8, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(depth24_first_blank_column(c.limit, c.width), c.first)
            << c.limit << " " << c.width;
}

TEST(SoftwarePresenter, LogicalSizeIs480LinesPerScaleAtTheDisplayAspect) {
    const struct {
        int scale, num, den, w, h;
    } cases[] = {
        {1, 4, 3, 640, 480},   {3, 4, 3, 1920, 1440}, {1, 16, 9, 853, 480},
        {2, 16, 9, 1706, 960}, {1, 0, 3, 640, 480},   {0, 4, 3, 640, 480},
    };
    for (const auto& c : cases) {
        const PresentSize s = sw_present_logical_size(c.scale, c.num, c.den);
        EXPECT_EQ(s.w, c.w) << c.scale << " " << c.num << ":" << c.den;
        EXPECT_EQ(s.h, c.h) << c.scale << " " << c.num << ":" << c.den;
    }
}

} // namespace
