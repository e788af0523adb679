#pragma once
/* The resampling ring between the SPU's fixed-rate output and the host audio device. The
 * producer pushes 16-bit frames at the guest rate, the device thread pulls at its own rate; a
 * windowed-sinc interpolator reads the ring with a step that a small drift controller stretches
 * by at most a fraction of a percent to keep the fill near a target latency. No locking of its
 * own: the caller serialises push and pull. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int channel_count;
    double in_rate;
    double out_rate;
    int taps;
    int phases;
    double target_ms;
    double max_ms;
    double kp;
    double ki;
    double max_adjust;
    double smooth_ms;
    double slew_pct_per_s;
    double deadband_ms;
} RabConfig;

typedef struct RabStats {
    uint64_t pushed_frames;
    uint64_t pulled_frames;
    uint64_t underruns;
    uint64_t overflows;
    double fill_ms;
    double adjust;
} RabStats;

typedef struct RabState {
    RabConfig config;
    int half_taps;
    float* table;
    float* ring;
    int64_t ring_frames;
    uint64_t write_pos;
    double read_pos;
    double step;
    double err_filtered;
    double adjust;
    double integral;
    double gain;
    int primed;
    float last[2];
    RabStats stats;
} RabState;

/* rab_init's answers. */
enum {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,
    RAB_ERR_CHANNELS = 2,
    RAB_ERR_TAPS = 3,
    RAB_ERR_PHASES = 4,
    RAB_ERR_RATE = 5,
    RAB_ERR_TABLE_ALLOC = 6,
    RAB_ERR_RING_ALLOC = 7,
};

void rab_config_defaults(RabConfig* config);
/* Validation failures (codes 1..5) leave the state untouched. */
int rab_init(RabState* state, const RabConfig* config);
void rab_free(RabState* state);
double rab_fill_ms(const RabState* state);
int rab_push(RabState* state, const int16_t* frames, int count);
int rab_pull(RabState* state, int16_t* out, int count);
void rab_get_stats(const RabState* state, RabStats* stats);

#ifdef __cplusplus
}
#endif
