#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "core/cycle_clock.h"
#include "media/spu.h"
#include "tests/frontend/sine_measure.h"
#include "tests/support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

class HostAudio : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        saved_freq = g_audio_freq;
        saved_rate = g_audio_host_rate;
    }
    void TearDown() override {
        host_audio_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        g_audio_freq = saved_freq;
        g_audio_host_rate = saved_rate;
        TempDirTest::TearDown();
    }
    int32_t saved_freq = 44100;
    int32_t saved_rate = 44100;
};

TEST_F(HostAudio, WithoutAnAudioDeviceNothingIsDeliveredAndNothingFails) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    host_audio_open();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_FALSE(s_drc_ready);
    const int16_t frames[4] = {1, 2, 3, 4};
    host_audio_push(frames, 2);
    double fill = -1, target = -1, correction = -1;
    uint64_t under = 1, over = 1;
    int legacy = -1, rate = -1;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &correction, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(legacy, 0);
}

TEST_F(HostAudio, TheDiskDriverCapturesTheRingsOutputAtTheDeviceRate) {
    const std::filesystem::path file = dir() / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    g_audio_freq = 48000;
    host_audio_open();
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    ASSERT_TRUE(s_drc_ready);
    EXPECT_EQ(g_audio_host_rate, 48000);

    // The emulation side, in real time: a 1 kHz sine at 44.1 kHz, 190 ms ahead of the device.
    const auto start = std::chrono::steady_clock::now();
    int64_t pushed = 0;
    std::vector<int16_t> block;
    for (;;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > 1.6) break;
        const int64_t due = static_cast<int64_t>((elapsed + 0.19) * 44100.0);
        block.clear();
        for (; pushed < due; ++pushed) {
            const double v = 12000.0 * std::sin(2.0 * M_PI * 1000.0 * pushed / 44100.0);
            block.push_back(static_cast<int16_t>(std::lrint(v)));
            block.push_back(static_cast<int16_t>(std::lrint(-v)));
        }
        host_audio_push(block.data(), static_cast<int>(block.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    double fill = 0, target = 0, correction = 0;
    uint64_t under = 0, over = 0;
    int legacy = -1, rate = 0;
    ASSERT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &correction, &legacy, &rate), 1);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(over, 0u);
    EXPECT_LE(std::fabs(correction), 0.005);
    host_audio_close();

    // Past the priming silence and the fade-in, up to just before the device closed.
    std::vector<int16_t> samples(std::filesystem::file_size(file) / 2);
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    first = (first / 2 + 48000 / 20) * 2; // 50 ms after the sound starts
    const size_t end = samples.size() - std::min<size_t>(samples.size(), 48000 / 10 * 2);
    ASSERT_GT(end, first + 48000); // at least half a second of sound
    const std::filesystem::path cut = dir() / "steady.raw";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data() + first),
               static_cast<std::streamsize>((end - first) * 2));
    const SineMeasure m = measure_sine(cut, 48000);
    ASSERT_TRUE(m.ok) << m.report;
    const double freq = m.freq, amp = m.amp, resid = m.resid;
    const std::string& report = m.report;
    // The drift controller may stretch the pitch by up to 0.5 % while it matches the test's
    // clock to the device's.
    EXPECT_NEAR(freq, 1000.0, 10.0) << report;
    EXPECT_NEAR(amp, 12000.0, 12000.0 * 0.02) << report;
    EXPECT_LT(resid, 0.01 * 12000.0) << report;
}

TEST_F(HostAudio, ThePumpRendersExactlyTheFramesGuestTimeAdvanced) {
    // Midframe pumps render and discard, so the sink counts what was rendered.
    spu_init();
    sdl_audio_pump_reset();
    const uint64_t saved_cycles = psx_cycle_count;
    struct Step {
        uint64_t advance;
        bool resync;
        uint64_t rendered;
    };
    const Step steps[] = {
        {1000, false, 0},                // the first pump only starts the count
        {768 * 100 + 5, false, 100},     // 5 cycles carried over
        {763, false, 1},                 // the carry completes a frame
        {768 * 5000 + 100, false, 2048}, // a stall: the backlog is dropped
        {768 * 2 + 700, false, 2},       // nothing of the backlog returned
        {768 * 40, true, 0},             // after a load the elapsed time is not played
        {768 * 3, false, 3},
    };
    uint64_t total = 0;
    for (const Step& k : steps) {
        psx_cycle_count += k.advance;
        g_audio_cycle_resync = k.resync;
        sdl_audio_pump(true);
        total += k.rendered;
        EXPECT_EQ(g_turbo_audio_sink_frames, total) << k.advance;
        EXPECT_FALSE(g_audio_cycle_resync);
    }
    psx_cycle_count = saved_cycles;
    sdl_audio_pump_reset();
}

} // namespace
