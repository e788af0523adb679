#pragma once
/* Lockstep: one run records every bus access; the other replays against the trace (reads
   answered from it, writes compared, not made) and the first difference is kept. Shadow pairs
   around native overlay calls, block lockstep and function lockstep share the recorder. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_LS_OFF = 0, PSX_LS_RECORDING = 1, PSX_LS_REPLAYING = 2 };
enum { PSX_LS_TRACE_RECORDS = 65536, PSX_LS_DIV_TRACE_RECORDS = 48 };

enum {
    PSX_LS_MISMATCH_NONE = 0,
    PSX_LS_MISMATCH_READ = 1,  /* another address, kind or size */
    PSX_LS_MISMATCH_WRITE = 2, /* another address, kind or size */
    PSX_LS_MISMATCH_WRITE_VAL = 3,
};

/* Block lockstep divergence kinds. */
enum {
    PSX_LS_DIV_NONE = 0,
    PSX_LS_DIV_WRITE_VAL = 4,
    PSX_LS_DIV_READ_ADDR = 5,
    PSX_LS_DIV_WRITE_ADDR = 6,
};
/* Function lockstep divergence kinds. */
enum {
    PSX_LSF_DIV_NONE = 0,
    PSX_LSF_DIV_GPR = 1,
    PSX_LSF_DIV_HI = 2,
    PSX_LSF_DIV_LO = 3,
    PSX_LSF_DIV_PC = 4,
    PSX_LSF_DIV_WRITE_VAL = 5,
    PSX_LSF_DIV_READ_ADDR = 6,
    PSX_LSF_DIV_WRITE_ADDR = 7,
    PSX_LSF_DIV_TRACE_EXHAUSTED = 8,
    PSX_LSF_DIV_TRACE_LEFTOVER = 9,
    PSX_LSF_DIV_PATH_CAP = 10,
    PSX_LSF_DIV_UNSUPPORTED = 11,
};
enum { PSX_LSF_REPLAY_CAP = 250000, PSX_LS_BLOCK_REPLAY_INSNS = 512 };

extern int g_ls_mode;
/* 1 while a replay runs: the clock and the instruction cache stand still. */
extern int g_ls_replay_active;

/* Recording: note the access and return value. Replaying: the recorded value. */
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);

void ls_note_exception_entry(void);

/* Regions whose accesses are not recorded nest; an end without a begin is ignored. */
void ls_suppress_begin(void);
void ls_suppress_end(void);
int ls_suppress_depth(void);
/* After a state load no region of the run that was left is open. */
void ls_suppress_clear(void);

/* Shadow pairs. A begin returns 0, changing nothing, when the recorder is busy or the recording
   overflowed; the replay end returns 1 when every record was consumed and nothing mismatched.
   Outputs may be null. */
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* n, uint32_t* saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* idx, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);

/* Block lockstep; a window with hi 0 disables it. */
void ls_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_set_record_only(int on);
void ls_at_leader(uint32_t pc, const CPUState* cpu);

/* Function lockstep. */
void ls_func_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_func_set_record_only(int on);
void ls_func_enter(uint32_t pc, int enabled);
void ls_func_exit(uint32_t pc, const CPUState* after, int completed);
void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry);

/* Each returns the length written; a short buffer gets a report that says "cut":true. */
int ls_get_diverge_json(char* buf, int size);
int ls_get_func_json(char* buf, int size);

void ls_reset(void);

#ifdef __cplusplus
}
#endif
