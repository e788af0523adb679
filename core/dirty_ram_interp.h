#pragma once
/* The RAM-code interpreter: running guest code that has no valid native function (the native
   overlay loader first, then the interpreter), the interrupt check points of an interpreted run,
   calls from interpreted code into compiled code and back, and its hooks into the guest clock. */
#include "core/cpu_state.h"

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
extern uint32_t g_exec_phase;
uint32_t psx_exec_phase(void);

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

/* Interpreter state. */
extern uint32_t g_dirty_interp_active;
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
extern uint32_t g_dirty_interp_chain_target;
extern uint32_t g_nl_exit_code;

/* Counters. */
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_pczero_count;

/* The last unsupported instruction (or instruction-guard yield) and the first pc-zero exit. */
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint32_t g_pczero_latched;
/* The first time the interpreter gave up in the middle of a run (an instruction it does not
   execute): where, what and why. The program then ends with a non-zero status. */
extern uint8_t g_dirty_ram_gave_up;
extern uint32_t g_dirty_ram_gave_up_pc;
extern uint32_t g_dirty_ram_gave_up_insn;
extern const char* g_dirty_ram_gave_up_reason;
/* Generated code that meets what it cannot run gives up the same way: recorded (the first one
   only), said on standard error, and the run ends at pc 0. */
void psx_run_give_up(CPUState* cpu, uint32_t pc, uint32_t insn, const char* reason);
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern uint32_t g_pczero_in_exc;
extern uint32_t g_pczero_dirty_safe;

/* Entry statistics by target. */
enum { PSX_DIRTY_PC_TABLE_SLOTS = 262144 };
typedef struct DirtyRamPcSlot {
    uint32_t addr; /* physical entry address, 0 = free */
    uint64_t entries;
    uint64_t insns;
    uint64_t nonchain_entries; /* entries that did not continue the previous run */
} DirtyRamPcSlot;
extern DirtyRamPcSlot g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_SLOTS];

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
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
extern uint64_t g_callret_seq;
extern CallRetRecord g_callret_ring[PSX_CALLRET_RING_SIZE];
int callret_armed(void);
uint32_t callret_begin(CPUState* cpu, uint32_t call_pc, uint32_t target);
void callret_end(uint32_t slot, CPUState* cpu, uint32_t exit_code);

/* Instruction log marker and the freeze controls of the debug server. */
typedef struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t a;
    uint32_t b;
    uint32_t frame;
    uint8_t kind;
    uint8_t reserved[3];
    uint32_t extra[4];
} DirtyRamInsnLog;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;
extern uint32_t g_insn_freeze_addr;
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
/* g_insn_log_frozen is the function-entry trace's (core/fntrace.h). */
void dirty_ram_log_marker(uint32_t a, uint32_t b, uint8_t kind);

/* The block and flow logs: each keeps only its latest record and a count of records written.
   Nothing records into them yet; the debug server reads them. */
typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockLog;
typedef struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLog;
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamFlowLog g_dirty_ram_flow_log;
extern uint64_t g_dirty_ram_flow_log_seq;

#ifdef __cplusplus
}
#endif
