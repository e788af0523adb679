#pragma once
/* The audio device as the run's sound clock: with CORVANE_AUDIO_LOCKSTEP set, each pull of the
 * device waits until the guest has rendered the sound it is to play (a fixed lead ahead of
 * it), and the guest's hand-off waits while a second of sound is still unplayed. A device that
 * does not keep real time (SDL's disk driver with SDL_DISKAUDIODELAY=0) then records the whole
 * run, gapless and the same on any machine, however slow the guest runs. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct RabState;

/* True when CORVANE_AUDIO_LOCKSTEP is set, not empty and does not begin with "0" (read once). */
bool audio_lockstep_mode(void);
/* Forgets the cached switch so the next call reads it again (tests). */
void audio_lockstep_mode_forget(void);
/* Before the device resumes, under the device lock: pulls at device_rate wait for the guest and
 * move its sound into ring (under the device lock, which the pull holds). Sets the device's
 * clock hook. */
void audio_lockstep_begin(struct RabState* ring, int device_rate);
/* The guest's 44.1 kHz stereo frames, staged for the pulls (the emulation thread). */
void audio_lockstep_push(const int16_t* frames, int count);
/* Before the device closes: no pull or hand-off waits any more. True when lockstep was on,
 * and the caller removes the clock hook once the device has closed. */
bool audio_lockstep_end(void);

#ifdef __cplusplus
}
#endif
