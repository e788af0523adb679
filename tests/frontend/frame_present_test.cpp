// Frame presentation: where the SDL path draws a frame (plain 4:3, short frames, wide logical
// areas), the slow-present guard, and the software presenter on a real window of a private
// virtual display: a 320 x 176 display is drawn at its lines' size, centred, between black
// bands; a disabled display is presented black once.
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/present_stats.h"
#include "frontend/presenter_state.h"
#include "frontend/window_setup.h"
#include "gpu/gpu.h"
#include "render/gr_backend.h"
#include "tests/frontend/window_shot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The window opens system libraries (D-Bus through SDL, Mesa's drivers) that keep allocations
// for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\n"
           "leak:libX11.so\nleak:libSDL2\n";
}

namespace {

TEST(FramePresent, SdlDestinationFitsFourThirdsAndKeepsShortFramesLinesSized) {
    const struct {
        bool fit43;
        int m, logical_w, display_h;
        PresentRect r;
    } cases[] = {
        {true, 2, 1280, 224, {0, 32, 1280, 896}}, // 224 x 960 / 240, centred in 960 lines
        {true, 1, 640, 176, {0, 64, 640, 352}},
        {true, 1, 640, 240, {0, 0, 640, 480}},
        {true, 1, 640, 480, {0, 0, 640, 480}},   // interlaced: whole area
        {true, 1, 853, 240, {106, 0, 640, 480}}, // 4:3 in a 16:9 logical area
        {false, 1, 853, 240, {0, 0, 853, 480}},  // a stretched frame fills it
        {false, 1, 853, 176, {0, 0, 853, 480}},  // short frames keep their size only when 4:3
        {true, 3, 1920, 1, {0, 717, 1920, 6}},
        {true, 1, 640, 0, {0, 239, 640, 1}}, // never less than one line
    };
    for (const auto& c : cases) {
        const PresentRect r = sdl_present_dest(c.fit43, c.m, c.logical_w, c.display_h);
        EXPECT_EQ(r.x, c.r.x) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
        EXPECT_EQ(r.y, c.r.y) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
        EXPECT_EQ(r.w, c.r.w) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
        EXPECT_EQ(r.h, c.r.h) << c.fit43 << " " << c.m << " " << c.logical_w << " " << c.display_h;
    }
}

TEST(FramePresent, AFrameMustFitTheStagingFrameAndTheTexture) {
    const uint64_t one = 640 * 512, two = 4 * one;
    const struct {
        int w, h;
        uint64_t staging;
        int texture_w;
        bool fits;
    } cases[] = {
        {640, 512, one, 640, true},      {640, 480, one, 640, true},
        {853, 480, one, 640, false},     // a native-wide 640-dot display plus its margins
        {853, 480, one, 1 << 30, false}, // too many pixels even where width is free
        {427, 240, one, 640, true},      {1706, 960, two, 1280, false},
        {1280, 1024, two, 1280, true},   {0, 240, one, 640, false},
        {320, -1, one, 640, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(present_frame_fits(c.w, c.h, c.staging, c.texture_w), c.fits)
            << c.w << "x" << c.h << " in " << c.staging << ", texture " << c.texture_w;
}

TEST(FramePresent, ThreeSlowPresentsSwitchVsyncOffTwoDoNot) {
    present_state_reset();
    EXPECT_FALSE(present_slow_guard_note(300));
    EXPECT_FALSE(present_slow_guard_note(250.9)); // not slow
    EXPECT_FALSE(present_slow_guard_note(300));
    EXPECT_EQ(g_present_slow_count, 2u);
    EXPECT_TRUE(present_slow_guard_note(251));
    g_present_vsync_disabled = 1; // the caller switched it off
    EXPECT_FALSE(present_slow_guard_note(400));
    EXPECT_EQ(g_present_slow_count, 3u);
    present_state_reset();
    EXPECT_EQ(g_present_slow_count, 0u);
    EXPECT_EQ(g_present_vsync_disabled, 0);
}

// One virtual display for the whole program: SDL's video stays up once started (closing it
// would unload the GL driver), so its server must outlive every test.
const char* shared_display() {
    static std::unique_ptr<VirtualDisplay> display;
    static std::string name;
    if (!display) {
        display = std::make_unique<VirtualDisplay>();
        std::string why;
        if (!display->start(&why)) return nullptr;
        name = display->name();
    }
    return name.c_str();
}

constexpr const char* kTitle = "corvane present test";

class SoftwareWindow : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char* name = shared_display();
        ASSERT_NE(name, nullptr) << "no virtual display";
        setenv("DISPLAY", name, 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        frontend_state_reset();
        present_state_reset();
        g_video_renderer = 0;
        g_video_aa = false; // crisp edges to measure
        g_video_win_w = 640;
        g_video_win_w_explicit = true;
        gr_set_backend(0);
        gr_set_scale(1);
        gpu_init();
        WindowSetupInputs in;
        in.title = kTitle;
        ASSERT_EQ(host_window_setup(in), 0);
        const std::vector<unsigned long> ids = windows_titled(kTitle);
        ASSERT_FALSE(ids.empty());
        window_ = ids.back();
    }
    void TearDown() override {
        host_window_teardown();
        host_audio_close();
        present_state_reset();
        gpu_init();
        frontend_state_reset();
        TempDirTest::TearDown();
    }

    // A display of 320 x lines at VRAM (0, 0): the first 240 rows one colour (15-bit BGR).
    static void show_display(int lines, uint32_t fill_bgr) {
        gpu_write_gp0(0x02000000u | fill_bgr);
        gpu_write_gp0(0);
        gpu_write_gp0((240u << 16) | 320u);
        gpu_write_gp1(0x08000001u);                           // 320 wide, 240-line mode
        gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u); // 320 dots of 8 cycles
        gpu_write_gp1(0x07000000u | (uint32_t(16 + lines) << 10) | 16u);
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u); // display on
    }

    WindowShot shot(const char* name) { return shoot_window(window_, dir() / name); }

    unsigned long window_ = 0;
};

TEST_F(SoftwareWindow, A320x176DisplayIsDrawnAtItsLinesSizeCentredBetweenBlackBands) {
    show_display(176, 0x0000F8u); // red
    GPUDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 176);
    ASSERT_TRUE(present_guest_frame());
    const WindowShot s = shot("short.png");
    ASSERT_EQ(s.w, 640);
    ASSERT_EQ(s.h, 480);
    // 176 x 480 / 240 = 352 lines from row (480 - 352) / 2 = 64.
    EXPECT_EQ(non_black_in(s, 0, 0, 640, 64), 0u);
    EXPECT_EQ(non_black_in(s, 0, 416, 640, 64), 0u);
    size_t red = 0;
    for (int y = 64; y < 416; y++)
        for (int x = 0; x < 640; x++)
            red += s.at(x, y)[0] > 200 && s.at(x, y)[1] < 16 && s.at(x, y)[2] < 16;
    EXPECT_EQ(red, size_t(640) * 352);
}

TEST_F(SoftwareWindow, ADisabledDisplayIsPresentedBlackOnceUntilALoadForcesIt) {
    show_display(240, 0x00F800u); // green
    ASSERT_TRUE(present_guest_frame());
    WindowShot s = shot("on.png");
    ASSERT_EQ(s.w, 640);
    EXPECT_EQ(non_black_in(s, 0, 0, 640, 480), size_t(640) * 480);
    gpu_write_gp1(0x03000001u); // display off
    EXPECT_TRUE(present_guest_frame());
    s = shot("off.png");
    EXPECT_EQ(non_black_in(s, 0, 0, 640, 480), 0u);
    // While it stays off nothing more is presented: a picture put on the window meanwhile
    // stays, until a load forces the black frame again.
    SDL_SetRenderDrawColor(sdl_renderer, 255, 255, 255, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
    EXPECT_TRUE(present_guest_frame());
    s = shot("still.png");
    EXPECT_EQ(non_black_in(s, 0, 0, 640, 480), size_t(640) * 480);
    present_force_after_load();
    EXPECT_TRUE(present_guest_frame());
    s = shot("forced.png");
    EXPECT_EQ(non_black_in(s, 0, 0, 640, 480), 0u);
}

} // namespace
