// The vertical blank's share of host audio: the movie-skip fade-out and mute, the fade-in
// after it, and the fast-load sink, before this frame's pump.
#include "frontend/frontend_state.h"
#include "frontend/host_audio.h"
#include "frontend/sdl_audio_stream.h"
#include "media/audio_trace.h"
#include "media/spu.h"

namespace {

constexpr int kFadeFrames = 1764; // 40 ms
constexpr int kMuteHangover = 8;

int16_t s_fade_buf[kFadeFrames * 2];
bool muted = false;
int hangover = 0;
bool sink_was_active = false;

// One block of the SPU's output, ramped from the level the listener hears now to silence, so
// skipping a movie never cuts its sound off with a click.
void fade_out_block() {
    spu_render(s_fade_buf, kFadeFrames);
    const double volume = host_volume_get() / 100.0;
    const double start = volume * (1.0 - static_cast<double>(sdl_audio_fadein_left) / kFadeFrames);
    sdl_audio_fadein_left = 0;
    const double step = start / kFadeFrames;
    for (int i = 0; i < kFadeFrames; ++i) {
        const double g = start - step * i;
        s_fade_buf[2 * i] = static_cast<int16_t>(s_fade_buf[2 * i] * g);
        s_fade_buf[2 * i + 1] = static_cast<int16_t>(s_fade_buf[2 * i + 1] * g);
    }
    audio_trace_event(5, kFadeFrames, 0);
    if (!sdl_audio_device) return;
    if (audio_legacy_mode())
        psx_sdl_audio_queue(sdl_audio_device, s_fade_buf, kFadeFrames * 4);
    else
        host_audio_push(s_fade_buf, kFadeFrames);
}

} // namespace

extern "C" {

int32_t g_turbo_audio_sink_active = 0;

void vblank_audio_handoff(uint64_t frame, int skipping, int turbo) {
    audio_trace_note_frame(static_cast<int>(frame));
    if (skipping) {
        if (!muted) fade_out_block();
        muted = true;
        s_audio_gate = 1;
        hangover = kMuteHangover;
        return;
    }
    if (muted) {
        // The movie's end is held silent for 8 frames, then the sound fades back in.
        const bool holding = hangover > 0;
        if (holding) --hangover;
        if (hangover == 0) {
            muted = false;
            sdl_audio_fadein_left = kFadeFrames;
            audio_trace_event(6, kFadeFrames, 0);
            g_audio_unmute_resync = true;
        }
        if (holding) return;
    }
    const bool sink = turbo && g_turbo_audio_sink_enabled;
    if (sink) {
        if (!g_turbo_audio_sink_active) audio_trace_event(5, 0, 2);
        g_turbo_audio_sink_active = 1;
        s_audio_gate = 2;
    } else {
        g_turbo_audio_sink_active = 0;
        if (sink_was_active) {
            sdl_audio_fadein_left = kFadeFrames;
            audio_trace_event(6, kFadeFrames, 2);
            g_audio_unmute_resync = true;
        }
        s_audio_gate = 0;
    }
    sink_was_active = sink;
    sdl_audio_pump(sink);
}

void vblank_audio_handoff_reset(void) {
    muted = false;
    hangover = 0;
    sink_was_active = false;
    g_turbo_audio_sink_active = 0;
}

} // extern "C"
