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

#ifdef __cplusplus
}
#endif
