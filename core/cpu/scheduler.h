#pragma once
/* The scheduler: the top loop every non-local escape of the runtime returns to, and the guest
   kernel's threads as it keeps them in RAM (thread control blocks, TCBs), switched either
   through the scheduler (deterministic) or on host fibers. */
#include "core/cpu/cpu_state.h"
#include "core/cpu/host_fibers.h"

#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
#define PSX_SCHED_NORETURN [[noreturn]]
extern "C" {
#else
#define PSX_SCHED_NORETURN _Noreturn
#endif

enum {
    PSX_KERNEL_PCB_PTR = 0x108,   /* RAM word: the process control block, 0 before there is one */
    PSX_KERNEL_TCB_TABLE = 0x110, /* RAM word: address of the TCB table */
    PSX_KERNEL_TCB_TABLE_SIZE = 0x114, /* RAM word: its size in bytes */
    PSX_TCB_BYTES = 192,
    PSX_TCB_IN_USE = 0x4000,
    PSX_TCB_FREE = 0x1000,
    PSX_TCB_REGS = 12, /* r1 at +12, r31 at +132 */
    PSX_TCB_RESUME = 136,
    PSX_TCB_HI = 140,
    PSX_TCB_LO = 144,
    PSX_TCB_SR = 148,
    PSX_TCB_CAUSE = 152,
    PSX_HOST_THREADS = 32,
    PSX_SCHED_RING_SIZE = 256,
};

/* Escape kinds read by the scheduler after its setjmp returns. */
enum {
    PSX_ESC_NONE = 0,
    PSX_ESC_SWITCH = 1,
    PSX_ESC_RESUME_AT = 2,
    PSX_ESC_TOP_LEVEL_ENDED = 3,
    PSX_ESC_LOBBY = 4,
    PSX_ESC_FATAL = 5,
    PSX_ESC_HOST_STOP = 6,
};

/* Why `pc` was last left at 0. */
enum {
    PSX_PC0_FIBER_STARTED = 0,
    PSX_PC0_SAME_THREAD = 1,
    PSX_PC0_BACK_ON_CALLER = 2,
    PSX_PC0_CRITICAL_SECTION = 3,
    PSX_PC0_UNKNOWN_DISPATCH = 4,
    PSX_PC0_JUMP_TO_ZERO = 5, /* a jump to address 0: a program's plain end */
};

typedef struct PsxSchedEscape {
    uint32_t kind;
    uint32_t tcb;
    uint32_t address;
} PsxSchedEscape;

typedef struct PsxThreadCtxEntry {
    uint32_t seq;
    uint32_t frame;
    uint8_t op; /* 0 save, 1 restore */
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
} PsxThreadCtxEntry;

typedef struct PsxHostThread {
    uint32_t tcb;
    PsxFiber* fiber;
    PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    uint32_t in_use;
    uint32_t owns_fiber;
    uint32_t exited;
} PsxHostThread;

/* Where the top loop stands: the escape it was sent, its landing point, and what a return to it
   should do next. */
typedef struct SchedulerState {
    PsxSchedEscape escape;
    jmp_buf jmpbuf;
    uint8_t in_run;
    uint8_t top_level_resume;
    uint8_t return_to_lobby_req;
    uint32_t return_tcb;
    uint32_t pc0_reason; /* PSX_PC0_*: why `pc` was last left at 0 */
} SchedulerState;
SchedulerState* psx_scheduler(void);

/* The thread switches and escapes, last PSX_SCHED_RING_SIZE of each, for the debug server. */
typedef struct SchedulerTrace {
    PsxThreadCtxEntry thread_ctx_ring[PSX_SCHED_RING_SIZE];
    uint32_t thread_ctx_ring_seq;
    uint32_t escape_ring[PSX_SCHED_RING_SIZE][9];
    uint64_t escape_seq;
} SchedulerTrace;
SchedulerTrace* psx_scheduler_trace(void);

/* The top loop: returns when the top-level dispatch ended or the lobby was requested. */
void psx_scheduler_run(CPUState* cpu);
/* After a state load: unwinds to the scheduler and resumes at pc. */
PSX_SCHED_NORETURN void psx_scheduler_resume_at(uint32_t pc);
/* Unwinds to the scheduler with this escape (the scheduler must be running). */
PSX_SCHED_NORETURN void psx_scheduler_escape(uint32_t kind, uint32_t tcb, uint32_t address);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
/* The host ends the run: psx_scheduler_run returns at once (nothing happens outside a run). */
void psx_scheduler_stop(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

int psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(int flag);

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);

/* The current thread control block: the first word of the PCB; 0 without a PCB. */
uint32_t psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
/* 1 when the TCB lies on a 192-byte boundary inside the kernel's TCB table. */
int psx_tcb_valid(CPUState* cpu, uint32_t tcb);
/* The TCB's status word, 0 for an invalid TCB. */
uint32_t psx_tcb_state(CPUState* cpu, uint32_t tcb);

/* ChangeThread (SYSCALL 3, a1 = the target TCB): psx_syscall's result. */
int psx_sched_change_thread(CPUState* cpu);

PsxHostThread* psx_find_host_thread(uint32_t tcb);
PsxHostThread* psx_alloc_host_thread(void);
void psx_thread_fiber_entry(void* entry);

/* The machine's part of the scheduler as before the first run: no escape, no host threads (their
   fibers destroyed); the project's scheduler setting stays. */
void psx_scheduler_reset_threads(void);
/* psx_scheduler_reset_threads, and the scheduler setting back to its default (tests, a new
   session). */
void psx_scheduler_reset(void);

#ifdef __cplusplus
}
#endif
