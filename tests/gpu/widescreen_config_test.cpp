// Widescreen configuration and gameplay detection: squash ratios and margins worked by hand, the
// gameplay and 4:3 decisions over synthetic frames, HUD sprite tags and GTE activity.
#include "gpu/widescreen_config.h"

#include "core/memory.h"
#include "config/env_switch.h"
#include "core/session_values.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen.h"
#include "gpu/widescreen_setup.h"
#include "gpu_fixture.h"

#include <cstdlib>
#include <cstring>

namespace {

class WidescreenConfigTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        saved_frame_ = psx_frame_count();
        reset_layer();
        frame(0x51000000 + 1000 * ++s_run); // frames no other test uses
    }
    void TearDown() override {
        reset_layer();
        unsetenv("PSX_WS_FORCE_2D");
        psx_env_reset_cache();
        psx_set_frame_count(saved_frame_);
        GpuTest::TearDown();
    }
    static void reset_layer() {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_precise_nclip(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        ws_frame_stamps()->last_gte = ws_frame_stamps()->last_tag =
            gpu_frame_stats()->ws_sust_ovh_stamp = 0;
        gpu_ws_forget_fmv_cache();
    }
    static void frame(uint32_t f) {
        psx_set_frame_count(f);
        gpu_ws_forget_fmv_cache();
    }
    static uint32_t now() { return static_cast<uint32_t>(psx_frame_count()); }
    static void put_word(uint32_t address, uint32_t w) {
        std::memcpy(ram + (address & 0x1FFFFC), &w, 4);
    }
    uint64_t saved_frame_ = 0;
    static inline uint32_t s_run = 0;
};

TEST_F(WidescreenConfigTest, RatioAndMarginFollowTheAspect) {
    gpu_ws_set_full_2d(1);     // always gameplay, so the margin is not suspended
    gpu_write_gp1(0x08000001); // 320 pixels wide
    ASSERT_EQ(ws_disp_w(), 320);
    struct Case {
        int num, den, mode, guard;
        int xnum, xden, margin;
    } cases[] = {
        {16, 9, 1, 0, 3, 4, 53},  // (1 * 160 + 1) / 3
        {16, 9, 1, 7, 3, 4, 60},  // plus the guard
        {21, 9, 1, 0, 4, 7, 120}, // (3 * 160 + 2) / 4
        {4, 3, 1, 9, 1, 1, 0},    // no squash, no margin
        {16, 9, 2, 0, 1, 1, 53},  // native-wide: half of 320 * 12 / 36 extra, rounded half up
        {16, 9, 2, 4, 1, 1, 57},  {16, 9, 0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_layer()->xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_layer()->xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode;
    }
    gpu_ws_configure(0, -5, 0, 0, 1);
    EXPECT_EQ(ws_config()->num, 4);
    EXPECT_EQ(ws_config()->den, 3);

    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(300);
    EXPECT_EQ(ws_config()->cull_guard_pixels, 256) << "guards are clamped";
    gpu_ws_set_activation_guard_pixels(5);
    EXPECT_EQ(psx_ws_activation_margin(), psx_ws_x_margin() + 5);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
    gpu_ws_set_margin_override(17);
    EXPECT_EQ(psx_ws_x_margin(), 17) << "an override gets no guard";
}

TEST_F(WidescreenConfigTest, GameplayGateAloneDecides) {
    constexpr uint32_t kState = 0x800F0000;
    const uint32_t values[] = {3, 7};
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    setenv("PSX_WS_FORCE_2D", "1", 1);
    psx_env_reset_cache();
    gpu_ws_set_gameplay_state_gate(kState, values, 2);
    put_word(kState, 7);
    EXPECT_EQ(ws_game_mode(), 1);
    put_word(kState, 4);
    EXPECT_EQ(ws_game_mode(), 0) << "full_2d and the switch do not matter under a gate";
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // No gate without an address or without values.
    gpu_ws_set_gameplay_state_gate(0, values, 2);
    EXPECT_EQ(ws_game_mode(), 1);
    gpu_ws_set_gameplay_state_gate(kState, values, 0);
    EXPECT_EQ(ws_game_mode(), 1);
    // The gate reads RAM without the bus: an I/O address reads as 0 and pops nothing.
    gpu_ws_set_gameplay_state_gate(0x1F801800, values, 2);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(psx_ws_peek_word(0xA00F0000 + 0), psx_ws_peek_word(0x800F0000)) << "a mirror";
}

TEST_F(WidescreenConfigTest, RecentTagsAndGteActivityMeanGameplay) {
    gpu_ws_configure(16, 9, 0x800E0000, 0, 1);
    CPUState cpu{};
    cpu.gpr[4] = 0x80123450;
    const uint32_t f = now();
    EXPECT_EQ(ws_game_mode(), 0);
    psx_ws_sprite_tag(&cpu);
    for (uint32_t d : {0u, 1u, 2u}) {
        frame(f + d);
        EXPECT_EQ(ws_game_mode(), 1) << d;
    }
    frame(f + 3);
    EXPECT_EQ(ws_game_mode(), 0);

    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(3); // RTPT: three vertices in this frame
    frame(f + 3 + 45);
    EXPECT_EQ(ws_game_mode(), 1);
    frame(f + 3 + 46);
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(WidescreenConfigTest, WideFramesWithoutOverhangAndMoviesArePresented43) {
    gpu_ws_configure(16, 9, 0x800E0000, 0, 1);
    CPUState cpu{};
    cpu.gpr[4] = 0x80123460;
    const uint32_t f = now();
    gpu_frame_stats()->ws_sust_ovh_stamp = f;
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "gameplay with overhanging polygons";
    // Tagged HUD sprites keep gameplay, but nothing drawn past the 4:3 edges for 7 frames.
    for (uint32_t d = 1; d <= 7; ++d) {
        frame(f + d);
        psx_ws_sprite_tag(&cpu);
    }
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // With full_2d the overhang rule is skipped; a 24-bit display is a movie.
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x08000010); // 24-bit display
    gpu_ws_forget_fmv_cache();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "widescreen off is never suspended";
}

TEST_F(WidescreenConfigTest, TagTableProbesEightSlotsAndEvictsStaleOnes) {
    gpu_ws_configure(16, 9, 0x800E0000, 0, 1);
    put_word(0x800E0000, 0x0000FFF0); // anchor -16
    const uint32_t f = now();
    // Nine packets whose home slots collide (addresses 4096 words apart).
    auto tag = [](uint32_t address) {
        CPUState cpu{};
        cpu.gpr[4] = address;
        psx_ws_sprite_tag(&cpu);
    };
    const uint32_t base = 0x80100000 + (s_run % 512) * 64;
    for (uint32_t i = 0; i < 8; ++i)
        tag(base + i * 4 + 0x4000 * (i % 2)); // probes fill slots home .. home + 7
    int32_t anchor = 0;
    ASSERT_EQ(psx_ws_tag_lookup(base, &anchor), 1);
    EXPECT_EQ(anchor, -16);
    // A packet of the same home whose eight probes are all taken and fresh takes the home slot.
    const uint32_t ninth = base + 0x4000 * 4;
    tag(ninth);
    EXPECT_EQ(psx_ws_tag_lookup(ninth, nullptr), 1);
    EXPECT_EQ(psx_ws_tag_lookup(base, nullptr), 0) << "the home slot was reused";
    // Three frames later a stale slot (the last stale probe) is taken instead.
    frame(f + 3);
    const uint32_t tenth = base + 0x4000 * 6;
    tag(tenth);
    EXPECT_EQ(psx_ws_tag_lookup(tenth, nullptr), 1);
    EXPECT_EQ(psx_ws_tag_lookup(ninth, nullptr), 0) << "stale after three frames";
    EXPECT_EQ(psx_ws_tag_lookup(0, nullptr), 0);
}

TEST_F(WidescreenConfigTest, GteActivityCountsVerticesPerFrame) {
    const uint32_t f = now();
    for (int i = 0; i < 16; ++i)
        psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_frame_stamps()->gte_count, 48u);
    EXPECT_EQ(ws_frame_stamps()->last_world3d, f);
    frame(f + 1);
    for (int i = 0; i < 16; ++i)
        psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_frame_stamps()->gte_prev_verts, 48u);
    EXPECT_EQ(ws_frame_stamps()->sust_world3d, f + 1) << "two world frames in a row";
    frame(f + 3);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_frame_stamps()->gte_prev_verts, 0u) << "the frame before was skipped";
}

} // namespace
