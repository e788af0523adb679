// The presenters on a real window of a private virtual display (Xvfb, Mesa): a 320 x 176
// display built as a frame is drawn at its lines' size, centred between black bands; two
// presents of an unchanged display from GL's VRAM swap once; a disabled display is presented
// black once until a load forces it again; a display drawn pixel for pixel shows each 15-bit
// colour as a model of the video output gives it.
//
// A program of its own: the window brings in system libraries (X11, Mesa, D-Bus) that keep
// allocations for the life of the process and free them from code without frame pointers, so
// no leak report about them could name their origin.
#include "frontend/frame_present.h"
#include "frontend/frontend_state.h"
#include "frontend/host_osd.h"
#include "debug/present_stats.h"
#include "frontend/presenter_state.h"
#include "frontend/settings_overlay.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "render/gl_renderer.h"
#include "tests/frontend/window/presenter_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Rows of a 640 x 480 shot that are red all across, and rows that are black all across.
void count_rows(const WindowShot& s, int* red_rows, int* black_rows, int* first_red) {
    *red_rows = *black_rows = 0;
    *first_red = -1;
    for (int y = 0; y < s.h; y++) {
        int red = 0;
        for (int x = 0; x < s.w; x++)
            red += s.at(x, y)[0] > 200 && s.at(x, y)[1] < 16 && s.at(x, y)[2] < 16;
        if (red == s.w && *first_red < 0) *first_red = y;
        *red_rows += red == s.w;
        *black_rows += non_black_in(s, 0, y, s.w, 1) == 0;
    }
}

TEST_F(PresenterWindow, A320x176DisplayKeepsItsLinesSizeWhenBuiltAsAFrame) {
    // Built as a CPU frame (software, or GL told to take CPU frames) the 176 lines are shown at
    // 176 x 480 / 240 = 352 rows from row 64; straight from GL's VRAM the display fills the box.
    const struct {
        Presenter p;
        int red_rows, first_red;
    } cases[] = {
        {Presenter::software, 352, 64},
        {Presenter::gl_cpu_frames, 352, 64},
        {Presenter::gl_vram, 480, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.p));
        open(c.p);
        show_display(176, 0x0000F8u); // red
        GPUDisplayInfo info{};
        gpu_get_display_info(&info);
        ASSERT_EQ(info.width, 320);
        ASSERT_EQ(info.height, 176);
        ASSERT_TRUE(present_guest_frame());
        const WindowShot s = shot("short.png");
        ASSERT_EQ(s.w, 640);
        ASSERT_EQ(s.h, 480);
        int red_rows = 0, black_rows = 0, first_red = 0;
        count_rows(s, &red_rows, &black_rows, &first_red);
        EXPECT_EQ(red_rows, c.red_rows);
        EXPECT_EQ(first_red, c.first_red);
        EXPECT_EQ(black_rows, 480 - c.red_rows);
        close();
    }
}

TEST_F(PresenterWindow, TwoIdenticalPresentsFromGlVramSwapOnce) {
    open(Presenter::gl_vram);
    show_display(240, 0x0000F8u);
    // The presents forced after the pipeline started draw whatever they show.
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(present_guest_frame());
    uint64_t skip = 0, swap = 0;
    int forced = -1;
    gl_renderer_present_probe_take(&skip, &swap, nullptr, &forced);
    EXPECT_EQ(forced, 0);
    // An unchanged display: presented once, then skipped.
    gpu_write_gp0(0x02000000u | 0x00F800u); // green over the whole display
    gpu_write_gp0(0);
    gpu_write_gp0((240u << 16) | 320u);
    present_guest_frame();
    present_guest_frame();
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(swap, 1u);
    EXPECT_EQ(skip, 1u);
    const WindowShot s = shot("green.png");
    ASSERT_EQ(s.w, 640);
    size_t green = 0;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++)
            green += s.at(x, y)[1] > 200 && s.at(x, y)[0] < 16;
    EXPECT_EQ(green, size_t(640) * 480);
    // A display moved to other VRAM is a new picture.
    gpu_write_gp1(0x05000000u | (256u << 10));
    present_guest_frame();
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(swap, 1u);
}

TEST_F(PresenterWindow, ADisabledDisplayIsPresentedBlackOnceUntilALoadForcesIt) {
    open(Presenter::software);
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

// The share of a shot's pixels showing the settings overlay's panel (the psx tint 121725 with a
// fifteenth of the dimmed picture through it).
double overlay_panel_share(const WindowShot& s) {
    size_t n = 0;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            const uint8_t* p = s.at(x, y);
            n += std::abs(p[0] - 0x12) <= 12 && std::abs(p[1] - 0x17) <= 12 &&
                 std::abs(p[2] - 0x25) <= 12;
        }
    return s.w > 0 ? double(n) / (double(s.w) * s.h) : 0;
}

// With either presenter the open settings overlay is painted over the frame, also while the
// display is off; once it closes, the display that is off is presented black again.
TEST_F(PresenterWindow, TheSettingsOverlayShowsOverTheFrameAndOverADisplayThatIsOff) {
    for (Presenter p : {Presenter::software, Presenter::gl_vram}) {
        SCOPED_TRACE(name_of(p));
        open(p);
        show_display(240, 0x00F800u); // green
        settings_overlay_toggle();
        ASSERT_TRUE(settings_overlay_is_open());
        ASSERT_TRUE(present_guest_frame());
        EXPECT_GT(overlay_panel_share(shot("open.png")), 0.5);
        gpu_write_gp1(0x03000001u); // display off
        ASSERT_TRUE(present_guest_frame());
        EXPECT_GT(overlay_panel_share(shot("open_off.png")), 0.5);
        settings_overlay_toggle();
        ASSERT_FALSE(settings_overlay_is_open());
        ASSERT_TRUE(present_guest_frame());
        EXPECT_EQ(non_black_in(shot("closed_off.png"), 0, 0, 640, 480), 0u);
        settings_overlay_release();
        close();
    }
}

TEST_F(PresenterWindow, OnScreenMessagesAreDrawnAtTheWindowsScale) {
    // A 1280 x 960 window is twice the 480-line picture: the toast is drawn twice its size,
    // 16 pixels from the top-left corner, whichever presenter shows the frame.
    for (Presenter p : {Presenter::software, Presenter::gl_vram, Presenter::gl_cpu_frames}) {
        SCOPED_TRACE(name_of(p));
        open(p, 1280);
        show_display(240, 0x7C0000u); // blue under the message
        host_osd_push("HELLO", 60000);
        void* pixels = nullptr;
        int iw = 0, ih = 0;
        ASSERT_EQ(host_osd_image(&pixels, &iw, &ih), 1);
        const std::vector<uint32_t> image(static_cast<uint32_t*>(pixels),
                                          static_cast<uint32_t*>(pixels) + size_t(iw) * ih);
        ASSERT_TRUE(present_guest_frame());
        const WindowShot s = shot("osd.png");
        ASSERT_EQ(s.w, 1280);
        ASSERT_EQ(s.h, 960);
        size_t off = 0;
        for (int y = 0; y < 2 * ih; y++)
            for (int x = 0; x < 2 * iw; x++) {
                const uint32_t want = image[size_t(y / 2) * iw + x / 2]; // 0xAARRGGBB
                const uint8_t* got = s.at(16 + x, 16 + y);
                off += std::abs(int(got[0]) - int((want >> 16) & 0xFF)) > 24 ||
                       std::abs(int(got[1]) - int((want >> 8) & 0xFF)) > 24 ||
                       std::abs(int(got[2]) - int(want & 0xFF)) > 24;
            }
        EXPECT_LT(off, size_t(4) * iw * ih / 50) << "pixels unlike the message doubled";
        // Left of and above the message the picture shows.
        EXPECT_GT(s.at(8, 8)[2], 100);
        EXPECT_LT(s.at(8, 8)[0], 16);
        close();
    }
}

} // namespace

// A 640 x 480 display in a 640 x 480 window reaches the window pixel for pixel: every 15-bit
// value (the mask bit set and clear) shows as a model of the console's video output gives it,
// each five-bit channel c as the 8-bit c x 8, red from the low bits. The software presenter and
// a CPU frame through OpenGL do so with linear filtering on (the default); OpenGL's picture
// straight from its VRAM samples between texel centres, so it is exact with nearest filtering.
TEST_F(PresenterWindow, EveryFifteenBitColourReachesAOneToOneWindowAsTheModelGivesIt) {
    constexpr int kW = 640, kH = 480;
    std::vector<uint16_t> picture(size_t(kW) * kH);
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = uint16_t(i * 40503u); // odd: every value in each 65,536 pixels
    const struct {
        Presenter p;
        bool linear;
    } cases[] = {
        {Presenter::software, true},
        {Presenter::software, false},
        {Presenter::gl_cpu_frames, true},
        {Presenter::gl_vram, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.p)) + (c.linear ? " linear" : " nearest"));
        open(c.p);
        g_video_aa = c.linear;
        gr_vram_transfer_in(0, 0, kW, kH, picture.data());
        gpu_write_gp1(0x08000027u);                           // 640 wide, 480 lines interlaced
        gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u); // 640 dots of 4 cycles
        gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u);
        ASSERT_TRUE(present_guest_frame());
        const WindowShot s = shot("colours.png");
        ASSERT_EQ(s.w, kW);
        ASSERT_EQ(s.h, kH);
        size_t off = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const unsigned v = picture[size_t(y) * kW + x];
                const unsigned want[3] = {v % 32 * 8, v / 32 % 32 * 8, v / 1024 % 32 * 8};
                const uint8_t* got = s.at(x, y);
                off += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_EQ(off, 0u);
        close();
    }
}
