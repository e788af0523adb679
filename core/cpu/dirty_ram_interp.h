#pragma once
/* The RAM-code interpreter: guest code without a valid native function (the native overlay
   loader first), its check points, and calls between interpreted and compiled code. */
#include "core/cpu/cpu_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Other threads read it through psx_exec_phase. */
enum {
    PSX_PHASE_INTERPRETER = 1,
    PSX_PHASE_OVERLAY = 2,
    PSX_PHASE_COMPILED_NESTED = 3, /* compiled code entered from elsewhere than the dispatcher */
    PSX_PHASE_GP0 = 4,
};
uint32_t psx_exec_phase(void);
void psx_exec_phase_set(uint32_t phase);

/* 1: handled, `pc` says where to go on (0: back to this dispatch's caller); 0: nothing could
   run it. `ret` 0: no return address expected. */
int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t ret);
int dirty_ram_word_looks_decodable(uint32_t word);

void dirty_ram_ld_delay_flush(uint32_t* registers);
void dirty_ram_ld_delay_discard(void);
/* A check made for the interpreter elsewhere (the precise slice) restarts the pump's gap. */
void dirty_ram_irq_pump_mark(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

uint32_t dirty_ram_interp_is_active(void);
/* The entry statistics table and the debug logs stay. */
void dirty_ram_interp_reset(void);

/* The executor runs JAL/JALR with their delay slot, then this; the result is the executor's. */
int dirty_ram_call_procedure(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next, int jal,
                             int links_ra, uint32_t* exit_code);
/* 1 when a call bail is pending. */
int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp);
int dirty_ram_finish_call_return(CPUState* cpu, uint32_t ret, uint32_t* next);
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next);

/* The safe resume pc is the one its check points give a handler (0: none). */
void dirty_ram_interp_set_active(uint32_t active);
uint32_t dirty_ram_safe_resume_pc(void);
void dirty_ram_set_safe_resume_pc(uint32_t pc);
uint32_t dirty_ram_pump_site(void);
void dirty_ram_set_pump_site(uint32_t site);
uint32_t dirty_ram_chain_target(void);
void dirty_ram_set_chain_target(uint32_t pc);
uint32_t dirty_ram_nl_exit_code(void);

/* A variable: the executor and the decoded-block loop count it inline. */
extern uint64_t g_dirty_ram_insns_run;

/* Since the machine's reset. A give-up (an instruction it does not execute) makes the program
   end with a non-zero status. */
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

/* Generated code gives up the same way: the first recorded, each said, the run ends at pc 0. */
void psx_run_give_up(CPUState* cpu, uint32_t pc, uint32_t insn, const char* reason);

enum { PSX_DIRTY_PC_TABLE_SLOTS = 262144 };
typedef struct DirtyRamPcSlot {
    uint32_t addr; /* 0: free */
    uint64_t entries;
    uint64_t insns;
    uint64_t nonchain_entries; /* not continuing the previous run */
} DirtyRamPcSlot;
const DirtyRamPcSlot* dirty_ram_pc_table(void);

/* The call/return watch over interpreted calls from [callret_lo, callret_hi). */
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

/* The debug server's (the machine's reset leaves them). The block and flow logs keep only their
   latest record; nothing records into them yet. */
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
