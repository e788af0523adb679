#pragma once
/* A thin wrapper over the one SDL audio device the host plays through: open with an optional
 * pull callback, resume, close, clear, queue, lock and query. The device id arguments exist for
 * the callers' symmetry; the one open device is always meant. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxAudioPull)(void* userdata, uint8_t* buffer, int bytes);

typedef struct PsxAudioSpec {
    int frequency;
    uint32_t format; /* an SDL audio format; the host asks for signed 16-bit little-endian */
    uint8_t channels;
    uint16_t samples;      /* buffer size hint */
    PsxAudioPull callback; /* null: data is queued instead */
    void* userdata;
} PsxAudioSpec;

/* 0 on failure or when a device is already open; else the device id, with the device's own
 * frequency, format and channels (and want's samples) in have when it is not null. */
uint32_t psx_sdl_audio_open(const PsxAudioSpec* want, PsxAudioSpec* have);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(uint32_t device);
int psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void* data, int bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

/* Called on the device's thread, under the device lock, before each pull with the frames about
 * to be pulled. With SDL's disk driver run unpaced (SDL_DISKAUDIODELAY=0) the frames pulled are
 * the device's whole clock, so a hook that produces by that count replays the same run on any
 * machine. Null removes it; set it before the device opens. */
typedef void (*PsxAudioClockHook)(void* userdata, int frames);
void psx_sdl_audio_set_clock_hook(PsxAudioClockHook hook, void* userdata);

#ifdef __cplusplus
}
#endif
