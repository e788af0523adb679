#pragma once
/* The SPU's CD-audio input: a ring of 352,800 stereo frames (8 s at 44,100 Hz) that the CD-ROM
   pushes decoded XA and CD audio into and the mixer drains one frame per rendered frame. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SPU_CD_RING_FRAMES = 352800 };

typedef struct SpuCdAudioCounters {
    uint32_t read_pos, write_pos, frame_count;
    uint64_t push_frames, overflow_frames, underflow_frames;
} SpuCdAudioCounters;

/* `count` interleaved left/right frames at 44,100 Hz; the oldest frames go when the ring is full.
 */
void spu_cd_audio_push(const int16_t* frames, int count);
/* Empties the ring and zeroes every counter. */
void spu_cd_audio_reset(void);
/* The mixer's side, once per rendered frame with the SPU control register: nothing is taken while
   the SPU is off (bit 15); with the ring empty the frame is silence, counted as an underflow
   when CD audio is on (bit 0) and something was ever pushed. Returns 1 when a frame was taken. */
int spu_cd_audio_pop(uint16_t spucnt, int16_t out[2]);
void spu_cd_audio_counters(SpuCdAudioCounters* out);

#ifdef __cplusplus
}
#endif
