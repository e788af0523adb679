// The vertical blank in a real window of a private virtual display: a normal run presents every
// frame; with the Turbo key held down on the window (pressed through the X server's test
// extension, as a keyboard would) fast-forward leaves frames unpresented, and so do fast loading
// and a skipped movie; the pads sampled again after the wall wait leave a word the frame put on
// pad 1 in place; with the adaptive view the presented aspect follows the window's shape.
#include "core/session_values.h"
#include "debug/input_overrides.h"
#include "trace/latency_ring.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frame_skip.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_keymap.h"
#include "frontend/post_load_probe.h"
#include "frontend/presenter_state.h"
#include "frontend/vblank_host.h"
#include "frontend/vblank_media.h"
#include "input/player_input.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/spu.h"
#include "tests/frontend/program_window.h"
#include "tests/frontend/window/presenter_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class VblankWindow : public PresenterWindow {
  protected:
    void SetUp() override {
        PresenterWindow::SetUp();
        if (HasFatalFailure()) return;
        open(Presenter::software);
        if (HasFatalFailure()) return;
        show_display(240, 0x00F800u); // green: every present draws
        reset_machine();
    }
    void TearDown() override {
        if (turbo_down_) hold_turbo(false);
        vblank_media_set_queries(nullptr);
        debug_input_reset();
        player_input_reset();
        reset_machine();
        PresenterWindow::TearDown();
    }
    void reset_machine() {
        sio_init();
        spu_init();
        cdrom_init(nullptr);
        vblank_media_reset();
        sdl_audio_pump_reset();
        vblank_audio_handoff_reset();
        post_load_probe_reset();
        diagnostic_rings_reset();
        latency_ring_reset();
        frame_skip_reset();
        host_keymap_load(nullptr); // Turbo on Tab
        psx_set_frame_count(0);
    }

    // Presses or releases Tab on the focused window; true once SDL's keyboard state shows it.
    bool hold_turbo(bool down) {
        // Pressing a key already down, or releasing one already up, changes nothing: a tool
        // the desktop refused is simply run again.
        std::string why;
        const bool sent =
            desktop_tool("timeout -k 5 30 xdotool windowfocus --sync " + std::to_string(window_) +
                             (down ? " keydown" : " keyup") + " Tab",
                         &why);
        EXPECT_TRUE(sent) << why;
        if (!sent) return false;
        turbo_down_ = down;
        for (int i = 0; i < 6000; i++) {
            SDL_PumpEvents();
            if ((SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_TAB] != 0) == down) return true;
            SDL_Delay(10);
        }
        return false;
    }

    // Runs n vertical blanks; the frames among them whose picture went through SDL's present,
    // as the latency ring saw the swaps ('1' presented, '0' not).
    static std::string run(int n) {
        const uint64_t presents = present_ring_total();
        for (int i = 0; i < n; i++) {
            psx_frame_count_advance(); // as the blank counts its frame
            sdl_vblank_present();
        }
        std::vector<char> json(1 << 16);
        latency_ring_dump_json(json.data(), int(json.size()), n);
        std::string course;
        const std::string text(json.data());
        for (size_t at = text.find("\"swap_begin\":"); at != std::string::npos;
             at = text.find("\"swap_begin\":", at + 1))
            course += text.compare(at + 13, 2, "-1") == 0 ? '0' : '1';
        // The present ring counts the frames handed to the presenter: the same ones.
        size_t shown = 0;
        for (char c : course)
            shown += c == '1';
        EXPECT_EQ(present_ring_total() - presents, shown);
        return course;
    }

    bool turbo_down_ = false;
};

TEST_F(VblankWindow, FastForwardLeavesFramesUnpresentedAndANormalRunPresentsEach) {
    EXPECT_EQ(run(12), "111111111111");
    ScopedEnv speed("PSX_FAST_FORWARD_SPEED", "3");
    ASSERT_TRUE(hold_turbo(true)) << "the Turbo key never reached the window";
    EXPECT_EQ(run(12), "010101010101");
    // Every frame waited its shortened period and was marked paced.
    std::vector<char> json(1 << 16);
    latency_ring_dump_json(json.data(), int(json.size()), 12);
    EXPECT_EQ(std::string(json.data()).find("\"paced\":-1"), std::string::npos) << json.data();
    ASSERT_TRUE(hold_turbo(false));
    EXPECT_EQ(run(6), "111111");

    // At the maximum speed one frame in four is shown.
    frame_skip_reset();
    ScopedEnv max("PSX_FAST_FORWARD_SPEED", "max");
    ASSERT_TRUE(hold_turbo(true));
    EXPECT_EQ(run(12), "000100010001");
    ASSERT_TRUE(hold_turbo(false));
    EXPECT_EQ(run(4), "1111");
}

TEST_F(VblankWindow, TheAdaptiveViewFollowsTheWindowsShape) {
    g_ws_adaptive_view = true;
    run(1);
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_video_aspect_den, 3);
    struct Shape {
        int w, h, num, den, logical_w;
    };
    for (const Shape s :
         {Shape{1280, 720, 16, 9, 853}, Shape{960, 600, 8, 5, 768}, Shape{600, 600, 4, 3, 640}}) {
        SDL_SetWindowSize(sdl_window, s.w, s.h);
        SDL_PumpEvents();
        run(1);
        EXPECT_EQ(g_video_aspect_num, s.num) << s.w << "x" << s.h;
        EXPECT_EQ(g_video_aspect_den, s.den) << s.w << "x" << s.h;
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(sdl_renderer, &lw, &lh);
        EXPECT_EQ(lw, s.logical_w) << s.w << "x" << s.h;
        EXPECT_EQ(lh, 480);
        EXPECT_EQ(g_logical_w, s.logical_w);
    }
    // Switched off, the window's shape changes nothing.
    g_ws_adaptive_view = false;
    SDL_SetWindowSize(sdl_window, 1280, 720);
    run(1);
    EXPECT_EQ(g_video_aspect_num, 4);
}

// A machine of the test's own as the load and movie detectors see it: a load in progress, or a
// movie playing (a picture decoded every frame, with XA sound); everything else idle.
struct FakeMedia {
    int loading = 0, movie = 0;
    uint32_t decodes = 0;
    uint16_t pad = 0; // the last word the movie skip put on pad 1
};
FakeMedia g_media;
const VblankMediaQueries kFakeMedia = {
    [] { return 1; }, // game started
    [] { return g_media.loading; },
    [] { return 0; }, // no drive wait
    [] { return g_media.loading; },
    [] { return 0; }, // no fast boot
    [] { return g_media.movie ? ++g_media.decodes : g_media.decodes; },
    [] { return g_media.movie; },
    [](uint32_t) { return uint32_t{0}; }, // no table is read
    [](uint32_t, uint32_t) {},            // nor written
    [](uint32_t slot, uint16_t buttons) { // Start held through the SIO
        sio_set_pad_state_slot(slot, buttons);
        g_media.pad = buttons;
    },
    [] { return uint32_t{0}; },
};

TEST_F(VblankWindow, FastLoadingShowsOneFrameInThirtyAndCountsEachFrameOnce) {
    g_media = FakeMedia{};
    vblank_media_set_queries(&kFakeMedia);
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = 4;
    g_media.loading = 1;
    // Three loading frames at normal speed, then fast loading: 29 frames unshown, one shown.
    EXPECT_EQ(run(33), "111" + std::string(29, '0') + "1");
    EXPECT_EQ(g_turbo_loads_frames, 30u);
    // Each fast frame waited a quarter period and was marked paced.
    std::vector<char> json(1 << 16);
    latency_ring_dump_json(json.data(), int(json.size()), 30);
    EXPECT_EQ(std::string(json.data()).find("\"paced\":-1"), std::string::npos) << json.data();
    // The load ends; fast loading lingers six frames, unshown, then every frame is shown.
    g_media.loading = 0;
    EXPECT_EQ(run(8), "00000011");
    EXPECT_EQ(g_turbo_loads_frames, 36u);
}

TEST_F(VblankWindow, AWordTheFramePutsOnPadOneOutlastsTheLowLatencyResample) {
    // Pad 1 on the keyboard, no key down: live input is all released.
    g_players[0].device_kind = kDeviceKindKeyboard;
    ASSERT_EQ(g_low_latency_input, 1);
    sio_set_pad_state_slot(0, 0x1234);
    run(1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);

    // The debug client holds Cross: the guest sees it, not the keyboard.
    debug_input_set_buttons(0xBFFF, 0);
    run(2);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xBFFF);
    debug_input_clear();
    run(1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);

    // A movie skipped by holding Start: its one presented frame in 30 keeps Start held too.
    g_media = FakeMedia{};
    g_media.movie = 1;
    vblank_media_set_queries(&kFakeMedia);
    g_auto_skip_fmv = 1;
    EXPECT_EQ(run(30), std::string(29, '0') + "1");
    EXPECT_EQ(g_media.pad, 0xFFF7);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
}

} // namespace
