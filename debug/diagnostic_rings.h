#pragma once
/* Small rings of per-frame records the debug server and the crash report read: host stack use,
 * what each frame presented, and when loading started and stopped. Written on the main thread;
 * readers copy a record only while it is still held. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stack profile: the current and highest use, and a sample every 128th frame. */
enum { STACK_PROF_SAMPLES = 512, STACK_PROF_STRIDE = 128 };
typedef struct StackProfSample {
    uint32_t frame;
    uint32_t kb;
} StackProfSample;
extern uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
extern StackProfSample g_stack_prof[STACK_PROF_SAMPLES];
extern uint32_t g_stack_prof_seq;
/* Records this frame's stack use (the frame counter's low 32 bits are kept). */
void stack_profile_note(uint64_t frame, uint32_t used_kb);

/* One record per presented frame; kind 0 blank, 1 plain 4:3, 2 native-wide, 3 plain. */
enum { PRESENT_RING_SIZE = 4096 };
typedef struct PresentRecord {
    uint32_t frame;
    uint16_t display_width;
    uint16_t display_height;
    uint16_t present_width;
    uint16_t wide_extra;
    uint8_t kind;
    uint8_t wide_fallback;
    uint8_t ws_game_mode;
    uint8_t ws_present_43;
    int32_t frames_since_tag;
    uint16_t ws_gte_verts;
    uint16_t ws_ovh_prev;
} PresentRecord;
/* Takes the next slot for the current frame; the presenter may correct kind and width. */
PresentRecord* present_ring_commit(int kind, int display_width, int display_height,
                                   int present_width);
uint64_t present_ring_total(void);
/* 1 and a copy while record seq is still held, else 0. */
int present_ring_get(uint64_t seq, PresentRecord* out);

enum { LOAD_TRANSITION_RING_SIZE = 512 };
typedef struct LoadTransition {
    uint32_t frame;
    uint32_t ms;
    uint16_t load_run;
    uint8_t data_read;
    uint8_t loading;
    uint8_t turbo;
} LoadTransition;
/* Records a loading or fast-loading edge; the run length saturates at 65535 frames. */
void load_transition_commit(uint64_t frame, uint32_t ms, uint32_t load_run, int data_read,
                            int loading, int turbo);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransition* out);

/* Empties all three rings and the stack figures (tests, a new session). */
void diagnostic_rings_reset(void);

#ifdef __cplusplus
}
#endif
