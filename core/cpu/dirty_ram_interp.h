#pragma once
/* The RAM-code interpreter: running guest code that has no valid native function (the native
   overlay loader first, then the interpreter), the interrupt check points of an interpreted run,
   calls from interpreted code into compiled code and back, and its hooks into the guest clock. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the emulation thread executes now; other threads read it through psx_exec_phase. */
enum {
    PSX_PHASE_INTERPRETER = 1,
    PSX_PHASE_OVERLAY = 2,
    PSX_PHASE_COMPILED_NESTED = 3, /* compiled code entered from elsewhere than the dispatcher */
    PSX_PHASE_GP0 = 4,
};
uint32_t psx_exec_phase(void);
void psx_exec_phase_set(uint32_t phase);

/* 1: the target was handled and `pc` says where to continue (0 = back to the caller of this
   dispatch); 0: nothing could run it. `ret` is the return address the dispatcher's caller
   expects, 0 for none. */
int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t ret);
/* 1 when the word is an instruction the interpreter decodes. */
int dirty_ram_word_looks_decodable(uint32_t word);

/* Writes a pending executor load delay into its register (register 0 forced to 0). */
void dirty_ram_ld_delay_flush(uint32_t* registers);
/* Drops the executor's pending load delay without writing it. */
void dirty_ram_ld_delay_discard(void);
/* An interrupt check made for the interpreter elsewhere (the precise slice): the pump's
   instruction gap starts again. */
void dirty_ram_irq_pump_mark(void);
/* Resynchronises the interpreter's interrupt pump after a savestate load. */
void dirty_ram_irq_ambient_resync_after_restore(void);

uint32_t dirty_ram_interp_is_active(void);
/* The interpreter at rest as at power-on: no run active, no give-up or unsupported word latched,
   no load delay pending, its counters zero. The entry statistics table and the debug logs stay. */
void dirty_ram_interp_reset(void);

/* Calls from interpreted code. The executor runs JAL/JALR with their delay slot and then the
   call procedure; its result is the executor's (0: continue at *next, 1: `pc` says where). `jal`
   marks JAL, `links_ra` a link into r31; *exit_code receives the watch's exit code. */
int dirty_ram_call_procedure(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next, int jal,
                             int links_ra, uint32_t* exit_code);
/* 0 when the callee came back to ret with the stack it was given; 1 when a call bail is
   pending. */
int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp);
int dirty_ram_finish_call_return(CPUState* cpu, uint32_t ret, uint32_t* next);
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next);

/* Where the interpreter stands: a run active, the resume address its check points give a
   handler (0: none), the pump site of the check in progress, the pc the last interpreted run
   chained to, and the exit code of the last non-local call. */
void dirty_ram_interp_set_active(uint32_t active);
uint32_t dirty_ram_safe_resume_pc(void);
void dirty_ram_set_safe_resume_pc(uint32_t pc);
uint32_t dirty_ram_pump_site(void);
void dirty_ram_set_pump_site(uint32_t site);
uint32_t dirty_ram_chain_target(void);
void dirty_ram_set_chain_target(uint32_t pc);
uint32_t dirty_ram_nl_exit_code(void);

/* Instructions interpreted since the machine's reset: counted inline by the executor and the
   decoded-block loop, so it stays a variable. */
extern uint64_t g_dirty_ram_insns_run;

/* The interpreter's statistics since the machine's reset: counters, the last unsupported
   instruction (or instruction-guard yield), the first give-up in the middle of a run (an
   instruction it does not execute: the program then ends with a non-zero status) and the first
   pc-zero exit. */
typedef struct DirtyRamStats {
    uint64_t blocks_run;
    uint64_t window_dispatches;
    uint64_t aborts;
    uint64_t guard_yields;
    uint64_t native_handoffs;
    uint64_t unsupported_midblock;
    uint64_t pump_count;
    uint64_t pump_max_gap_insns;
    uint64_t async_rfe_fire_count;
    uint64_t sentinel_reach_dirty;
    uint64_t sentinel_reach_traps;
    uint64_t pczero_count;
    uint32_t last_unsupported_entry;
    uint32_t last_unsupported_entry_ra;
    uint32_t last_unsupported_entry_sp;
    uint32_t last_unsupported_insns;
    uint32_t last_unsupported_pc;
    uint32_t last_unsupported_insn;
    const char* last_unsupported_reason;
    uint32_t pczero_latched;
    uint8_t gave_up;
    uint32_t gave_up_pc;
    uint32_t gave_up_insn;
    const char* gave_up_reason;
    uint32_t pczero_addr;
    uint32_t pczero_ra;
    uint32_t pczero_in_exc;
    uint32_t pczero_dirty_safe;
} DirtyRamStats;
DirtyRamStats* dirty_ram_stats(void);

/* Generated code that meets what it cannot run gives up the same way: recorded (the first one
   only), said on standard error, and the run ends at pc 0. */
void psx_run_give_up(CPUState* cpu, uint32_t pc, uint32_t insn, const char* reason);

/* Entry statistics by target (the debug server reads them). */
enum { PSX_DIRTY_PC_TABLE_SLOTS = 262144 };
typedef struct DirtyRamPcSlot {
    uint32_t addr; /* physical entry address, 0 = free */
    uint64_t entries;
    uint64_t insns;
    uint64_t nonchain_entries; /* entries that did not continue the previous run */
} DirtyRamPcSlot;
const DirtyRamPcSlot* dirty_ram_pc_table(void);

/* Call/return watch over calls made from interpreted code whose calling pc is in [lo, hi). */
enum { PSX_CALLRET_RING_SIZE = 64, PSX_CALLRET_NONE = 0xFFFFFFFFu };
typedef struct CallRetRecord {
    uint64_t cycle;
    uint32_t frame;
    uint32_t call_pc, target, sp, ra, s0, s3;
    uint32_t exit_code, resume_pc, ra_after, sp_after, s0_after, s3_after, v0_after;
    uint32_t call_bail, rfe_escape_pending, exc_escape_reason, in_exception;
    uint32_t static_dispatches, interp_runs, irq_entries;
    uint32_t current_func;
} CallRetRecord;
int callret_armed(void);
uint32_t callret_begin(CPUState* cpu, uint32_t call_pc, uint32_t target);
void callret_end(uint32_t slot, CPUState* cpu, uint32_t exit_code);

/* The instruction log marker. */
typedef struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t a;
    uint32_t b;
    uint32_t frame;
    uint8_t kind;
    uint8_t reserved[3];
    uint32_t extra[4];
} DirtyRamInsnLog;
void dirty_ram_log_marker(uint32_t a, uint32_t b, uint8_t kind);

typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockLog;
typedef struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLog;

/* The debug server's watches and logs (the machine's reset leaves them): the call/return watch's
   range and ring, the instruction log marker with the instruction freeze controls
   (insn_log_frozen is the function-entry trace's, core/fntrace.h), and the block and flow logs,
   each keeping only its latest record and a count of records written (nothing records into
   them yet). */
typedef struct DirtyRamDebugLogs {
    uint32_t callret_lo;
    uint32_t callret_hi;
    uint64_t callret_seq;
    CallRetRecord callret_ring[PSX_CALLRET_RING_SIZE];
    DirtyRamInsnLog insn_log;
    uint64_t insn_log_seq;
    uint32_t freeze_addr;
    uint32_t freeze_nth;
    uint32_t freeze_count;
    DirtyRamBlockLog block_log;
    uint64_t block_log_seq;
    DirtyRamFlowLog flow_log;
    uint64_t flow_log_seq;
} DirtyRamDebugLogs;
DirtyRamDebugLogs* dirty_ram_debug_logs(void);

#ifdef __cplusplus
}
#endif
