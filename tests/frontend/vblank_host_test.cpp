#include "core/cpu/cycle_clock.h"
#include "core/machine_reset.h"
#include "debug/diagnostic_rings.h"
#include "frontend/frame_skip.h"
#include "gpu/gpu.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/host_frame.h"
#include "frontend/presenter_state.h"
#include "frontend/post_load_probe.h"
#include "frontend/runtime_perf.h"
#include "core/session_values.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/pad_rumble.h"
#include "frontend/vblank_events.h"
#include "frontend/vblank_host.h"
#include "frontend/vblank_media.h"
#include "input/player_input.h"
#include "input/sio.h"
#include "input/sio_internal.h"
#include "media/audio_trace.h"
#include "media/cdrom.h"
#include "media/spu.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The machine as the load and movie detectors see it, scripted per frame.
struct FakeMachine {
    int started = 1, loading = 0, cd_wait = 0, read = 0, boot_turbo = 0, xa = 0;
    uint32_t decodes = 0;
    std::map<uint32_t, uint32_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> halves;
    std::vector<std::pair<uint32_t, uint16_t>> pads;
    uint32_t ms = 5000;
};
FakeMachine g_m;

const VblankMediaQueries kFake = {
    [] { return g_m.started; },
    [] { return g_m.loading; },
    [] { return g_m.cd_wait; },
    [] { return g_m.read; },
    [] { return g_m.boot_turbo; },
    [] { return g_m.decodes; },
    [] { return g_m.xa; },
    [](uint32_t a) { return g_m.bytes[a]; },
    [](uint32_t a, uint32_t v) { g_m.halves.emplace_back(a, v); },
    [](uint32_t slot, uint16_t b) { g_m.pads.emplace_back(slot, b); },
    [] { return g_m.ms; },
};

class VblankMedia : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        vblank_media_reset();
        diagnostic_rings_reset();
        g_m = FakeMachine{};
        vblank_media_set_queries(&kFake);
    }
    void TearDown() override {
        vblank_media_set_queries(nullptr);
        vblank_media_reset();
        diagnostic_rings_reset();
        frontend_state_reset();
    }
};

TEST_F(VblankMedia, FastLoadingEngagesOnTheFourthLoadingFrameAndLingers) {
    g_turbo_loads_enabled = 1;
    g_turbo_load_release_frames = 6;
    // Per frame: loading (CD read or a state load's drive wait), boot turbo, expected flag.
    struct Frame {
        int loading, cd_wait, boot, turbo;
    };
    const Frame frames[] = {
        {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0},               // two frames: nothing
        {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 1}, // the fourth in a row
        {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, // six frames after the load
        {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, //
        {0, 0, 1, 1}, {0, 0, 0, 0},                             // the BIOS's fast boot
    };
    uint64_t frame = 0;
    for (const Frame& f : frames) {
        g_m.loading = f.loading;
        g_m.cd_wait = f.cd_wait;
        g_m.boot_turbo = f.boot;
        EXPECT_EQ(vblank_load_detect(++frame, 0), f.turbo) << "frame " << frame;
    }
    // Loading only counts once the game has started; netplay or a re-simulation turns it off.
    vblank_media_reset();
    g_m.started = 0;
    g_m.loading = 1;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vblank_load_detect(++frame, 0), 0);
    g_m.started = 1;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vblank_load_detect(++frame, 1), 0);
    g_turbo_loads_enabled = 0;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(vblank_load_detect(++frame, 0), 0);
}

TEST_F(VblankMedia, LoadingEdgesAreRecordedInTheTransitionRing) {
    g_turbo_loads_enabled = 1;
    g_turbo_load_release_frames = 1;
    // Frames: read, loading, then the records expected at the edges.
    const int script[][2] = {{0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}};
    uint64_t frame = 100;
    for (const auto& s : script) {
        g_m.read = s[0];
        g_m.loading = s[1];
        g_m.ms += 16;
        vblank_load_detect(frame++, 0);
    }
    struct Edge {
        uint32_t frame;
        uint16_t run;
        uint8_t read, loading, turbo;
    };
    // Reading starts (101), fast loading starts (104), the load ends with fast loading kept
    // for one frame (105), fast loading ends (106).
    const Edge edges[] = {
        {101, 1, 1, 1, 0}, {104, 4, 1, 1, 1}, {105, 0, 0, 0, 1}, {106, 0, 0, 0, 0}};
    ASSERT_EQ(load_transition_total(), 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        LoadTransition t;
        ASSERT_EQ(load_transition_get(i, &t), 1);
        EXPECT_EQ(t.frame, edges[i].frame) << i;
        EXPECT_EQ(t.load_run, edges[i].run) << i;
        EXPECT_EQ(t.data_read, edges[i].read) << i;
        EXPECT_EQ(t.loading, edges[i].loading) << i;
        EXPECT_EQ(t.turbo, edges[i].turbo) << i;
        EXPECT_EQ(t.ms, 5000u + 16u * (edges[i].frame - 99)) << i;
    }
}

TEST_F(VblankMedia, MoviesAreSkippedThroughTheTableOrByHoldingStart) {
    struct Case {
        const char* what;
        uint32_t table;
        int no_xa;
        uint32_t no_xa_hold;
        // Per frame: decode count, XA active, expected skipping.
        std::vector<std::array<int, 3>> frames;
    };
    const Case cases[] = {
        {"xa movie, start held",
         0,
         0,
         4,
         {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {2, 1, 1}, {2, 1, 1}, {2, 1, 1}, {2, 1, 0}}},
        {"decodes without xa are no movie", 0, 0, 4, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
        {"movie without xa holds its own count",
         0x80010000,
         1,
         2,
         {{1, 0, 1}, {1, 0, 1}, {1, 0, 0}, {2, 0, 1}}},
        {"xa movie in a no-xa game holds 4",
         0x80010000,
         1,
         2,
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        vblank_media_reset();
        g_m = FakeMachine{};
        g_auto_skip_fmv = 1;
        g_fmv_skip_total_table = c.table;
        g_fmv_skip_movie_id = 0x80020000;
        g_fmv_skip_end_total = 3;
        g_fmv_skip_no_xa = c.no_xa;
        g_fmv_skip_no_xa_hold = c.no_xa_hold;
        g_m.bytes[0x80020000] = 5; // movie number 5
        int playing_frames = 0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            g_m.decodes = static_cast<uint32_t>(c.frames[i][0]);
            g_m.xa = c.frames[i][1];
            const int skipping = vblank_movie_skip(0);
            EXPECT_EQ(skipping, c.frames[i][2]) << c.what << " frame " << i;
            playing_frames += skipping;
        }
        if (c.table) {
            // Entry 5 of the table (2 bytes each) receives the end total, once per frame.
            ASSERT_EQ(g_m.halves.size(), static_cast<size_t>(playing_frames)) << c.what;
            for (const auto& h : g_m.halves)
                EXPECT_EQ(h, std::make_pair(0x80010000u + 10u, 3u)) << c.what;
            EXPECT_TRUE(g_m.pads.empty());
        } else {
            ASSERT_EQ(g_m.pads.size(), static_cast<size_t>(playing_frames)) << c.what;
            for (const auto& p : g_m.pads)
                EXPECT_EQ(p, std::make_pair(0u, uint16_t{0xFFF7})) << c.what;
            EXPECT_TRUE(g_m.halves.empty());
        }
    }
    // Off, or with netplay or a re-simulation: nothing is touched.
    vblank_media_reset();
    g_m = FakeMachine{};
    g_m.decodes = 9;
    g_m.xa = 1;
    EXPECT_EQ(vblank_movie_skip(1), 0);
    g_auto_skip_fmv = 0;
    EXPECT_EQ(vblank_movie_skip(0), 0);
    EXPECT_TRUE(g_m.pads.empty());
}

// The audio hand-off's gate over a skipped movie and a fast load with the sink.
class VblankAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        spu_init();
        sdl_audio_pump_reset();
        vblank_audio_handoff_reset();
        audio_trace_init();
        saved_cycles = psx_cycle_count;
    }
    void TearDown() override {
        psx_cycle_count = saved_cycles;
        sdl_audio_pump_reset();
        vblank_audio_handoff_reset();
        frontend_state_reset();
    }
    uint64_t saved_cycles = 0;
};

TEST_F(VblankAudio, ASkippedMovieMutesForEightFramesThenFadesIn) {
    // Frames: skipping, turbo; expected gate, fade-in left, whether the pump ran.
    struct Frame {
        int skipping, turbo, gate, fadein;
        bool pumped;
    };
    g_turbo_audio_sink_enabled = 1;
    const Frame frames[] = {
        {0, 0, 0, 0, true},                                                 //
        {1, 0, 1, 0, false},   {1, 0, 1, 0, false},                         // movie
        {0, 0, 1, 0, false},   {0, 0, 1, 0, false},    {0, 0, 1, 0, false}, // 8 held
        {0, 0, 1, 0, false},   {0, 0, 1, 0, false},    {0, 0, 1, 0, false}, //
        {0, 0, 1, 0, false},   {0, 0, 1, 1764, false},                      // unmuted
        {0, 0, 0, 1764, true},                                              // pumps
        {0, 1, 2, 1764, true}, {0, 1, 2, 1764, true},                       // sink
        {0, 0, 0, 1764, true},                                              // back
    };
    uint64_t frame = 0;
    for (const Frame& f : frames) {
        psx_cycle_count += 768 * 735; // one frame of guest time
        const uint64_t sink_before = g_turbo_audio_sink_frames;
        const uint64_t events_before = audio_trace_events_total();
        vblank_audio_handoff(++frame, f.skipping, f.turbo);
        EXPECT_EQ(s_audio_gate, f.gate) << frame;
        EXPECT_EQ(sdl_audio_fadein_left, f.fadein) << frame;
        EXPECT_EQ(g_turbo_audio_sink_active, f.turbo) << frame;
        // A pump with the sink renders into it; any pump traces its frame count.
        if (f.turbo) {
            EXPECT_GT(g_turbo_audio_sink_frames, sink_before) << frame;
        }
        std::vector<AudioTraceEvent> ev(64);
        const uint32_t n = audio_trace_events_get(ev.data(), 64);
        bool pumped = false;
        for (uint32_t i = 0; i < n; ++i)
            pumped |= ev[i].kind == 2 && ev[i].seq >= events_before;
        if (frame > 1) { // the first pump only starts the count
            EXPECT_EQ(pumped, f.pumped) << frame;
        }
    }
}

class VblankHeadless : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        vblank_media_reset();
        sdl_audio_pump_reset();
        vblank_audio_handoff_reset();
        post_load_probe_reset();
        diagnostic_rings_reset();
        psx_machine_reset();
        psx_set_frame_count(0);
        g_headless = true;
    }
    void TearDown() override {
        g_headless = false;
        psx_set_frame_count(0);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        post_load_probe_reset();
        diagnostic_rings_reset();
        frontend_state_reset();
    }
};

TEST_F(VblankHeadless, CountsFramesReleasesBothPadsAndTouchesNoHostDevice) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Event marker{};
    marker.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&marker), 1);
    sio_set_pad_state_slot(0, 0x1234);
    sio_set_pad_state_slot(1, 0x0000);
    for (int i = 1; i <= 300; ++i) {
        psx_frame_count_advance(); // the blank counts its frame; the host frame leaves the count
        sdl_vblank_present();
        EXPECT_EQ(psx_frame_count(), static_cast<uint64_t>(i));
    }
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    // No event was drained: a headless frame never polls the window system.
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 1);
    // Nothing was presented, and the stack profile sampled every 128th frame.
    EXPECT_EQ(present_ring_total(), 0u);
    EXPECT_EQ(g_stack_prof_seq, 2u);
    EXPECT_EQ(g_stack_prof[1].frame, 256u);
    EXPECT_GT(g_stack_used_max_kb, 0u);
}

// The windowed host frame only while a game window is up and the run is not headless; the other
// one ends every frame without a picture.
TEST_F(VblankHeadless, TheWindowAndTheHeadlessSwitchChooseTheHostFrame) {
    alignas(8) char window_stand_in[8] = {};
    const struct {
        bool headless, window;
        const char* frame;
    } cases[] = {
        {true, false, "windowless"},
        {true, true, "windowless"},
        {false, false, "windowless"},
        {false, true, "windowed"},
    };
    for (const auto& c : cases) {
        g_headless = c.headless;
        sdl_window = c.window ? reinterpret_cast<SDL_Window*>(window_stand_in) : nullptr;
        EXPECT_STREQ(host_frame_current().name, c.frame) << c.headless << c.window;
    }
    sdl_window = nullptr;
    const HostFrame& windowless = host_frame_windowless();
    EXPECT_EQ(windowless.pace(HostFrameMedia{}), HostFrameEnd::skip);
    EXPECT_FALSE(windowless.present());
}

} // namespace

namespace {

// The probe's own run, armed by a load with the switch on, over 300 vertical blanks.
class PostLoadProbeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        post_load_probe_reset();
        gpu_init();
    }
    void TearDown() override {
        unsetenv("PSX_POST_LOAD_PROBE");
        post_load_probe_reset();
    }
    // Numbers of the per-frame lines, and the other lines, of a captured run.
    static void split(const std::string& text, std::vector<int>* numbers,
                      std::vector<std::string>* others) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            int n = 0;
            if (std::sscanf(line.c_str(), "post_load_probe #%d:", &n) == 1)
                numbers->push_back(n);
            else if (!line.empty())
                others->push_back(line);
            pos = end + 1;
        }
    }
};

TEST_F(PostLoadProbeRun, SwitchedOffALoadArmsNothing) {
    for (const char* value : {"0", "off", ""}) {
        post_load_probe_reset();
        setenv("PSX_POST_LOAD_PROBE", value, 1);
        testing::internal::CaptureStderr();
        post_load_probe_arm_after_load();
        post_load_probe_step(0, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
        EXPECT_EQ(post_load_probe_frames_left(), 0);
    }
    // The switch is read once: setting it later changes nothing for the session.
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    post_load_probe_arm_after_load();
    EXPECT_EQ(post_load_probe_frames_left(), 0);
}

TEST_F(PostLoadProbeRun, PrintsItsScheduleAndReportsAStallWhenDrawingResumes) {
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    post_load_probe_arm_after_load();
    EXPECT_EQ(post_load_probe_frames_left(), 300);
    for (int n = 1; n <= 300; ++n) {
        // Frames 100..102 draw nothing: the GPU gets no word.
        if (n < 100 || n > 102) gpu_write_gp0(0);
        post_load_probe_step(n % 2, 1);
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(post_load_probe_frames_left(), 0);
    std::vector<int> numbers, expected;
    std::vector<std::string> others;
    split(text, &numbers, &others);
    for (int n = 1; n <= 32; ++n)
        expected.push_back(n);
    for (int n = 45; n <= 300; n += 15) {
        if (n == 105) expected.insert(expected.end(), {100, 101, 102});
        expected.push_back(n);
    }
    EXPECT_EQ(numbers, expected);
    ASSERT_EQ(others.size(), 5u) << text;
    EXPECT_EQ(others[0], "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                         "live_pc/ci/adv diag on)");
    EXPECT_EQ(others[1].rfind("post_load_probe STALL_END at #103 after 3 vblanks (", 0), 0u)
        << others[1];
    EXPECT_EQ(others[2].rfind("post_load_probe stall_pcs (end): 0x", 0), 0u) << others[2];
    EXPECT_EQ(others[3].rfind("post_load_probe live_pcs (end): 0x", 0), 0u) << others[3];
    EXPECT_EQ(others[4], "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 "
                         "gp0_tot=297");
    // Each line reports the words since the previous step and the step's two arguments.
    EXPECT_NE(text.find("post_load_probe #2: "), std::string::npos);
    const size_t line2 = text.find("post_load_probe #2: ");
    const std::string second = text.substr(line2, text.find('\n', line2) - line2);
    EXPECT_NE(second.find(" turbo=0 reached=1 "), std::string::npos) << second;
    EXPECT_NE(second.find(" gp0=1 "), std::string::npos) << second;
    EXPECT_EQ(second.substr(second.size() - 34), "idle_skip(n=0 cyc=0) hz(n=0 cyc=0)") << second;
}

} // namespace

namespace {

// A performance counter the tests move by hand.
uint64_t g_ticks = 0;
uint64_t fake_counter() {
    return g_ticks;
}

class VblankKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        frontend_state_reset();
        host_osd_reset();
        fps_readout_reset();
        fps_readout_set_clock(fake_counter, 1000);
        host_keymap_load(nullptr); // the built-in bindings
        unsetenv("PSX_FPS_TELEMETRY");
        psx_set_frame_count(0);
        g_ticks = 0;
    }
    void TearDown() override {
        fps_readout_set_clock(nullptr, 0);
        fps_readout_reset();
        host_osd_reset();
        frontend_state_reset();
        unsetenv("PSX_FPS_TELEMETRY");
        psx_set_frame_count(0);
    }
    static SDL_Event key(SDL_Keycode code, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
};

TEST_F(VblankKeys, VolumeKeysStepByFiveAndRepeat) {
    struct Step {
        SDL_Keycode code;
        bool repeat;
        int volume;
    };
    host_volume_set(90);
    for (const Step s : {Step{SDLK_KP_PLUS, false, 95}, Step{SDLK_KP_PLUS, true, 100},
                         Step{SDLK_KP_PLUS, true, 100}, Step{SDLK_KP_MINUS, true, 95},
                         Step{SDLK_MINUS, false, 95}}) {
        vblank_handle_event(key(s.code, 0, s.repeat));
        EXPECT_EQ(host_volume_get(), s.volume);
    }
    // The bar shows the new value.
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);
}

TEST_F(VblankKeys, TheFpsReadoutUpdatesAtMostOnceASecond) {
    host_osd_set_clock([] { return 1000u; });
    EXPECT_FALSE(fps_readout_enabled());
    vblank_handle_event(key(SDLK_f, 0, true)); // a repeat does not toggle
    EXPECT_FALSE(fps_readout_enabled());
    vblank_handle_event(key(SDLK_f));
    EXPECT_TRUE(fps_readout_enabled());
    int w = 0;
    void* px = nullptr;
    ASSERT_EQ(host_osd_image(&px, &w, nullptr), 1);
    EXPECT_EQ(w, 14 * 16 + 8); // the toast "FPS readout on"

    testing::internal::CaptureStderr();
    // Ticks are milliseconds here: 1000 a second.
    struct Frame {
        uint64_t frame, ticks;
    };
    for (const Frame f : {Frame{10, 0}, Frame{40, 500}, Frame{70, 999}, Frame{71, 1000},
                          Frame{100, 1500}, Frame{101, 2000}, Frame{131, 4000}}) {
        psx_set_frame_count(f.frame);
        g_ticks = 10000 + f.ticks; // a counter never reads 0
        fps_readout_frame();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[FPS] game: 61.0 fps (1.02x) | frames: 71\n"
              "[FPS] game: 30.0 fps (0.50x) | frames: 101\n"
              "[FPS] game: 15.0 fps (0.25x) | frames: 131\n");
    host_osd_set_clock(nullptr);

    // Off again: the status line goes, and nothing more is printed.
    vblank_handle_event(key(SDLK_f));
    EXPECT_FALSE(fps_readout_enabled());
    testing::internal::CaptureStderr();
    psx_set_frame_count(500);
    g_ticks = 19000;
    fps_readout_frame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(VblankKeys, TheSwitchTurnsTheReadoutOnFromTheStart) {
    for (const char* value : {"1", "yes"}) {
        fps_readout_reset();
        setenv("PSX_FPS_TELEMETRY", value, 1);
        EXPECT_TRUE(fps_readout_enabled()) << value;
    }
    for (const char* value : {"0", ""}) {
        fps_readout_reset();
        setenv("PSX_FPS_TELEMETRY", value, 1);
        EXPECT_FALSE(fps_readout_enabled()) << value;
    }
}

TEST_F(VblankKeys, ClosingTheWindowEndsTheProcessWithStatusZero) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EXIT(vblank_handle_event(quit), testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

TEST(FrameSkip, FastForwardSpeedFromTheSwitchAndItsToast) {
    struct Speed {
        const char* text;
        int multiplier;
    };
    for (const Speed s :
         {Speed{nullptr, 4}, Speed{"", 4}, Speed{"max", FAST_FORWARD_MAX},
          Speed{"MAX", FAST_FORWARD_MAX}, Speed{"0", FAST_FORWARD_MAX}, Speed{"Max", 4},
          Speed{"20", 4}, Speed{"1", 4}, Speed{"2", 2}, Speed{"16", 16}, Speed{"3x", 3}})
        EXPECT_EQ(fast_forward_parse_speed(s.text), s.multiplier) << (s.text ? s.text : "unset");

    // The switch is read once a session.
    frame_skip_reset();
    setenv("PSX_FAST_FORWARD_SPEED", "8", 1);
    EXPECT_EQ(fast_forward_multiplier(), 8);
    setenv("PSX_FAST_FORWARD_SPEED", "2", 1);
    EXPECT_EQ(fast_forward_multiplier(), 8);
    frame_skip_reset();
    EXPECT_EQ(fast_forward_multiplier(), 2);
    unsetenv("PSX_FAST_FORWARD_SPEED");
    frame_skip_reset();

    char text[40];
    fast_forward_toast(3, text, int(sizeof text));
    EXPECT_STREQ(text, "Fast forward: 3x");
    fast_forward_toast(16, text, int(sizeof text));
    EXPECT_STREQ(text, "Fast forward: 16x");
    fast_forward_toast(FAST_FORWARD_MAX, text, int(sizeof text));
    EXPECT_STREQ(text, "Fast forward: max");
}

// The windowed frame's course over runs of frames with the same facts. Course letters: P
// presented, f skipped by fast-forward, l by fast loading, m by the movie skip. Waits are in ms
// on an 18 ms frame, each on every frame that reaches its step.
TEST(FramePlan, WaitsSkipsAndResamplesFrameByFrame) {
    FramePlanInputs base{};
    base.frame_period_ms = 18.0;
    base.wall_pace = true;
    base.low_latency_input = true;
    const auto with = [&](auto change) {
        FramePlanInputs in = base;
        change(in);
        return in;
    };
    const auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        const char* what;
        FramePlanInputs in;
        std::string course;
        double ff_wait, load_wait, wall_wait;
        bool wall_step, resample; // on presented frames
    };
    const Case cases[] = {
        {"wall clock paces", base, "PPPP", 0, 0, 18, true, true},
        {"driver vsync paces", with([](auto& i) { i.wall_pace = false; }), "PPP", 0, 0, 0, true,
         true},
        {"low-latency input off", with([](auto& i) { i.low_latency_input = false; }), "PP", 0, 0,
         18, true, false},
        {"self-check locks input", with([](auto& i) { i.input_locked = true; }), "PP", 0, 0, 18,
         true, false},
        {"pad 0 holds the frame's own word", with([](auto& i) { i.pads_scripted = true; }), "PP", 0,
         0, 18, true, false},
        {"re-simulation paces elsewhere", with([](auto& i) { i.paced_elsewhere = true; }), "PP", 0,
         0, 0, false, false},
        {"fast-forward 2x", with([](auto& i) { i.ff_held = true, i.ff_multiplier = 2; }), "fPfPfP",
         9, 0, 0, true, true},
        {"fast-forward 3x", with([](auto& i) { i.ff_held = true, i.ff_multiplier = 3; }), "fPfP", 6,
         0, 0, true, true},
        {"fast-forward 4x", with([](auto& i) { i.ff_held = true, i.ff_multiplier = 4; }), "fPfP",
         4.5, 0, 0, true, true},
        {"fast-forward 5x", with([](auto& i) { i.ff_held = true, i.ff_multiplier = 5; }),
         "fffPfffP", 3.6, 0, 0, true, true},
        {"fast-forward 16x", with([](auto& i) { i.ff_held = true, i.ff_multiplier = 16; }),
         "fffPfffP", 1.125, 0, 0, true, true},
        {"fast-forward max",
         with([](auto& i) { i.ff_held = true, i.ff_multiplier = FAST_FORWARD_MAX; }), "fffPfffP", 0,
         0, 0, true, true},
        {"fast-forward with no frame period",
         with([](auto& i) { i.ff_held = true, i.ff_multiplier = 4, i.frame_period_ms = 0; }),
         "fPfP", 0, 0, 0, true, true},
        {"fast loading without a wall multiplier", with([](auto& i) { i.turbo = true; }),
         times(times("l", 29) + "P", 2), 0, 0, 18, true, true},
        {"fast loading at multiplier 1 does not wait",
         with([](auto& i) { i.turbo = true, i.load_wall_multiplier = 1; }), times("l", 29) + "P", 0,
         0, 18, true, true},
        {"fast loading at 3x wall speed",
         with([](auto& i) { i.turbo = true, i.load_wall_multiplier = 3; }),
         times(times("l", 29) + "P", 2), 0, 6, 0, true, true},
        {"movie skip", with([](auto& i) { i.skipping = true; }), times(times("m", 29) + "P", 2), 0,
         0, 18, true, true},
        {"fast-forward over fast loading", with([](auto& i) {
             i.ff_held = true, i.ff_multiplier = 2, i.turbo = true, i.load_wall_multiplier = 3;
         }),
         times("fl", 29) + "fP", 9, 6, 0, true, true},
        // Each thins the frames the other lets through.
        {"fast loading over a skipped movie",
         with([](auto& i) { i.turbo = true, i.skipping = true; }), times(times("l", 29) + "m", 2),
         0, 0, 18, true, true},
    };
    for (const Case& c : cases) {
        FramePlanState state;
        std::string course;
        for (size_t n = 0; n < c.course.size(); ++n) {
            const FramePlan p = frame_plan(c.in, &state);
            const char got = "Pflm"[p.end];
            course += got;
            const char want = c.course[n];
            const std::string at = std::string(c.what) + ", frame " + std::to_string(n);
            EXPECT_DOUBLE_EQ(p.ff_wait_ms, c.in.ff_held ? c.ff_wait : 0) << at;
            // Fast loading is reached on every frame fast-forward lets through.
            const bool load_step = c.in.turbo && want != 'f';
            EXPECT_EQ(p.count_load_frame, load_step) << at;
            EXPECT_DOUBLE_EQ(p.load_wait_ms, load_step ? c.load_wait : 0) << at;
            const bool shown = want == 'P';
            EXPECT_EQ(p.wall_step, shown && c.wall_step) << at;
            EXPECT_DOUBLE_EQ(p.wall_wait_ms, shown ? c.wall_wait : 0) << at;
            EXPECT_EQ(p.resample, shown && c.resample) << at;
            EXPECT_EQ(p.ff_toast, c.in.ff_held && n == 0) << at;
        }
        EXPECT_EQ(course, c.course) << c.what;
    }
}

TEST(FramePlan, LettingGoOfTheTurboKeyStartsTheNextHoldAfresh) {
    FramePlanInputs in{};
    in.frame_period_ms = 18.0;
    in.wall_pace = true;
    in.ff_multiplier = 8;
    FramePlanState state;
    // Held, released, held again: every frame is shown while released, and the next hold shows
    // its toast again and starts skipping from its first frame.
    const struct {
        bool held;
        char end;
        bool toast;
    } frames[] = {{true, 'f', true}, {true, 'f', false}, {false, 'P', false}, {false, 'P', false},
                  {true, 'f', true}, {true, 'f', false}, {true, 'f', false},  {true, 'P', false}};
    for (const auto& f : frames) {
        in.ff_held = f.held;
        const FramePlan p = frame_plan(in, &state);
        EXPECT_EQ("Pflm"[p.end], f.end);
        EXPECT_EQ(p.ff_toast, f.toast);
    }
    // The session's counters are forgotten with the speed.
    *frame_plan_state() = state;
    frame_skip_reset();
    EXPECT_EQ(frame_plan_state()->turbo_skip, 0);
    EXPECT_FALSE(frame_plan_state()->turbo_was_down);
}

TEST(FrameSkip, FastLoadingAndMovieSkipShowOneFrameInThirty) {
    int counter = 0, shown = 0;
    for (int i = 1; i <= 90; ++i) {
        if (!present_skip_tick(&counter)) {
            ++shown;
            EXPECT_EQ(i % 30, 0) << i;
        }
    }
    EXPECT_EQ(shown, 3);
}

TEST(FrameSkip, TheAdaptiveAspectFollowsTheWindow) {
    struct Case {
        int w, h, num, den;
    };
    for (const Case c :
         {Case{1000, 1000, 4, 3}, Case{640, 480, 4, 3}, Case{2560, 1080, 16, 9},
          Case{1920, 1080, 16, 9}, Case{1920, 1200, 8, 5}, Case{1281, 960, 427, 320}}) {
        int num = 0, den = 0;
        ASSERT_TRUE(adaptive_aspect(c.w, c.h, 16, 9, &num, &den));
        EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
    }
    int num = 7, den = 7;
    EXPECT_FALSE(adaptive_aspect(0, 480, 16, 9, &num, &den));
    EXPECT_EQ(num, 7);
}

} // namespace

namespace {

// A virtual gamepad records the rumble requests it receives, or refuses them.
struct RumbleLog {
    std::vector<std::array<uint16_t, 2>> requests;
    bool refuse = false;
};
RumbleLog g_rumble;

class PadRumble : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        desc.Rumble = [](void*, Uint16 low, Uint16 high) {
            if (g_rumble.refuse) return SDL_SetError("motor jammed");
            g_rumble.requests.push_back({low, high});
            return 0;
        };
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index_, 0) << SDL_GetError();
        pad_ = host_gamepad_open(index_);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
        player_input_reset();
        g_players[0].gamepad = pad_;
        sio_init();
        sio_set_pad_connected(0, true);
        g_rumble = RumbleLog{};
        pad_rumble_forget_switch();
    }
    void TearDown() override {
        g_players[0].gamepad = nullptr;
        player_input_reset();
        host_gamepad_close(pad_);
        if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        unsetenv("PSX_RUMBLE_TRACE");
        pad_rumble_forget_switch();
    }
    int index_ = -1;
    HostGamepad* pad_ = nullptr;
};

TEST_F(PadRumble, MotorsAreRenewedWhileRunningAndStoppedOnce) {
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    struct Frame {
        uint8_t small, large;
        std::vector<std::array<uint16_t, 2>> sent; // (low frequency, high frequency)
    };
    const Frame frames[] = {
        {0, 0, {}}, // nothing before a first value
        {0, 0x40, {{0x40 * 257, 0}}},
        {0, 0x40, {}}, // renewed, which SDL keeps as a later end of the same request
        {0, 0x41, {{0x41 * 257, 0}}},
        {1, 0xFF, {{0xFFFF, 0xFFFF}}}, // the small motor is on or off
        {0, 0, {{0, 0}}},              // one stop
        {0, 0, {}},
    };
    testing::internal::CaptureStdout();
    for (const Frame& f : frames) {
        pad_rumble_small[0] = f.small;
        pad_rumble_large[0] = f.large;
        g_rumble.requests.clear();
        forward_pad_rumble();
        SDL_GameControllerUpdate();
        EXPECT_EQ(g_rumble.requests, f.sent) << int(f.small) << "/" << int(f.large);
    }
    // A change is traced; the first frame counts as one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane rumble: slot=1 small=0 large=0\n"
                                                      "corvane rumble: slot=1 small=0 large=64\n"
                                                      "corvane rumble: slot=1 small=0 large=65\n"
                                                      "corvane rumble: slot=1 small=1 large=255\n"
                                                      "corvane rumble: slot=1 small=0 large=0\n");
}

TEST_F(PadRumble, ARefusedRequestIsReportedOncePerPlayer) {
    g_rumble.refuse = true;
    pad_rumble_large[0] = 0x80;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        forward_pad_rumble();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("corvane runtime: controller for slot 1 rejected rumble: ", 0), 0u) << err;
    EXPECT_EQ(err.find("rejected", err.find("rejected") + 1), std::string::npos) << err;
}

} // namespace

namespace {

class RuntimePerf : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_perf_reset();
        runtime_perf_set_clock(fake_counter, 1000); // ticks are milliseconds
        for (const char* name :
             {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW"})
            unsetenv(name);
    }
    void TearDown() override {
        SetUp();
        runtime_perf_set_clock(nullptr, 0);
    }
};

TEST_F(RuntimePerf, SwitchValuesAreCheckedAndClamped) {
    struct Interval {
        const char* text;
        bool ok;
        uint32_t ms;
    };
    for (const Interval c :
         {Interval{"1000", true, 1000}, Interval{"100", true, 250},
          Interval{"9999999", true, 600000}, Interval{"12x", false, 5000},
          Interval{"", false, 5000}, Interval{"-5", false, 5000}, Interval{" 300", false, 5000}}) {
        uint32_t ms = 5000;
        EXPECT_EQ(runtime_perf_parse_interval(c.text, &ms), c.ok) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
    }
    struct Bench {
        const char* text;
        bool ok;
    };
    for (const Bench c : {Bench{"3:5", true}, Bench{"1:2", true}, Bench{"0:5", false},
                          Bench{"5:5", false}, Bench{"6:5", false}, Bench{"3:", false},
                          Bench{"3:5x", false}, Bench{"a:b", false}, Bench{"3", false}}) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(runtime_perf_parse_bench(c.text, &a, &b), c.ok) << c.text;
    }
    // Off: nothing is printed and nothing read.
    testing::internal::CaptureStdout();
    runtime_perf_frame_begin(1);
    EXPECT_FALSE(runtime_perf_enabled());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // On with bad values: each is reported once and its default kept.
    runtime_perf_reset();
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "12x", 1);
    setenv("PSX_BENCH_WINDOW", "5:5", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runtime_perf_frame_begin(1);
    runtime_perf_frame_begin(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='12x'\n"
              "corvane: ignoring invalid PSX_BENCH_WINDOW='5:5' (expected start:end, start >= 1, "
              "end > start)\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: runtime perf diagnostics enabled: interval=5000 ms\n");
}

TEST_F(RuntimePerf, BenchWindowAndCadenceLines) {
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "250", 1);
    setenv("PSX_BENCH_WINDOW", "3:7", 1);
    testing::internal::CaptureStdout();
    // Each frame: 10 ms of guest work, then 6 ms of host work.
    g_ticks = 1000;
    for (uint64_t frame = 1; frame <= 20; ++frame) {
        g_ticks += 10;
        runtime_perf_frame_begin(frame);
        g_ticks += 6;
        runtime_perf_frame_end();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        out.rfind("corvane: runtime perf diagnostics enabled: interval=250 ms, bench=3:7\n", 0), 0u)
        << out;
    // Frames 3..7: four frames of 16 ms, 40 ms of it guest work.
    EXPECT_NE(out.find("[BENCH] window=3:7 frames=4 wall_ms=64.000 guest_work_ms=40.000 "
                       "pacer_ms=0.000 "),
              std::string::npos)
        << out;
    // The first cadence line after 250 ms: frame 17 (16 frames of 16 ms = 256 ms from frame 1),
    // 62.5 frames a second, 625 ms of guest work a second.
    const size_t cadence = out.find("corvane: runtime cadence: ");
    ASSERT_NE(cadence, std::string::npos) << out;
    EXPECT_EQ(out.find("corvane: runtime cadence: ", cadence + 1), std::string::npos) << out;
    const std::string line = out.substr(cadence, out.find('\n', cadence) - cadence);
    EXPECT_EQ(line.rfind("corvane: runtime cadence: guest=62.50 Hz, spu=", 0), 0u) << line;
    EXPECT_NE(line.find("; work guest=625.0 pacer=0.0 autocapture=0.0 provider_poll=0.0 ms/s"),
              std::string::npos)
        << line;
}

} // namespace
