#pragma once
/* Frame pacing: after its host work a guest frame may not run on before its wall-clock deadline,
 * unless the display's own vsync already holds every present to one refresh. The rule choosing
 * between the two, the deadline pacer and the cadence the presenter is given. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The next frame deadline in performance-counter ticks; 0 means not started. */
typedef struct FramePacer {
    uint64_t deadline;
} FramePacer;

/* The frontend's pacer; a state load resets it to 0. */
extern FramePacer s_frame_pacer;

/* The clock the pacer reads and sleeps on (tests inject their own). */
typedef struct PacerClock {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
} PacerClock;

/* Waits for the pacer's deadline and advances it by one period. More than twelve periods late
 * re-bases the deadline on now; less lets the following frames catch up without waiting. */
void frame_pacer_wait(FramePacer* pacer, double period_ms);
void frame_pacer_wait_on(FramePacer* pacer, double period_ms, const PacerClock* clock);
/* Milliseconds that may be slept before the deadline (one period at most, one kept for the
 * spin); 0 when the deadline passed, there is no frequency or less than 2 ms remain. */
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                               uint64_t period_ticks);

/* 1 when the wall clock must pace this frame. */
int present_should_wall_pace(void);
/* The swap interval the presenter should use: g_video_vsync when driver vsync paces, else 0. */
int present_effective_swap_interval(void);
/* Gives that interval to the active presenter and the latency ring. */
void apply_present_cadence(void);
/* The start-up line naming the cadence (written into buf, always terminated). */
void present_cadence_text(char* buf, int size);
void log_present_cadence(void);

#ifdef __cplusplus
}
#endif
