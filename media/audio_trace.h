#pragma once
/* The audio trace: the last 4,194,304 stereo frames that passed each of four points of the audio
   path (0 SPU output, 1 CD input, 2 host device, 3 a second SPU output), with running counts, and
   a log of audio events. Recording is always on and never changes the audio. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AUDIO_TRACE_TAPS = 4,
    AUDIO_TRACE_RING_FRAMES = 0x400000,
    AUDIO_TRACE_EVENTS = 0x80000,
};

typedef struct AudioTraceStats {
    uint64_t frames[4];
    uint64_t nonzero[4];
    uint64_t audible[4];
    int32_t peak[4];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t queue_hiwater, queue_lowater;
    uint64_t mute_events, unmute_events, events_total;
} AudioTraceStats;

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t smp;
    int32_t frame;
    uint16_t kind;
    int32_t a;
    uint32_t b;
} AudioTraceEvent;

/* Zeroes the counts, the event sequence and the counters; rings and rates are kept. */
void audio_trace_init(void);
void audio_trace_set_tap_rate(uint32_t tap, int rate);
int audio_trace_tap_rate(uint32_t tap);
/* The frame number stamped on later events. */
void audio_trace_note_frame(int frame);
/* Records `count` interleaved stereo frames on a tap. */
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int count);
/* Kinds: 1 REG, 2 RENDER (b = queue level), 3 SKIP, 4 UNDERRUN, 5 MUTE, 6 UNMUTE, 7 CD_PUSH,
   8 DMA, 9 XA_ZERO, 10 SINK_DROP. */
void audio_trace_event(uint32_t kind, int a, uint32_t b);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
/* Copies the most recent events, oldest first; returns how many. */
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t max);
/* The name the debug server prints for an event kind. */
const char* audio_trace_event_name(uint32_t kind);

/* Where WAV dumps go (the diagnostics folder); "diagnostics" beside the program by default. */
void audio_trace_set_dump_dir(const char* dir);
/* Writes part of a tap as a 16-bit stereo WAV file named `name` in the diagnostics folder.
   The name must be a plain file name (no separators, not "." or ".."). A negative start means
   the oldest frame kept; frames 0 means all from start. Returns the frames written or -1. */
int64_t audio_trace_dump_wav(uint32_t tap, const char* name, int64_t start, uint64_t frames);

#ifdef __cplusplus
}
#endif
