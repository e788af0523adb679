#include "frontend/host_audio.h"

#include "core/interrupts.h"
#include "frontend/audio_lockstep.h"
#include "frontend/audio_ring.h"
#include "frontend/frontend_state.h"
#include "frontend/sdl_audio_stream.h"
#include "config/env_switch.h"
#include "media/audio_trace.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

RabState s_drc{};
constexpr uint32_t kDeviceTap = 2;
constexpr double kTargetMs = 180.0;
int s_legacy_cached = -1; // CORVANE_AUDIO_LEGACY not read yet

} // namespace

extern "C" {

uint32_t sdl_audio_device = 0;
bool s_drc_ready = false;

bool audio_legacy_mode(void) {
    if (s_legacy_cached < 0) {
        const char* v = psx_env_live("CORVANE_AUDIO_LEGACY");
        s_legacy_cached = psx_switch_truth(v, 0);
    }
    return s_legacy_cached == 1;
}

void audio_legacy_mode_forget(void) {
    s_legacy_cached = -1;
}

void sdl_drc_callback(void*, uint8_t* buffer, int bytes) {
    if (!s_drc_ready) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return;
    }
    const int frames = bytes / 4;
    int16_t* out = reinterpret_cast<int16_t*>(buffer);
    rab_pull(&s_drc, out, frames);
    audio_trace_pcm(kDeviceTap, out, frames);
}

void host_audio_open(void) {
    audio_trace_init();
    // The pump runs with or without a device: the SPU keeps pace with the guest either way.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    const bool legacy = audio_legacy_mode();
    PsxAudioSpec want{};
    want.frequency = g_audio_freq;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = legacy ? nullptr : sdl_drc_callback;
    PsxAudioSpec have{};
    sdl_audio_device = psx_sdl_audio_open(&want, &have);
    if (!sdl_audio_device) return;
    if (!legacy) {
        RabConfig c;
        rab_config_defaults(&c);
        c.channel_count = 2;
        c.in_rate = 44100.0;
        c.out_rate = have.frequency;
        c.target_ms = kTargetMs;
        // The callback only reads s_drc once it is marked ready, under the device lock.
        psx_sdl_audio_lock(sdl_audio_device);
        s_drc_ready = rab_init(&s_drc, &c) == RAB_OK;
        if (s_drc_ready && audio_lockstep_mode()) audio_lockstep_begin(&s_drc, have.frequency);
        psx_sdl_audio_unlock(sdl_audio_device);
    }
    g_audio_host_rate = have.frequency;
    audio_trace_set_tap_rate(kDeviceTap, g_audio_host_rate);
    psx_sdl_audio_resume(sdl_audio_device);
}

void host_audio_close(void) {
    psx_set_midframe_audio_pump(nullptr);
    const bool lockstep = audio_lockstep_end();
    psx_sdl_audio_close(sdl_audio_device);
    if (lockstep) psx_sdl_audio_set_clock_hook(nullptr, nullptr);
    sdl_audio_device = 0;
    s_drc_ready = false;
    rab_free(&s_drc);
}

void host_audio_push(const int16_t* frames, int count) {
    if (!sdl_audio_device || !s_drc_ready) return;
    if (audio_lockstep_mode()) {
        audio_lockstep_push(frames, count);
        return;
    }
    psx_sdl_audio_lock(sdl_audio_device);
    rab_push(&s_drc, frames, count);
    psx_sdl_audio_unlock(sdl_audio_device);
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* legacy, int* host_rate) {
    const bool is_legacy = audio_legacy_mode();
    *legacy = is_legacy ? 1 : 0;
    *host_rate = g_audio_host_rate;
    if (!is_legacy && s_drc_ready) {
        RabStats s;
        rab_get_stats(&s_drc, &s);
        *fill_ms = s.fill_ms;
        *target_ms = kTargetMs;
        *underruns = s.underruns;
        *overflows = s.overflows;
        *correction = s.adjust;
        return 1;
    }
    *fill_ms =
        sdl_audio_device ? psx_sdl_audio_queued_size(sdl_audio_device) / 176400.0 * 1000.0 : 0.0;
    *target_ms = 0.0;
    *underruns = g_legacy_underruns;
    *overflows = 0;
    *correction = 0.0;
    return sdl_audio_device ? 1 : 0;
}

} // extern "C"
