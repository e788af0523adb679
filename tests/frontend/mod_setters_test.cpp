// The settings mods choose through the frontend's setters: what each accepts, what it changes
// and what it says, the frame hooks, and the widescreen projection the setters lead to.
#include "frontend/fmv_config_query.h"
#include "frontend/frontend_state.h"
#include "frontend/mod_setters.h"
#include "frontend/widescreen_projection.h"
#include "core/fntrace.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frame_present.h"
#include "gpu/gpu.h"
#include "gpu/widescreen_setup.h"
#include "gpu/widescreen_debug.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class ModSetters : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        mod_frame_hooks_clear();
    }
    void TearDown() override {
        frontend_state_reset();
        mod_frame_hooks_clear();
        refresh_widescreen_projection(); // the widescreen layer back to 4:3
    }
};

struct Said {
    int result;
    std::string out, err;
};

Said call(const std::function<int()>& setter) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = setter();
    Said s{result, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return s;
}

TEST_F(ModSetters, EachSetterKeepsItsBoundsAndSaysWhatItDid) {
    const struct {
        const char* name;
        std::function<int()> set;
        int result;
        const char* out;
        const char* err;
    } cases[] = {
        {"aspect 16:9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
         "corvane: mod selected fixed display aspect 16:9\n", ""},
        {"aspect 4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
         "corvane: mod selected fixed display aspect 4:3\n", ""},
        {"aspect 32:9", [] { return psx_mod_set_fixed_display_aspect(32, 9); }, 1,
         "corvane: mod selected fixed display aspect 32:9\n", ""},
        {"aspect 5:4", [] { return psx_mod_set_fixed_display_aspect(5, 4); }, 0, "",
         "corvane: mod rejected invalid display aspect 5:4\n"},
        {"aspect 33:9", [] { return psx_mod_set_fixed_display_aspect(33, 9); }, 0, "",
         "corvane: mod rejected invalid display aspect 33:9\n"},
        {"aspect 0:3", [] { return psx_mod_set_fixed_display_aspect(0, 3); }, 0, "",
         "corvane: mod rejected invalid display aspect 0:3\n"},
        {"aspect 160:90", [] { return psx_mod_set_fixed_display_aspect(160, 90); }, 0, "",
         "corvane: mod rejected invalid display aspect 160:90\n"},
        {"adaptive 21:9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
         "corvane: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n",
         ""},
        {"adaptive 1:1", [] { return psx_mod_set_adaptive_display_aspect(1, 1); }, 0, "",
         "corvane: mod rejected invalid adaptive display aspect 1:1\n"},
        {"vblank 59", [] { return psx_mod_set_native_vblank_rate(59); }, 0, "",
         "corvane: mod rejected invalid native VBlank rate 59 FPS\n"},
        {"vblank 1001", [] { return psx_mod_set_native_vblank_rate(1001); }, 0, "",
         "corvane: mod rejected invalid native VBlank rate 1001 FPS\n"},
        {"vblank 0", [] { return psx_mod_set_native_vblank_rate(0); }, 1,
         "corvane: mod selected uncapped native guest VBlank pacing\n", ""},
        {"vblank 120", [] { return psx_mod_set_native_vblank_rate(120); }, 1,
         "corvane: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n", ""},
        {"interpolation 0", [] { return psx_mod_set_frame_interpolation(0); }, 1,
         "corvane: mod selected display-refresh presentation-only interpolation; guest timing "
         "remains stock\n",
         ""},
        {"interpolation 144", [] { return psx_mod_set_frame_interpolation(144); }, 1,
         "corvane: mod selected presentation-only interpolation at 144 FPS; guest timing remains "
         "stock\n",
         ""},
        {"interpolation 30", [] { return psx_mod_set_frame_interpolation(30); }, 0, "",
         "corvane: mod rejected invalid interpolated frame rate 30 FPS\n"},
        {"blend 1", [] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
         "corvane: frame-interpolation blend = motion-adaptive clarity\n", ""},
        {"blend 2", [] { return psx_mod_set_frame_interpolation_blend(2); }, 0, "",
         "corvane: mod rejected invalid frame-interpolation blend 2\n"},
        {"fmv 1", [] { return psx_mod_set_auto_skip_fmv(1); }, 1,
         "corvane: mod enabled automatic FMV skipping\n", ""},
        {"fmv 0", [] { return psx_mod_set_auto_skip_fmv(0); }, 1,
         "corvane: mod disabled automatic FMV skipping\n", ""},
        {"fmv 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0, "",
         "corvane: mod rejected invalid auto-skip-FMV value 2\n"},
        {"controller 1 digital", [] { return psx_mod_set_controller_mode_override(1, 2); }, 1, "",
         ""},
        {"controller 2", [] { return psx_mod_set_controller_mode_override(2, 0); }, 0, "",
         "corvane: mod rejected controller-mode override (player 2, mode 0)\n"},
        {"controller mode 3", [] { return psx_mod_set_controller_mode_override(0, 3); }, 0, "",
         "corvane: mod rejected controller-mode override (player 0, mode 3)\n"},
        {"disc speed 0/0", [] { return psx_mod_set_disc_speed(0, 0); }, 0, "",
         "corvane: mod rejected disc speed (divisor 0, instant budget 0)\n"},
        {"disc speed 0/300", [] { return psx_mod_set_disc_speed(0, 300); }, 0, "",
         "corvane: mod rejected disc speed (divisor 0, instant budget 300)\n"},
        {"disc speed 4/999", [] { return psx_mod_set_disc_speed(4, 999); }, 1, "", ""},
        {"smoothing 5", [] { return psx_smooth_60fps_set(5); }, 1, "", ""},
        {"bezel", [] { return psx_mod_set_bezel_artwork("art/frame.png"); }, 1,
         "corvane: mod selected bezel artwork art/frame.png\n", ""},
        {"bezel empty", [] { return psx_mod_set_bezel_artwork(""); }, 0, "",
         "corvane: mod rejected empty bezel artwork path\n"},
        {"load acceleration", [] { return psx_mod_set_load_acceleration(1025, 0); }, 0, "",
         "corvane: mod rejected load acceleration (multiplier 1025, release frames 0)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frontend_state_reset();
        const Said s = call(c.set);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.out, c.out);
        EXPECT_EQ(s.err, c.err);
    }
}

TEST_F(ModSetters, AcceptedValuesReachTheFrontendAndRefusalsChangeNothing) {
    call([] { return psx_mod_set_adaptive_display_aspect(21, 9); });
    call([] { return psx_mod_set_fixed_display_aspect(16, 9); });
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_FALSE(g_ws_adaptive_view);
    call([] { return psx_mod_set_fixed_display_aspect(33, 9); });
    EXPECT_EQ(g_video_aspect_num, 16);

    g_video_vsync = 1;
    call([] { return psx_mod_set_native_vblank_rate(60); });
    EXPECT_EQ(g_video_vsync, 1); // 60 keeps the display's own pacing
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 60);
    call([] { return psx_mod_set_native_vblank_rate(120); });
    EXPECT_EQ(g_video_vsync, 0);

    g_video_renderer = 0;
    call([] { return psx_mod_set_frame_interpolation(0); });
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_frame_interpolation, 1);
    EXPECT_EQ(g_frame_interpolation_fps, 0);

    g_video_renderer = 0;
    call([] { return psx_mod_set_bezel_artwork("frame.png"); });
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_STREQ(psx_mod_bezel_artwork(), "frame.png");
    psx_mod_clear_bezel_artwork();

    call([] { return psx_mod_set_controller_mode_override(1, 0); });
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_mod_controller_mode_override[1], 0);

    int32_t auto_skip = -1;
    uint32_t table = 1, movie = 1, hold = 0;
    const char* path = "unset";
    call([] { return psx_mod_set_auto_skip_fmv(1); });
    debug_get_fmv_config(&auto_skip, &table, &movie, &hold, &path);
    EXPECT_EQ(auto_skip, 1);
    EXPECT_EQ(hold, 4u);
    EXPECT_EQ(path, nullptr); // no project file
    debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr);
}

int g_hook_calls[2];
void hook_a() {
    ++g_hook_calls[0];
}
void hook_b() {
    ++g_hook_calls[1];
}

TEST_F(ModSetters, FrameHooksRunInOrderOncePerRegistration) {
    g_hook_calls[0] = g_hook_calls[1] = 0;
    mod_register_frame_hook(hook_a);
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook_b);
    mod_register_frame_hook(hook_a);
    mod_frame_hooks_run();
    mod_frame_hooks_run();
    EXPECT_EQ(g_hook_calls[0], 4);
    EXPECT_EQ(g_hook_calls[1], 2);
}

// The widescreen layer's mode follows the aspect and the native-wide choice, and waits while
// widescreen is engaged before the game starts.
TEST_F(ModSetters, TheProjectionFollowsTheAspectOnceWidescreenStopsWaiting) {
    const auto mode = [] {
        WidescreenDebugInfo info{};
        gpu_ws_get_debug(&info);
        return info.mode;
    };
    fntrace_set_game_range(0x80010000); // not started yet
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_engaged = true;
    testing::internal::CaptureStdout();
    widescreen_projection_frame_step();
    EXPECT_EQ(mode(), 0);
    fntrace_mark_game_started(nullptr);
    widescreen_projection_frame_step();
    EXPECT_FALSE(g_ws_engaged);
    EXPECT_EQ(mode(), 2);
    psx_ws_set_native_wide(0);
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(psx_ws_get_native_wide(), 0);
    g_video_aspect_num = 8;
    g_video_aspect_den = 6; // 4:3 too
    refresh_widescreen_projection();
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: widescreen projection 16:9 (native-wide)\n"
              "corvane: widescreen projection 16:9 (projection)\n"
              "corvane: widescreen projection 8:6 (off)\n");
    fntrace_set_game_range(0);
}

// With native-wide widescreen in force a frame is presented wider than the display, as the
// present ring records it; at 4:3 the same frame is presented at the display's width.
TEST_F(ModSetters, ANativeWideProjectionWidensThePresentedFrame) {
    gpu_init();
    gpu_ws_set_full_2d(1);      // every frame counts as game play
    gpu_write_gp1(0x08000001u); // 320 wide, 240 lines
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x03000000u); // display on
    const auto present = [] {
        present_guest_frame();
        PresentRecord r{};
        EXPECT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
        return r;
    };
    testing::internal::CaptureStdout();
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    refresh_widescreen_projection();
    const PresentRecord wide = present();
    EXPECT_EQ(wide.kind, 2);
    EXPECT_EQ(wide.display_width, 320);
    EXPECT_GT(wide.present_width, 320);
    EXPECT_EQ(wide.present_width, 320 + wide.wide_extra);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    refresh_widescreen_projection();
    const PresentRecord plain = present();
    EXPECT_EQ(plain.kind, 3);
    EXPECT_EQ(plain.present_width, 320);
    testing::internal::GetCapturedStdout();
    gpu_ws_set_full_2d(0);
    gpu_init();
}

} // namespace
