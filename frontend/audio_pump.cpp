#include "frontend/audio_ring.h"
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/sdl_audio_stream.h"

#include "core/cpu/cycle_clock.h"
#include "media/audio_trace.h"
#include "media/spu.h"
#include "state/netplay.h"

#include <algorithm>

namespace {

constexpr uint64_t kCyclesPerFrame = 768; // 33,868,800 Hz / 44,100 Hz
constexpr int kChunkFrames = 2048;
constexpr int kFadeFrames = 1764;
constexpr int kLegacyMaxQueued = 35280; // 200 ms of 44.1 kHz stereo 16-bit
constexpr uint32_t kDeviceTap = 2;

int16_t sdl_audio_buf[kChunkFrames * 2];
bool had_audio = false;
uint64_t prev_underruns = 0;
uint64_t last_cycles = 0;
uint64_t cycle_carry = 0;

// Gains follow the fade's position, so a fade split across pumps rises as one ramp.
void fade_in(int chunk) {
    const int f = sdl_audio_fadein_left;
    if (f <= 0) return;
    const int n = std::min(f, chunk);
    const double start = 1.0 - static_cast<double>(f) / kFadeFrames;
    const double step = ((1.0 - static_cast<double>(f - n) / kFadeFrames) - start) / n;
    for (int i = 0; i < n; ++i) {
        const double g = start + step * i;
        sdl_audio_buf[2 * i] = static_cast<int16_t>(sdl_audio_buf[2 * i] * g);
        sdl_audio_buf[2 * i + 1] = static_cast<int16_t>(sdl_audio_buf[2 * i + 1] * g);
    }
    sdl_audio_fadein_left = f - n;
}

void apply_volume(int chunk) {
    const int32_t v = host_volume_get();
    if (v >= 100) return;
    for (int i = 0; i < chunk * 2; ++i)
        sdl_audio_buf[i] = static_cast<int16_t>(sdl_audio_buf[i] * v / 100);
}

} // namespace

extern "C" {

bool g_audio_cycle_resync = false;
int32_t sdl_audio_fadein_left = 0;
uint64_t g_legacy_underruns = 0;
uint64_t g_turbo_audio_sink_frames = 0;
bool g_audio_unmute_resync = false;
int32_t s_audio_gate = 0;

void sdl_audio_pump_reset(void) {
    had_audio = false;
    prev_underruns = 0;
    last_cycles = 0;
    cycle_carry = 0;
    g_audio_unmute_resync = false;
    g_audio_cycle_resync = false;
    sdl_audio_fadein_left = 0;
    g_legacy_underruns = 0;
    g_turbo_audio_sink_frames = 0;
    s_audio_gate = 0;
}

void sdl_audio_pump(bool midframe) {
    const bool legacy = audio_legacy_mode();
    const bool netplay = psx_netplay_active() != 0;
    const bool device = sdl_audio_device != 0;

    bool deliver = false;
    int level = 0;
    if (!midframe && legacy && device) {
        const int q = psx_sdl_audio_queued_size(sdl_audio_device);
        level = q;
        if (q == 0 && had_audio) {
            ++g_legacy_underruns;
            audio_trace_event(4, 0, 0);
            deliver = true;
        } else if (q > kLegacyMaxQueued) {
            audio_trace_event(3, q, 0);
        } else {
            deliver = true;
        }
    } else if (!midframe && !legacy && device && s_drc_ready) {
        double fill = 0, target = 0, correction = 0;
        uint64_t under = 0, over = 0;
        int is_legacy = 0, rate = 0;
        psx_audio_out_stats(&fill, &target, &under, &over, &correction, &is_legacy, &rate);
        if (g_audio_unmute_resync) {
            prev_underruns = under;
            g_audio_unmute_resync = false;
        } else if (under > prev_underruns) {
            audio_trace_event(4, static_cast<int>(under - prev_underruns), 1);
            prev_underruns = under;
        }
        deliver = true;
        level = static_cast<int>(fill);
    }

    const uint64_t now = psx_get_cycle_count();
    if (g_audio_cycle_resync) {
        // After a load the time that passed is not the guest's: start counting afresh.
        last_cycles = now;
        cycle_carry = 0;
        g_audio_cycle_resync = false;
        if (legacy && device)
            psx_sdl_audio_clear(sdl_audio_device);
        else
            g_audio_unmute_resync = true;
        return;
    }
    const uint64_t elapsed = (last_cycles ? now - last_cycles : 0) + cycle_carry;
    last_cycles = now;
    uint64_t frames = elapsed / kCyclesPerFrame;
    cycle_carry = elapsed % kCyclesPerFrame;
    if (frames == 0) return;
    if (frames > kChunkFrames && !netplay) {
        frames = kChunkFrames; // a host stall: the backlog is dropped, not played late
        cycle_carry = 0;
    }
    audio_trace_event(2, static_cast<int>(frames), static_cast<uint32_t>(level));

    int chunk = 0;
    for (uint64_t left = frames; left > 0; left -= static_cast<uint64_t>(chunk)) {
        chunk = static_cast<int>(std::min<uint64_t>(left, kChunkFrames));
        spu_render(sdl_audio_buf, chunk);
        if (midframe) {
            g_turbo_audio_sink_frames += static_cast<uint64_t>(chunk);
            audio_trace_event(10, chunk, 0);
        }
    }
    if (midframe || !deliver || !device) return;
    fade_in(chunk);
    apply_volume(chunk);
    if (legacy) {
        audio_trace_pcm(kDeviceTap, sdl_audio_buf, chunk);
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, chunk * 4);
        had_audio = true;
    } else {
        host_audio_push(sdl_audio_buf, chunk);
    }
}

void sdl_audio_pump_midframe(void) {
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2);
}

} // extern "C"
