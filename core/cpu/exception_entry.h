#pragma once
/* Interrupt check points and exception entry: a deliverable interrupt runs the guest's handler
   synchronously inside a setjmp frame, and the handler's ways out (RFE, a guest longjmp, the
   sentinel address) come back to that frame. */
#include "core/cpu/cpu_state.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/host_fibers.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"

#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
#define PSX_EXC_NORETURN [[noreturn]]
extern "C" {
#else
#define PSX_EXC_NORETURN _Noreturn
#endif

enum {
    PSX_EXC_REASON_NONE = 0,
    PSX_EXC_REASON_RFE = 1,
    PSX_EXC_REASON_THREAD_FALLBACK = 2,
    PSX_EXC_REASON_NO_RESUME = 3, /* entered with EPC = the sentinel */
    PSX_IRQ_COOLDOWN_UNACKED = 8192,
    PSX_IRQ_COOLDOWN_ACKED = 128,
    PSX_IRQCTX_RING_SIZE = 4096,
    PSX_IRQ_SOFTWARE_LINES = 0x300,    /* the two software interrupt bits of SR and CAUSE */
    PSX_IRQ_MAINTENANCE_MASK = 0x3FFF, /* checks between two rounds of the periodic polls */
};

/* What brings control back to the handler frame (its setjmp value). */
enum {
    PSX_EXC_FRAME_ENTERED = 0,  /* the first pass: the handler starts */
    PSX_EXC_FRAME_ESCAPE = 1,   /* RFE or an exception longjmp: the handler is over */
    PSX_EXC_FRAME_REDIRECT = 2, /* a restored guest state: the handler carries on at pc */
};

/* Check outcomes (irq_record_outcome). */
enum {
    PSX_IRQ_OUTCOME_NONE = 0,
    PSX_IRQ_OUTCOME_DELIVERED = 0x100,
    PSX_IRQ_OUTCOME_NESTED = 0x201,
    PSX_IRQ_OUTCOME_COOLDOWN = 0x202,
    PSX_IRQ_OUTCOME_IEC_CLEAR = 0x203,
    PSX_IRQ_OUTCOME_NO_SOURCE = 0x204,
};

/* One exception entry, as the debug server prints it. */
typedef struct IrqCtxEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t istat, imask, sr;
    uint32_t d44;
    uint32_t cdrom_active;
    uint32_t vblank;
    int32_t dma_depth;
    uint32_t take_pc;
    uint32_t real_epc;
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
    uint32_t redirects;
    uint32_t entry_sp;
    uint32_t pump_site;
} IrqCtxEntry;

/* The ring of the latest handler entries, for the debug server; the machine's reset leaves it. */
typedef struct IrqCtxLog {
    IrqCtxEntry ring[PSX_IRQCTX_RING_SIZE];
    uint64_t seq;
} IrqCtxLog;
IrqCtxLog* psx_irqctx_log(void);

/* Inside a handler: read inline by generated code. */
extern uint8_t in_exception;
/* How deep handlers nest, and the clock before which no further one is entered. */
int psx_exception_nest_depth(void);
uint64_t psx_exception_cooldown_until(void);
void psx_exception_set_cooldown_until(uint64_t cycle);
/* An escape out of the running handler: a return by RFE to be checked, and why the last escape
   was taken (PSX_EXC_REASON_*). */
int psx_rfe_escape_pending(void);
int psx_exception_escape_reason(void);
void psx_exception_set_escape(int reason, int rfe_pending);
/* The handler frame's long jump handed to the fiber that owns it: the value waiting for the
   current fiber (0: none; taking it clears it), and the jump itself. */
int psx_exception_take_pending_longjmp(void);
PSX_EXC_NORETURN void psx_exception_frame_jump(int value);
/* A new handler frame (tests standing in for a handler's entry). */
uint64_t psx_exception_setjmp_epoch_advance(void);

/* For the debug server and the freeze watchdog. The quiet check's two counters stay variables:
   generated code counts them inline. */
typedef struct ExceptionStats {
    uint64_t entries_total;
    uint64_t reentry_blocks;
    uint64_t need_defer;
    uint64_t need_irq;
    uint64_t skip_none;
    uint64_t skip_sr;
    uint64_t skip_cooldown;
    uint64_t skip_nested;
    uint64_t irq_path_fast_sr;
    uint64_t irq_path_eval;
    uint64_t irq_deliver_count;
    uint64_t vblank_deliver_count;
    uint64_t cdrom_deliver_count;
    uint64_t nestgate_depth;
    uint64_t nestgate_rfepend;
    uint64_t nestgate_escreason;
    uint64_t nestgate_iec;
    uint64_t bail_anomaly;
} ExceptionStats;
ExceptionStats* psx_exception_stats(void);
extern uint64_t s_irq_path_entry, s_irq_path_fast_none;
extern uint32_t g_irq_fast_maintenance;
extern uint8_t g_irq_defer_switch_pending;

/* The check point's common case, made inline at every branch of generated code: nothing can be
   delivered, so the check only counts itself. The full check keeps every count whose turn runs
   the periodic polls. */
static inline __attribute__((always_inline)) int
psx_check_interrupts_state_quiet(const CPUState* cpu) {
    return !(in_exception || g_irq_defer_switch_pending || (i_stat & i_mask) != 0 ||
             (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & PSX_IRQ_SOFTWARE_LINES) != 0 ||
             g_idle_skip_enabled < 0);
}
/* The only part every quiet check changes, so a loop that touched no interrupt state since it
   found the rest quiet tests only this. The idle detector's turns come in too (g_idle_check_mask:
   one check in 1,024, or every check while it watches a loop). */
static inline __attribute__((always_inline)) int
psx_check_interrupts_polls_not_due_after(uint32_t quiet_checks) {
    const uint32_t mask = g_idle_check_mask;
    return ((g_irq_fast_maintenance + quiet_checks + 1) & mask) != 0;
}
static inline __attribute__((always_inline)) int psx_check_interrupts_polls_not_due(void) {
    return psx_check_interrupts_polls_not_due_after(0);
}
static inline __attribute__((always_inline)) int
psx_check_interrupts_would_be_quiet(const CPUState* cpu) {
    return psx_check_interrupts_state_quiet(cpu) && psx_check_interrupts_polls_not_due();
}
/* For a caller that found the check quiet and changed nothing since. */
static inline __attribute__((always_inline)) void psx_check_interrupts_count_quiet(void) {
    ++s_irq_path_entry;
    ++s_irq_path_fast_none;
    __atomic_store_n(&g_irq_fast_maintenance, g_irq_fast_maintenance + 1, __ATOMIC_RELAXED);
}
/* 0, changing nothing, when the check is not quiet. */
static inline __attribute__((always_inline)) int psx_check_interrupts_quiet(CPUState* cpu) {
    if (!psx_check_interrupts_would_be_quiet(cpu)) return 0;
    psx_check_interrupts_count_quiet();
    return 1;
}

/* A check point: may run an interrupt handler and return, or not return at all. */
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);
/* Skipped when this address was already checked at the present clock. */
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
/* The last full check (cycle all ones: none yet), at an address the compiler knows: loops that
   check at every pass test it inline. */
typedef struct IrqLastCheck {
    uint32_t pc;
    uint64_t cycle;
} IrqLastCheck;
extern IrqLastCheck g_irq_last_check;
static inline __attribute__((always_inline)) IrqLastCheck* psx_irq_last_check(void) {
    return &g_irq_last_check;
}
static inline __attribute__((always_inline)) int
psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_irq_last_check()->cycle == psx_cycle_now() &&
           ((psx_irq_last_check()->pc ^ pc) & 0x1FFFFFFFu) == 0;
}
int psx_interrupt_delivery_needed(CPUState* cpu);

/* RFE ran in the handler. */
void psx_rfe_mark_escape(void);
/* After every dispatched call: leaves for the exception entry when an RFE is pending. */
void psx_rfe_escape_check(CPUState* cpu);
/* A guest longjmp finished: back to the exception entry when one is active. */
void psx_restore_state_escape(void);
/* Fatal outside a runtime-entered exception. */
PSX_EXC_NORETURN void psx_exception_longjmp(void);

/* The scheduler's resume path: a nonzero, word-aligned pc becomes the resume address and the
   last check address. */
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

/* Polls the debug server with the guest at `pc` (a check point's resume address, the
   interpreter's next pc); psx_debug_poll_pc gives it to a command during that poll, 0 outside. */
void psx_debug_poll_at(uint32_t pc);
uint32_t psx_debug_poll_pc(void);

uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint16_t psx_irq_last_outcome(void);
void psx_get_freeze_diag(uint64_t* total_checks_out, uint32_t* dispatch_count_out,
                         int* in_exception_out, uint64_t* cooldown_remaining,
                         uint64_t* entries_total, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* checks, uint64_t* eval, uint64_t* deliveries);
/* Prints the newest ring entry with the vertical-blank line to standard error. */
void interrupts_log_last_vblank_irqctx(const char* label);
int psx_deferred_switch_pending(uint32_t* from, uint32_t* target);

/* Every part of interrupts_init but the controller, and of interrupts_resync_after_restore. */
void exception_entry_reset(void);
void exception_entry_counters_reset(void);

#ifdef __cplusplus
}
#endif
