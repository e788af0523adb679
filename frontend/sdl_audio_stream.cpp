#include "frontend/sdl_audio_stream.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

SDL_AudioDeviceID s_audio_device = 0;
PsxAudioPull s_audio_callback = nullptr;
void* s_audio_userdata = nullptr;
PsxAudioClockHook s_clock_hook = nullptr;
void* s_clock_userdata = nullptr;
int s_frame_bytes = 4;

// Runs on the device's thread with the device lock held: the pull callback fills the device's
// buffer in chunks of at most 16 KiB; silence when the callback has gone.
void feed(void*, Uint8* stream, int len) {
    int done = 0;
    while (done < len) {
        PsxAudioPull pull = s_audio_callback;
        if (!pull) break;
        const int chunk = std::min(len - done, 16384);
        if (s_clock_hook) s_clock_hook(s_clock_userdata, chunk / s_frame_bytes);
        pull(s_audio_userdata, stream + done, chunk);
        done += chunk;
    }
    if (done < len) std::memset(stream + done, 0, static_cast<size_t>(len - done));
}

} // namespace

extern "C" {

uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have) {
    if (!want || s_audio_device) return 0;
    s_audio_callback = want->callback;
    s_audio_userdata = want->userdata;
    SDL_AudioSpec request{};
    request.freq = want->frequency;
    request.format = static_cast<SDL_AudioFormat>(want->format);
    request.channels = want->channels;
    request.samples = want->samples;
    request.callback = want->callback ? feed : nullptr;
    SDL_AudioSpec obtained{};
    // The device may keep its own rate: the resampling ring adapts to it.
    s_audio_device =
        SDL_OpenAudioDevice(nullptr, 0, &request, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!s_audio_device) {
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    s_frame_bytes =
        std::max(1, obtained.channels * static_cast<int>(SDL_AUDIO_BITSIZE(obtained.format)) / 8);
    if (have) {
        *have = PsxAudioSpec{};
        have->frequency = obtained.freq;
        have->format = obtained.format;
        have->channels = obtained.channels;
        have->samples = want->samples;
    }
    return s_audio_device;
}

int psx_sdl_audio_resume(uint32_t) {
    if (!s_audio_device) return -1;
    SDL_PauseAudioDevice(s_audio_device, 0);
    return 0;
}

void psx_sdl_audio_close(uint32_t) {
    if (s_audio_device) SDL_CloseAudioDevice(s_audio_device);
    s_audio_device = 0;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(uint32_t) {
    if (s_audio_device) SDL_ClearQueuedAudio(s_audio_device);
}

int psx_sdl_audio_queued_size(uint32_t) {
    return s_audio_device ? static_cast<int>(SDL_GetQueuedAudioSize(s_audio_device)) : 0;
}

int psx_sdl_audio_queue(uint32_t, const void* data, int bytes) {
    if (!s_audio_device || bytes < 0) return -1;
    return SDL_QueueAudio(s_audio_device, data, static_cast<Uint32>(bytes)) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_audio_device) SDL_LockAudioDevice(s_audio_device);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_audio_device) SDL_UnlockAudioDevice(s_audio_device);
}

void psx_sdl_audio_set_clock_hook(PsxAudioClockHook hook, void* userdata) {
    s_clock_hook = hook;
    s_clock_userdata = userdata;
}

} // extern "C"
