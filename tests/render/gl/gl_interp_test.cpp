// Frame interpolation: which presents the thread takes over, the blend lengths measured between
// captures (on a clock the test drives), the blended picture, resets of the capture ring, a
// thread that cannot start, and shutdown joining the thread.
#include "present_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// The driven clock. A step asked for with advance_us is taken at the main thread's next reading
// (the next capture), so the thread never sees time pass between two captures.
std::atomic<uint64_t> s_fake_now{0}, s_fake_pending{0};
std::thread::id s_main_thread;
uint64_t fake_now() {
    if (std::this_thread::get_id() == s_main_thread) s_fake_now += s_fake_pending.exchange(0);
    return s_fake_now.load();
}
constexpr uint64_t kFreq = 1000000; // microsecond ticks

class InterpTest : public PresentTest {
  protected:
    void SetUp() override {
        PresentTest::SetUp();
        s_fake_now = 5 * kFreq;
        s_fake_pending = 0;
        s_main_thread = std::this_thread::get_id();
    }
    // The driven clock, frozen until the test moves it: the thread draws nothing while the
    // clock stands at the last capture.
    void drive_clock() { glr::interp_set_clock(fake_now, kFreq); }
    void advance_us(uint64_t us) { s_fake_pending += us; }
    // Time passes for the thread too.
    void advance_now_us(uint64_t us) { s_fake_now += s_fake_pending.exchange(0) + us; }

    // A changed VRAM rectangle presented: the whole of (0, 0, w, 240) filled with one colour.
    void present_frame(uint32_t bgr24, int w = 320) {
        fill(0, 0, w, 240, bgr24);
        gl_renderer_present_vram(0, 0, w, 240, 0, 0);
    }
    int valid() {
        int v = -1;
        gl_renderer_interpolation_diag(nullptr, nullptr, &v, nullptr, nullptr, nullptr);
        return v;
    }
    int enabled() {
        int e = -1;
        gl_renderer_interpolation_diag(&e, nullptr, nullptr, nullptr, nullptr, nullptr);
        return e;
    }
    // Waits until pred holds; the minute's bound only ends a broken run (a loaded machine with a
    // software OpenGL can take seconds).
    template <typename Pred> bool eventually(Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            SDL_Delay(2);
        }
        return pred();
    }
};

TEST_F(InterpTest, EnablingPrintsTheTargetAndKeepsTheThread) {
    ASSERT_TRUE(open(64, 48));
    struct Case {
        int on;
        double host, target;
        int blend;
        const char* line;
        int enabled;
        double rate;
    } cases[] = {
        {1, 60, 59.94, 0,
         "corvane: GL frame interpolation enabled: 60.0 FPS target on 60.0 Hz display (linear "
         "blend)\n",
         1, 60},
        {1, 144, -1, 1,
         "corvane: GL frame interpolation enabled: uncapped target on 144.0 Hz display "
         "(motion-adaptive blend)\n",
         1, -1},
        {1, 48, 0, 0, "corvane: GL frame interpolation disabled (host 48.0 Hz)\n", 0, 0},
        {1, 50, 0, 0,
         "corvane: GL frame interpolation enabled: 50.0 FPS target on 50.0 Hz display (linear "
         "blend)\n",
         1, 50},
        {0, 60, 60, 0, "corvane: GL frame interpolation disabled (host 60.0 Hz)\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CaptureStdout();
        gl_renderer_set_interpolation(c.on, c.host, c.target, c.blend);
        EXPECT_EQ(GetCapturedStdout(), c.line);
        int e = -1;
        double host = 0, target = 0;
        gl_renderer_interpolation_diag(&e, nullptr, nullptr, &host, &target, nullptr);
        EXPECT_EQ(e, c.enabled);
        EXPECT_DOUBLE_EQ(host, c.host);
        EXPECT_DOUBLE_EQ(target, c.rate);
        // Disabling keeps the thread; it idles.
        EXPECT_TRUE(glr::interp_thread_running());
    }
}

// The first frame after a reset is presented by the main thread, the following ones by the
// interpolation thread; the blend lasts as long as the captures were apart, within 1/240 s and
// 1/10 s.
TEST_F(InterpTest, CapturesMeasureClampedBlendLengths) {
    ASSERT_TRUE(open(320, 240));
    drive_clock();
    gl_renderer_set_interpolation(1, 60, -1, 0);
    present_frame(0x0000F8);
    EXPECT_EQ(swaps(), 1);
    EXPECT_EQ(valid(), 1);
    struct Case {
        uint64_t apart_us, duration_us;
    } cases[] = {{40000, 40000}, {200000, 100000}, {1000, 4166}, {16683, 16683}};
    uint32_t colour = 0x001000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.apart_us);
        advance_us(c.apart_us);
        present_frame(colour += 0x000800);
        EXPECT_EQ(valid(), 2);
        EXPECT_EQ(glr::interp_duration(), c.duration_us);
    }
    // The main thread never swapped again: the thread presents (nothing yet, the clock stands).
    EXPECT_EQ(swaps(), 1);
}

// Halfway through the blend the window shows mix(previous, current, 0.5); at the end the current
// frame. Both pictures come from the interpolation thread.
TEST_F(InterpTest, ThreadPresentsTheBlendOfTheLastTwoFrames) {
    ASSERT_TRUE(open(320, 240));
    drive_clock();
    gl_renderer_set_interpolation(1, 60, -1, 0);
    present_frame(0x0000F8); // red 248
    advance_us(40000);
    present_frame(0xF80000); // blue 248
    ASSERT_EQ(swaps(), 1);
    const uint64_t first_record = gl_renderer_pres_total();
    advance_now_us(20000);
    auto near = [](uint32_t px, uint32_t want) {
        for (int s = 0; s < 24; s += 8) {
            int a = int(px >> s & 0xFF), b = int(want >> s & 0xFF);
            if (a - b > 1 || b - a > 1) return false;
        }
        return true;
    };
    ASSERT_TRUE(eventually([&] { return swaps() > 1; }));
    EXPECT_TRUE(near(pixel(160, 120), 0x7C007C)) << std::hex << pixel(160, 120);
    EXPECT_TRUE(swapped_off_main_thread());
    advance_now_us(60000);
    const int seen = swaps();
    ASSERT_TRUE(eventually([&] { return swaps() > seen + 1; }));
    EXPECT_EQ(pixel(0, 0), 0x0000F8u);
    EXPECT_EQ(pixel(319, 239), 0x0000F8u);
    // Stop the thread before reading its records.
    gl_renderer_set_interpolation_suspended(1);
    ASSERT_GT(gl_renderer_pres_total(), first_record);
    uint8_t e[36];
    ASSERT_EQ(gl_renderer_pres_get(first_record, e), 1);
    EXPECT_EQ(e[8], GL_PRES_INTERP);
    int16_t f[8];
    std::memcpy(f, e + 14, sizeof f);
    EXPECT_EQ(f[2], 320);
    EXPECT_EQ(f[3], 240);
}

// The thread draws the on-screen images handed over with its newest frame, copied on the main
// thread; it never reads the on-screen display itself, so an element that appears after the
// last capture waits for the next frame.
TEST_F(InterpTest, ThreadDrawsTheOnScreenImagesHandedOverWithItsFrame) {
    ASSERT_TRUE(open(320, 240));
    drive_clock();
    OsdFakes& f = osd_fakes();
    f.active = true;
    gl_renderer_set_interpolation(1, 60, -1, 0);
    present_frame(0x0000F8);
    advance_us(40000);
    present_frame(0xF80000);
    ASSERT_EQ(swaps(), 1);
    f.toast = solid(4, 3, 0xFF00FF00u); // green, drawn at (8, 8)
    advance_now_us(10000);
    int seen = swaps();
    ASSERT_TRUE(eventually([&] { return swaps() > seen + 1; }));
    EXPECT_NE(pixel(9, 9), 0x00FF00u) << "drawn before any frame carried it";
    advance_us(40000);
    present_frame(0x00F800);
    advance_now_us(10000);
    seen = swaps();
    ASSERT_TRUE(eventually([&] { return swaps() > seen + 1; }));
    EXPECT_EQ(pixel(9, 9), 0x00FF00u);
    EXPECT_TRUE(swapped_off_main_thread());
    gl_renderer_set_interpolation_suspended(1);
}

// A new capture size, a suspension or an invalidation empties the ring: the next frame is the
// main thread's again.
TEST_F(InterpTest, ResetsHandThePresentBackToTheMainThread) {
    ASSERT_TRUE(open(320, 240));
    drive_clock();
    gl_renderer_set_interpolation(1, 60, -1, 0);
    struct Case {
        const char* what;
        void (*reset)(InterpTest*);
        int width;
    } cases[] = {
        {"display size", [](InterpTest*) {}, 256},
        {"suspension",
         [](InterpTest*) {
             gl_renderer_set_interpolation_suspended(1);
             gl_renderer_set_interpolation_suspended(0);
         },
         320},
        {"invalidation", [](InterpTest*) { gl_renderer_invalidate_present(); }, 320},
        {"blank frame", [](InterpTest*) { gl_renderer_present_blank(); }, 320},
    };
    uint32_t colour = 0x000008;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_invalidate_present();
        present_frame(colour += 0x000008);
        advance_us(20000);
        present_frame(colour += 0x000008);
        ASSERT_EQ(valid(), 2);
        c.reset(this);
        const int before = swaps();
        advance_us(20000);
        present_frame(colour += 0x000008, c.width);
        EXPECT_EQ(swaps(), before + 1);
        EXPECT_EQ(valid(), 1);
        EXPECT_FALSE(swapped_off_main_thread());
    }
    // Switching from VRAM to wide presentation starts the ring again.
    gl_renderer_set_wide_fast(1);
    GL_BACKEND.wide_configure(424, 52);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_disable_target();
    gl_renderer_invalidate_present();
    present_frame(colour += 0x000008);
    advance_us(20000);
    present_frame(colour += 0x000008);
    ASSERT_EQ(valid(), 2);
    int before = swaps();
    advance_us(20000);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(swaps(), before + 1);
    EXPECT_EQ(valid(), 1);
    advance_us(20000);
    fill(0, 0, 320, 240, colour += 0x000008);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(swaps(), before + 1);
    EXPECT_EQ(valid(), 2);
    GL_BACKEND.wide_configure(0, 0);
    gl_renderer_set_wide_fast(0);
    // While suspended nothing is captured at all.
    gl_renderer_set_interpolation_suspended(1);
    for (int i = 0; i < 3; ++i) {
        before = swaps();
        advance_us(20000);
        present_frame(colour += 0x000008);
        EXPECT_EQ(swaps(), before + 1);
        EXPECT_EQ(valid(), 0);
    }
}

// The held frame after a capture the thread took is that rectangle in its aspect box; shown once
// it becomes a window capture and shows the same again.
TEST_F(InterpTest, HeldFrameFromACaptureIsBoxedThenAWindowCapture) {
    ASSERT_TRUE(open(400, 240));
    drive_clock();
    gl_renderer_set_interpolation(1, 60, -1, 0);
    present_frame(0x0000F8);
    advance_us(20000);
    present_frame(0x00F800); // green 248, captured by the thread's ring and held
    ASSERT_EQ(swaps(), 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    ASSERT_EQ(swaps(), 2);
    const std::vector<uint32_t> held = picture();
    for (int x : {0, 39, 40, 359, 360, 399})
        EXPECT_EQ(held[120 * 400 + x], x >= 40 && x < 360 ? 0x00F800u : 0u) << x;
    EXPECT_EQ(valid(), 0);
    EXPECT_EQ(glr::hold_info().kind, 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(picture(), held);
}

// Without a thread the captured frames would never be shown: interpolation switches itself off
// and presentation stays on the main thread. A later enable starts a new thread.
TEST_F(InterpTest, ThreadThatCannotStartSwitchesInterpolationOff) {
    ASSERT_TRUE(open(320, 240));
    glr::interp_inject_start_failure(true);
    CaptureStderr();
    gl_renderer_set_interpolation(1, 60, 60, 0);
    ASSERT_TRUE(eventually([&] { return enabled() == 0; }));
    EXPECT_THAT(GetCapturedStderr(), HasSubstr("GL frame interpolation thread could not start"));
    EXPECT_FALSE(glr::interp_thread_running());
    for (int i = 0; i < 3; ++i) {
        present_frame(0x000008u * (i + 1));
        EXPECT_EQ(swaps(), i + 1);
    }
    EXPECT_EQ(valid(), 0);
    gl_renderer_set_interpolation(1, 60, 60, 0);
    EXPECT_EQ(enabled(), 1);
    EXPECT_TRUE(glr::interp_thread_running());
}

// Shutdown stops the thread while it is presenting, joins it and leaves nothing behind; a new
// context can start interpolation again.
TEST_F(InterpTest, ShutdownJoinsAPresentingThread) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(open(160, 120));
        gl_renderer_set_interpolation(1, 60, -1, 0);
        present_frame(0x0000F8);
        SDL_Delay(5);
        present_frame(0xF80000);
        const int seen = swaps();
        ASSERT_TRUE(eventually([&] { return swaps() > seen + 2; }));
        gl_renderer_shutdown();
        EXPECT_FALSE(glr::interp_thread_running());
        EXPECT_EQ(enabled(), 0);
        EXPECT_EQ(valid(), 0);
        const int after = swaps();
        SDL_Delay(20);
        EXPECT_EQ(swaps(), after);
    }
}

} // namespace
