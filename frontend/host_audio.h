#pragma once
/* Host audio output: the SPU's 44.1 kHz frames go into the resampling ring, from which the
 * audio device's own thread pulls at the device rate (or, with CORVANE_AUDIO_LEGACY, straight
 * onto the device's queue). */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device id (0: no audio device) and whether the ring is ready. The rate asked for and the
 * device's own rate are g_audio_freq and g_audio_host_rate (frontend_state.h). */
extern uint32_t sdl_audio_device;
extern bool s_drc_ready;

/* True when CORVANE_AUDIO_LEGACY is set, not empty and does not begin with "0" (read once). */
bool audio_legacy_mode(void);
/* Forgets the cached switch so the next call reads it again (tests). */
void audio_legacy_mode_forget(void);
/* The ring path's pull callback, on the device's thread. */
void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);
/* Starts SDL audio, opens the default playback device and the ring, resumes playback and
 * registers the pump after each vertical blank. Without audio the device stays 0 and
 * everything else still runs. */
void host_audio_open(void);
/* Closes the device, releases the ring and unregisters the pump (shutdown, tests). */
void host_audio_close(void);
/* Appends 44.1 kHz stereo frames to the ring under the device lock (ring path only). */
void host_audio_push(const int16_t* frames, int count);
/* Figures for the debug server; 1 when a device (and in ring mode the ring) is there. */
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* legacy, int* host_rate);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The pump: renders exactly the SPU frames guest time has advanced (768 cycles a frame) and
 * delivers them, except in midframe mode, which renders and discards (fast-forward). */
extern bool g_audio_cycle_resync;     /* set by loads: restart the cycle accounting */
extern int32_t sdl_audio_fadein_left; /* frames of fade-in still to apply (1764 = 40 ms) */
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames;
void sdl_audio_pump(bool midframe);
/* What the pump after each vertical blank does, set by the vertical-blank work: 0 pump,
 * 1 nothing (a movie is being skipped), 2 render and discard (fast-load sink). */
extern int32_t s_audio_gate;
extern int32_t g_turbo_audio_sink_active;
/* Set after a resync or unmute: the ring's underrun count becomes the new baseline. */
extern bool g_audio_unmute_resync;
/* Registered with the core, called after every vertical blank raised. */
void sdl_audio_pump_midframe(void);
/* The vertical blank's audio hand-off: a skipped movie fades out and mutes the pump (for 8
 * frames after it), then fades back in; fast loading may route the SPU into the sink. */
void vblank_audio_handoff(uint64_t frame, int skipping, int turbo);
void vblank_audio_handoff_reset(void);
/* Forgets the pump's private state (tests, a new session). */
void sdl_audio_pump_reset(void);

#ifdef __cplusplus
}
#endif
