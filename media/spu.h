#pragma once
/* The sound processor (SPU): registers, 512 KiB sound RAM, transfers, 24 voices with envelopes,
   noise and reverb mixed with the CD-audio input, the snapshot blob and the debug views, and the
   optional float shadow mix with its verifier. One SPU per process, on the emulation thread. */
#include <stdint.h>

#include "media/spu_ports.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SPU_RAM_BYTES = 0x80000,
    SPU_VOICES = 24,
    SPU_SNAPSHOT_BYTES = 3120,
    SPU_EVENT_RING = 0x100000,
    SPU_SHADOW_TAP_FRAMES = 2048,
};

enum {
    SPU_EV_KEYON = 1,
    SPU_EV_KEYOFF = 2,
    SPU_EV_END_STOP = 3,
    SPU_EV_END_LOOP = 4,
    SPU_EV_IRQ = 5
};

typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t v;
    uint16_t pitch;
    uint32_t addr;
    uint32_t adsr; /* ADSR2 << 16 | ADSR1 */
    uint32_t vol;  /* right << 16 | left */
} SpuEvent;

typedef struct SpuPartDigests {
    uint32_t regs, voices, globals;
} SpuPartDigests;

typedef struct SpuDebugInfo {
    uint32_t ctrl;
    uint32_t active_mask;
    int16_t main_l, main_r;
    int16_t cd_l, cd_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
    uint32_t cd_frames;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuGlobalState {
    uint16_t ctrl;
    uint16_t main_l, main_r;
    uint32_t kon, koff;
    uint32_t pmon, non, eon;
    uint32_t endx;
    uint32_t active_mask;
    uint16_t irq_flag;
    uint16_t reverb_on;
    uint32_t irq_addr;
    uint32_t reverb_mbase;
    uint32_t reverb_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint16_t reserved;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t sweep_main;
} SpuGlobalState;

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start;
    uint16_t adsr_lo, adsr_hi;
    uint16_t loop;
    uint32_t cur_addr, repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase;
    uint16_t env;
    uint8_t env_phase;
    int16_t vol_cur_l, vol_cur_r;
} SpuVoiceState;

typedef struct SpuShadowVoiceTap {
    int16_t s0, s1, s2, s3;
    float frac;
    uint16_t env;
    int16_t vol_l, vol_r;
    uint8_t valid;
} SpuShadowVoiceTap;

typedef struct SpuShadowFrame {
    SpuShadowVoiceTap voice[SPU_VOICES];
    int16_t main_l, main_r;
    uint32_t enabled;
} SpuShadowFrame;

typedef struct SpuShadowInfo {
    uint32_t enabled;
    uint32_t active;
    uint64_t degrades;
    float corr, ratio, gain;
    char reason[160];
} SpuShadowInfo;

enum { SHADOW_VERIFIER_HIST = 1024 };

/* The verifier's state: smoothed magnitudes of the exact (canon) and shadow outputs, sampled into
   windows of 1,024 pairs (65,536 frames) that are compared for level and correlation. */
typedef struct ShadowVerifier {
    float env_c_l, env_c_r, env_s_l, env_s_r;
    float hist_c[SHADOW_VERIFIER_HIST][2];
    float hist_s[SHADOW_VERIFIER_HIST][2];
    uint32_t hist_count;
    uint32_t tick;
    uint32_t fails;
    float gain;
    uint8_t calibrated;
    float ratios[3];
    uint32_t ratio_count;
    uint8_t approved;
    uint32_t required;
    uint32_t streak;
    uint64_t degrades;
    char reason[160];
    float last_corr, last_ratio;
} ShadowVerifier;

void shadow_verifier_init(ShadowVerifier* v);
/* One frame of both outputs (full scale 1.0): 0 no verdict, 1 a good window, 2 a failed one. */
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l,
                          float shadow_r);

/* Power-on reset of everything, the CD-audio ring and the shadow verifier included. */
void spu_init(void);
/* Always 1: the SPU never holds DMA back. */
int spu_dma_ready(void);
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
/* Copies sound RAM from `address`, cut at its end; returns the bytes copied. */
uint32_t spu_ram_peek(uint32_t address, void* destination, uint32_t length);

/* `frames` interleaved left/right output frames at 44,100 Hz. */
void spu_render(int16_t* out, int frames);

/* The 3,120-byte state blob (sound RAM travels separately). Read returns 1 when it took the
   blob, 0 (changing nothing) for a null blob or a wrong length. */
int spu_snapshot_bytes(void);
void spu_snapshot_write(void* buffer);
int spu_snapshot_read(const void* blob, int length);
void spu_snapshot_part_digests(SpuPartDigests* out);

void spu_debug_info(SpuDebugInfo* out);
void spu_get_global_state(SpuGlobalState* out);
void spu_get_voice_state(uint32_t voice, SpuVoiceState* out);
uint64_t spu_event_total(void);
/* The most recent events, oldest first; returns how many. */
uint32_t spu_event_get(SpuEvent* out, uint32_t max);
void spu_event_reset(void);

/* Float shadow mix: the setting (before spu_init), the decision (PSX_AUDIO_SHADOW overrides). */
void spu_shadow_set_enabled(int on);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
SpuShadowFrame* spu_shadow_tap_buffer(void);
int spu_shadow_tap_count(void);
/* Compares the shadow mix of the frames just rendered with `out` and replaces `out` while the
   verifier approves. */
void spu_shadow_process(int16_t* out, int frames);
void spu_shadow_get_info(void* out);

#ifdef __cplusplus
}
#endif
