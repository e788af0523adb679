#pragma once
/* Pieces of the post-load probe, which prints a diagnostic line per vertical blank for a while
 * after a state load so a game that hangs or stops drawing afterwards can be analysed. */
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { POST_LOAD_PROBE_FRAMES = 300, PROBE_PC_SLOTS = 8 };

/* 1 when probe step `number` (from 1) prints its line: every stalled step (no GP0 word since
 * the last one), the first 32, every 15th, and the last (no frames left). */
int post_load_probe_prints(int number, int frames_left, int stalled);

/* Up to 8 guest addresses with hit counts; counts saturate, later addresses are ignored. */
typedef struct ProbePcTable {
    uint32_t pc[PROBE_PC_SLOTS];
    uint32_t hits[PROBE_PC_SLOTS];
    int used;
} ProbePcTable;
void probe_pc_note(ProbePcTable* table, uint32_t pc);
/* One line "post_load_probe <name> (<label>): 0x........×n ..." when the table holds entries. */
void probe_pc_dump(FILE* out, const char* name, const char* label, const ProbePcTable* table);

/* After a state load: PSX_POST_LOAD_PROBE is read once ("1..." switches it on); when on, the
 * probe is armed for 300 vertical blanks from fresh baselines, else it is disarmed. */
void post_load_probe_arm_after_load(void);
/* One probe step at the end of every vertical blank while frames are left. */
void post_load_probe_step(int turbo, int presented);
int post_load_probe_frames_left(void);
void post_load_probe_stall_pc_dump(const char* label);
void post_load_probe_live_pc_dump(const char* label);
/* Disarms the probe and forgets the cached switch (tests, a new session). */
void post_load_probe_reset(void);

#ifdef __cplusplus
}
#endif
