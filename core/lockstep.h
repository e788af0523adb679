#pragma once
/* Lockstep: compiled code checked against the interpreter. One run records every bus access in
   a trace; the other replays against it (its reads are answered from the trace, its writes are
   compared and not performed) and the first difference is kept as a divergence. Three users
   share the recorder: shadow pairs around native overlay calls, block lockstep between the
   leaders of instrumented generated code, and function lockstep around its functions. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_LS_OFF = 0, PSX_LS_RECORDING = 1, PSX_LS_REPLAYING = 2 };
enum { PSX_LS_TRACE_RECORDS = 65536, PSX_LS_DIV_TRACE_RECORDS = 48 };

/* Trace mismatch kinds. */
enum {
    PSX_LS_MISMATCH_NONE = 0,
    PSX_LS_MISMATCH_READ = 1,      /* a read at another address, or of another kind or size */
    PSX_LS_MISMATCH_WRITE = 2,     /* a write at another address, or of another kind or size */
    PSX_LS_MISMATCH_WRITE_VAL = 3, /* a write of another value */
};

/* Block lockstep divergence kinds (their JSON names in ls_get_diverge_json). */
enum {
    PSX_LS_DIV_NONE = 0,
    PSX_LS_DIV_WRITE_VAL = 4,
    PSX_LS_DIV_READ_ADDR = 5,
    PSX_LS_DIV_WRITE_ADDR = 6,
};
/* Function lockstep divergence kinds (ls_get_func_json). */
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

/* 0 off, 1 recording, 2 replaying; read by the bus, the cycle accounting, the timed loads and
   the instruction cache. */
extern int g_ls_mode;
/* 1 while a replay runs: the clock and the instruction cache stand still. */
extern int g_ls_replay_active;

/* Recording: note the access and return value. Replaying: the recorded value. */
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);

/* An exception handler is entered now. */
void ls_note_exception_entry(void);

/* Regions whose accesses are not recorded nest; an end without a begin is ignored. */
void ls_suppress_begin(void);
void ls_suppress_end(void);
/* How many such regions are open now. */
int ls_suppress_depth(void);
/* After a state load no region of the run that was left is open. */
void ls_suppress_clear(void);

/* Shadow pairs. Begins return 1 when they started, 0 (with nothing changed) when the recorder
   is busy or, for the replay, the recording overflowed. The record end returns 1 unless the
   trace overflowed; the replay end returns 1 when every record was consumed exactly and nothing
   mismatched. Outputs may be null. */
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* n, uint32_t* saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* idx, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);

/* Block lockstep: the frame window (hi 0 disables) and record-only mode. */
void ls_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_set_record_only(int on);
/* The leader hook of instrumented generated code. */
void ls_at_leader(uint32_t pc, const CPUState* cpu);

/* Function lockstep. */
void ls_func_set_window(uint32_t frame_lo, uint32_t frame_hi);
void ls_func_set_record_only(int on);
void ls_func_enter(uint32_t pc, int enabled);
void ls_func_exit(uint32_t pc, const CPUState* after, int completed);
void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry);

/* The block and function divergence reports; each returns the length written, stops at the
   buffer's end and then says "cut":true. */
int ls_get_diverge_json(char* buf, int size);
int ls_get_func_json(char* buf, int size);

/* Puts the recorder, both lockstep modes and their divergence records back to their start (a
   new session, tests). */
void ls_reset(void);

#ifdef __cplusplus
}
#endif
