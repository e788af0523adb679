#include "frontend/audio_lockstep.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/sdl_audio_stream.h"
#include "core/cpu/cycle_clock.h"
#include "media/spu.h"
#include "tests/frontend/sine_measure.h"
#include "tests/support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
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
        unsetenv("SDL_DISKAUDIODELAY");
        unsetenv("CORVANE_AUDIO_LOCKSTEP");
        audio_lockstep_mode_forget();
        psx_sdl_audio_set_clock_hook(nullptr, nullptr);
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

// The ring path into SDL's disk driver, run unpaced: the device's thread pulls as fast as it can
// and the clock hook, called before each pull, pushes a 1 kHz sine at 44.1 kHz up to 190 ms ahead
// of the frames the 48 kHz device has pulled so far. Both ends follow the device's frame count,
// never the wall clock, so every machine captures the same samples.
struct DiskCapture {
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = -1, rate = 0, stats_ok = 0;
    bool reached_end = false;
    int64_t frames_at_end = 0;
    std::vector<int16_t> samples; // what the callback gave the device, from its first pull
};

struct SimulatedDevice {
    static constexpr int64_t kEndFrames = 48000 * 8 / 5; // 1.6 s of the device's time
    int64_t pulled = 0;
    int64_t pushed = 0;
    std::vector<int16_t> block;
    DiskCapture* capture = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool released = false;

    static void before_pull(void* userdata, int frames) {
        auto* d = static_cast<SimulatedDevice*>(userdata);
        if (d->pulled >= kEndFrames && !d->done) {
            DiskCapture& c = *d->capture;
            c.stats_ok = psx_audio_out_stats(&c.fill, &c.target, &c.underruns, &c.overflows,
                                             &c.correction, &c.legacy, &c.rate);
            c.frames_at_end = d->pulled;
            std::unique_lock<std::mutex> lock(d->m);
            d->done = true;
            d->cv.notify_all();
            // Held here until the test has read the figures, so the device stops at the end.
            d->cv.wait_for(lock, std::chrono::minutes(2), [d] { return d->released; });
        }
        if (!d->done) {
            const int64_t due = (d->pulled * 44100 + int64_t{48000} * 44100 * 19 / 100) / 48000;
            d->block.clear();
            for (; d->pushed < due; ++d->pushed) {
                const double v = 12000.0 * std::sin(2.0 * M_PI * 1000.0 * d->pushed / 44100.0);
                d->block.push_back(static_cast<int16_t>(std::lrint(v)));
                d->block.push_back(static_cast<int16_t>(std::lrint(-v)));
            }
            host_audio_push(d->block.data(), static_cast<int>(d->block.size() / 2));
        }
        d->pulled += frames;
    }
};

DiskCapture capture_through_disk_driver(const std::filesystem::path& file) {
    DiskCapture c;
    SimulatedDevice device;
    device.capture = &c;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    g_audio_freq = 48000;
    psx_sdl_audio_set_clock_hook(SimulatedDevice::before_pull, &device);
    host_audio_open();
    EXPECT_NE(sdl_audio_device, 0u) << SDL_GetError();
    EXPECT_TRUE(s_drc_ready);
    EXPECT_EQ(g_audio_host_rate, 48000);
    if (sdl_audio_device && s_drc_ready) {
        std::unique_lock<std::mutex> lock(device.m);
        c.reached_end =
            device.cv.wait_for(lock, std::chrono::minutes(2), [&] { return device.done; });
    }
    {
        std::lock_guard<std::mutex> lock(device.m);
        device.released = true;
        device.cv.notify_all();
    }
    host_audio_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    psx_sdl_audio_set_clock_hook(nullptr, nullptr);
    // The paused device wrote silence before the first pull: the pulls are the file's tail.
    std::vector<int16_t> all(std::filesystem::file_size(file) / 2);
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * 2));
    const size_t pulled = static_cast<size_t>(device.pulled) * 2;
    EXPECT_GE(all.size(), pulled);
    c.samples.assign(all.end() - static_cast<std::ptrdiff_t>(std::min(pulled, all.size())),
                     all.end());
    return c;
}

TEST_F(HostAudio, TheDiskDriverCapturesTheRingsOutputAtTheDeviceRate) {
    const DiskCapture c = capture_through_disk_driver(dir() / "device.raw");
    ASSERT_TRUE(c.reached_end) << "the device never pulled 1.6 s of sound";
    ASSERT_EQ(c.stats_ok, 1);
    EXPECT_EQ(c.target, 180.0);
    EXPECT_EQ(c.rate, 48000);
    EXPECT_EQ(c.legacy, 0);
    EXPECT_EQ(c.overflows, 0u);
    EXPECT_EQ(c.underruns, 0u);
    EXPECT_LE(std::fabs(c.correction), 0.005);

    // Past the priming silence and the fade-in, up to the end of the run.
    const std::vector<int16_t>& samples = c.samples;
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    first = (first / 2 + 48000 / 20) * 2; // 50 ms after the sound starts
    const size_t end = std::min(samples.size(), static_cast<size_t>(c.frames_at_end) * 2);
    ASSERT_GT(end, first + 48000 * 2) << "at least a second of sound";
    const std::filesystem::path cut = dir() / "steady.raw";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data() + first),
               static_cast<std::streamsize>((end - first) * 2));
    const SineMeasure m = measure_sine(cut, 48000);
    ASSERT_TRUE(m.ok) << m.report;
    // The drift controller may stretch the pitch by up to 0.5 % while it settles the fill.
    EXPECT_NEAR(m.freq, 1000.0, 10.0) << m.report;
    EXPECT_NEAR(m.amp, 12000.0, 12000.0 * 0.02) << m.report;
    EXPECT_LT(m.resid, 0.01 * 12000.0) << m.report;
}

// In lockstep the unpaced disk driver plays what the guest handed over, whatever the pace and
// the block sizes of the hand-off: two guests that push the same 1.5 s of a 1 kHz sine, one in
// small blocks at full speed and one in large blocks with pauses, leave the same samples on the
// 48 kHz device, with no underrun. Without lockstep the device runs ahead of both.
std::vector<int16_t> lockstep_capture(const std::filesystem::path& file, int block, int pause_us) {
    setenv("CORVANE_AUDIO_LOCKSTEP", "1", 1);
    audio_lockstep_mode_forget();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    g_audio_freq = 48000;
    host_audio_open();
    EXPECT_NE(sdl_audio_device, 0u) << SDL_GetError();
    EXPECT_TRUE(s_drc_ready);
    // The guest may stage a second ahead of the device, which pulls 190 ms behind what it was
    // given: the sine is followed by silence long enough to bring all of it to the device
    // before the close.
    constexpr int kSine = 44100 * 3 / 2, kFrames = kSine + 44100 * 3 / 2;
    std::vector<int16_t> pcm;
    for (int at = 0; at < kFrames; at += block) {
        pcm.clear();
        for (int k = at; k < std::min(at + block, kFrames); ++k) {
            const double v =
                k < kSine ? 12000.0 * std::sin(2.0 * M_PI * 1000.0 * k / 44100.0) : 0.0;
            pcm.push_back(static_cast<int16_t>(std::lrint(v)));
            pcm.push_back(static_cast<int16_t>(std::lrint(-v)));
        }
        host_audio_push(pcm.data(), static_cast<int>(pcm.size() / 2));
        if (pause_us) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    }
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 9, overflows = 9;
    int legacy = -1, rate = 0;
    EXPECT_EQ(
        psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate),
        1);
    EXPECT_EQ(underruns, 0u);
    EXPECT_EQ(overflows, 0u);
    host_audio_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::vector<int16_t> all(std::filesystem::file_size(file) / 2);
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * 2));
    // The paused device's silence before the first pull is as long as the open took; from the
    // sound's start on, the pulls waited for the guest.
    const auto first = std::find_if(all.begin(), all.end(), [](int16_t v) { return v != 0; });
    return std::vector<int16_t>(first, all.end());
}

TEST_F(HostAudio, LockstepPlaysTheSameSamplesWhateverThePaceOfTheHandOff) {
    const std::vector<int16_t> quick = lockstep_capture(dir() / "quick.raw", 441, 0);
    const std::vector<int16_t> halting = lockstep_capture(dir() / "halting.raw", 4000, 2000);
    // The sine's 1.5 s and a tenth of a second of the silence after it, at 48 kHz, stereo.
    const size_t compared = 48000 * 16 / 10 * 2;
    ASSERT_GE(quick.size(), compared);
    ASSERT_GE(halting.size(), compared);
    EXPECT_TRUE(std::equal(quick.begin(), quick.begin() + compared, halting.begin()));
    const std::filesystem::path cut = dir() / "steady.raw";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(quick.data() + 48000 / 10 * 2),
               static_cast<std::streamsize>(48000 * 13 / 10 * 2 * 2));
    const SineMeasure m = measure_sine(cut, 48000);
    ASSERT_TRUE(m.ok) << m.report;
    EXPECT_NEAR(m.freq, 1000.0, 10.0) << m.report;
    EXPECT_LT(m.resid, 0.01 * 12000.0) << m.report;
}

TEST_F(HostAudio, TheLegacyPathCountsAPumpThatFindsTheDeviceDrained) {
    setenv("CORVANE_AUDIO_LEGACY", "1", 1);
    audio_legacy_mode_forget();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir() / "legacy.raw").c_str(), 1);
    spu_init();
    sdl_audio_pump_reset();
    host_audio_open();
    ASSERT_TRUE(audio_legacy_mode());
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    EXPECT_FALSE(s_drc_ready); // the legacy path queues on the device, no ring
    const uint64_t saved_cycles = psx_cycle_count;
    auto pump_frames = [](uint64_t frames) {
        psx_cycle_count += frames * 768;
        sdl_audio_pump(false);
    };
    pump_frames(1);    // starts the count
    pump_frames(1000); // queued: audio has been delivered
    // Nothing found drained yet.
    double fill = -1, target = -1, correction = -1;
    uint64_t under = 9, over = 9;
    int legacy = -1, rate = 0;
    ASSERT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &correction, &legacy, &rate), 1);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(under, 0u);
    EXPECT_EQ(target, 0.0);
    // The device plays the queue out on its own clock; the next pump finds it empty.
    for (int i = 0; i < 500 && psx_sdl_audio_queued_size(sdl_audio_device) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 0);
    pump_frames(10);
    ASSERT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &correction, &legacy, &rate), 1);
    EXPECT_EQ(under, 1u);
    EXPECT_EQ(g_legacy_underruns, 1u);
    EXPECT_EQ(over, 0u);
    psx_cycle_count = saved_cycles;
    host_audio_close();
    sdl_audio_pump_reset();
    unsetenv("CORVANE_AUDIO_LEGACY");
    audio_legacy_mode_forget();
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
