#include "core/cpu/exception_entry.h"
#include "core/cpu/frame_ready.h"
#include "core/check_point_mask.h"

#include "core/bios_module.h"
#include "core/bus_devices.h"
#include "core/bus_workarounds.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/dma.h"
#include "config/env_switch.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/lockstep.h"
#include "platform/mips_isa.h"
#include "core/relaxed_atomic.h"
#include "core/cpu/scheduler.h"
#include "core/cpu/traps.h"
#include "core/event_record.h"
#include "trace/thread_events.h"
#include "core/session_values.h"

#include <cstdio>
#include <cstring>

extern "C" {

uint8_t in_exception = 0;
uint64_t s_irq_path_entry = 0, s_irq_path_fast_none = 0;
uint32_t g_irq_fast_maintenance = 0;
uint8_t g_irq_defer_switch_pending = 0;
IrqLastCheck g_irq_last_check = {0, ~uint64_t(0)};

} // extern "C"

namespace {

// A handler's nesting and the cooldown after it, the frame its escapes land in and what asked
// for one, and the checks made since the machine's reset.
struct ExceptionEntryState {
    int nest_depth;
    uint64_t cooldown_until;
    uint64_t total_checks; // read by other threads, relaxed
    jmp_buf jmpbuf;
    uint64_t setjmp_epoch;
    PsxFiber* owner_fiber;
    int pending_longjmp;
    int rfe_escape_pending;
    int escape_reason;
    uint32_t real_epc;
};
ExceptionEntryState s_exc{};
ExceptionStats s_stats{};
IrqCtxLog s_irqctx{};

} // namespace

namespace {

constexpr uint32_t kV0 = MIPS_R_V0, kV1 = MIPS_R_V1, kSp = MIPS_R_SP, kRa = MIPS_R_RA;
constexpr uint32_t kSrIec = 0x1, kSrIm2 = 0x400, kSrBev = 0x400000;
constexpr uint32_t kPhys = 0x1FFFFFFF;
constexpr uint64_t kNever = ~uint64_t(0);
constexpr uint32_t kEventIrqDeliver = 1, kEventIrqGate = 2, kEventIstatChange = 4;
// Kinds of debug_server_log_restore_event.
enum RestoreEvent : uint32_t {
    kRestoreEventStateEscape = 1,      // a restored guest state left the handler
    kRestoreEventExceptionLongjmp = 2, // an exception longjmp left the handler
    kRestoreEventFrameRedirected = 3,  // the frame carries on where the restored state landed
    kRestoreEventFrameEscaped = 4,     // the frame took an escape back
};
constexpr uint32_t kEventSwitchThroughScheduler = 30, kEventSwitchDeferred = 31,
                   kEventDeferredDone = 32, kEventDeferredDropped = 33;

uint32_t s_compiled_interrupt_resume_pc = 0;
uint8_t s_frame_ready = 0;
uint32_t s_defer_switch_from = 0, s_defer_switch_target = 0;
uint32_t s_istat_at_last_full_check = 0;
uint16_t s_last_outcome = 0;
CPUState* s_handler_cpu = nullptr; // the record the running handler uses, for escape logs

uint32_t handler_pc() {
    return s_handler_cpu ? s_handler_cpu->pc : 0;
}

uint32_t& sr_of(CPUState* cpu) {
    return cpu->cop0[PSX_COP0_SR];
}

// The whole clock: cycles still in the batch have passed too (a check folds them first, but the
// queries made between checks do not).
uint64_t now() {
    return psx_cycle_now();
}

template <typename T> void bump(T* counter) {
    PSX_RELAXED_STORE(counter, PSX_RELAXED_LOAD(counter) + 1);
}

uint32_t resume_address() {
    return dirty_ram_safe_resume_pc() ? dirty_ram_safe_resume_pc() : s_compiled_interrupt_resume_pc;
}

// Where the guest is while the debug server's poll runs (0 outside a poll).
uint32_t s_debug_poll_pc = 0;

void record_last_check(uint32_t pc) {
    g_irq_last_check.pc = pc;
    g_irq_last_check.cycle = now();
}

void run_polls(CPUState* cpu, uint32_t pc) {
    g_layer_hooks.state.check_point_poll(cpu, pc);
}

// The host frames the blanks made ready, here where the devices are caught up and no handler
// has been entered yet. Every check after the blank took the full path to come here; from now
// on the quiet ones are quiet again.
void run_ready_frames() {
    s_frame_ready = 0;
    psx_idle_check_mask_all(0);
    g_bus_devices.gpu.flush_present();
}

// Wherever a check can have stepped the devices past a blank: before the first thing it does
// with the interrupt state, and after its own catch-up and idle skip.
__attribute__((always_inline)) inline void take_ready_frames() {
    if (__builtin_expect(s_frame_ready != 0, 0)) run_ready_frames();
}

void record_outcome(uint16_t outcome) {
    if (outcome != s_last_outcome && outcome != 0 && outcome != PSX_IRQ_OUTCOME_DELIVERED)
        event_ring_record(kEventIrqGate, static_cast<uint8_t>(outcome & 0xFF));
    s_last_outcome = outcome;
}

bool clear_resume_latch_in_handler() {
    return psx_env_int("PSX_EXC_CLEAR_RESUME_LATCH", 1) != 0;
}

bool defer_switch_allowed() {
    return psx_env_flag_or("PSX_DEFER_SWITCH", 1) != 0;
}

bool aligned_nonzero(uint32_t a) {
    return a != 0 && (a & 3) == 0;
}
bool in_ram(uint32_t a) {
    return (a & 0x1FE00000u) == 0;
}
bool in_rom(uint32_t a) {
    return (a & 0x1FF80000u) == 0x1FC00000u;
}

// A ROM address can be resumed only where the BIOS unit has native code to resume at.
bool resumable(uint32_t a) {
    if (!aligned_nonzero(a)) return false;
    if (in_ram(a)) return true;
    return in_rom(a) && psx_is_dispatchable(a) && psx_bios_has_native_code(a);
}

// Leaves for the handler frame, from whichever fiber is running: a jump may only target a
// frame on the running stack, so another fiber hands the value to the owner first.
[[noreturn]] void jump_to_entry_frame(int value) {
    if (s_exc.owner_fiber && psx_fiber_current() != s_exc.owner_fiber) {
        s_exc.pending_longjmp = value;
        psx_fiber_switch(s_exc.owner_fiber);
        trap_crash("exception escape came back to the fiber that handed it over");
    }
    g_layer_hooks.overlay.escape_fixup(s_exc.setjmp_epoch);
    longjmp(s_exc.jmpbuf, value);
}

// The handler runs in this frame; an escape comes back here with its value.
int run_handler_in_frame(CPUState* cpu, uint32_t target) {
    const int rc = setjmp(s_exc.jmpbuf);
    if (rc == PSX_EXC_FRAME_ENTERED) psx_dispatch(cpu, target);
    return rc;
}

uint32_t handler_address(CPUState* cpu) {
    if (sr_of(cpu) & kSrBev) return 0xBFC00180u;
    const uint32_t w0 = cpu->read_word(0x80000080u), w1 = cpu->read_word(0x80000084u);
    // The vector begins lui r, hi / addiu r, r, lo: the handler address.
    const uint32_t address = (mips_imm(w0) << 16) + static_cast<uint32_t>(mips_simm(w1));
    const uint32_t rt = mips_rt(w1);
    if (rt != 0) cpu->gpr[rt] = address; // what the kernel's vector stub itself leaves behind
    return address;
}

struct RegisterSnapshot {
    uint32_t gpr[32];
    uint32_t hi, lo;
};

void put_back(CPUState* cpu, const RegisterSnapshot& s) {
    std::memcpy(cpu->gpr, s.gpr, sizeof s.gpr);
    cpu->hi = s.hi;
    cpu->lo = s.lo;
}

// Everything exception entry sets for the handler's run and puts back afterwards.
struct SavedAroundHandler {
    PsxFiber* owner_fiber;
    int pending_longjmp;
    uint32_t dirty_interp_active;
    uint32_t dirty_safe_resume_pc;
    uint32_t exec_phase;
    int dispatch_depth;
    CPUState* handler_cpu;
    jmp_buf jmpbuf;
};

void save_and_prepare(SavedAroundHandler& s, CPUState* cpu) {
    s.owner_fiber = s_exc.owner_fiber;
    s.pending_longjmp = s_exc.pending_longjmp;
    s.dirty_interp_active = dirty_ram_interp_is_active();
    s.dirty_safe_resume_pc = dirty_ram_safe_resume_pc();
    s.exec_phase = psx_exec_phase();
    s.dispatch_depth = psx_dispatcher()->depth;
    s.handler_cpu = s_handler_cpu;
    std::memcpy(s.jmpbuf, s_exc.jmpbuf, sizeof(jmp_buf));

    s_exc.owner_fiber = psx_fiber_current();
    s_exc.pending_longjmp = 0;
    if (psx_dispatcher()->call_bail) {
        psx_dispatcher()->call_bail = 0;
        ++s_stats.bail_anomaly;
    }
    dirty_ram_interp_set_active(0);
    if (clear_resume_latch_in_handler()) dirty_ram_set_safe_resume_pc(0);
    psx_exec_phase_set(PSX_PHASE_COMPILED_NESTED);
    psx_dispatcher()->depth = 0;
    s_handler_cpu = cpu;
    ++s_exc.setjmp_epoch;
}

void restore_after_handler(const SavedAroundHandler& s) {
    s_exc.owner_fiber = s.owner_fiber;
    s_exc.pending_longjmp = s.pending_longjmp;
    dirty_ram_interp_set_active(s.dirty_interp_active);
    dirty_ram_set_safe_resume_pc(s.dirty_safe_resume_pc);
    psx_exec_phase_set(s.exec_phase);
    psx_dispatcher()->depth = s.dispatch_depth;
    s_handler_cpu = s.handler_cpu;
    std::memcpy(s_exc.jmpbuf, s.jmpbuf, sizeof(jmp_buf));
}

void suppress_record_end(bool began) {
    if (began) ls_suppress_end();
}

// After a handler at the outermost level, its kernel may have made another thread current.
void switch_thread_after_handler(CPUState* cpu, uint32_t tcb_before, uint32_t tcb_after,
                                 const RegisterSnapshot& snap, uint32_t entry_sr) {
    if (!tcb_before || !tcb_after || tcb_before == tcb_after) return;
    if (!psx_hle_scheduler_enabled() || psx_tcb_state(cpu, tcb_after) != PSX_TCB_IN_USE) return;
    if (g_layer_hooks.overlay.thread_switch_bail()) return;
    const uint32_t epc = s_exc.real_epc;
    const bool frames_open = psx_call_unit_depth() != 0 || psx_dispatcher()->depth != 0;
    if (defer_switch_allowed() && (epc & 0x1FFF0000u) != 0 && frames_open && aligned_nonzero(epc) &&
        epc != PSX_EXCEPTION_SENTINEL && psx_is_dispatchable(epc)) {
        // Native frames of the interrupted thread are still on the host stack: finish them on
        // this thread and switch at a later check point.
        put_back(cpu, snap);
        sr_of(cpu) = entry_sr;
        cpu->pc = epc;
        psx_sched_set_current_tcb(cpu, tcb_before);
        s_defer_switch_from = tcb_before;
        s_defer_switch_target = tcb_after;
        g_irq_defer_switch_pending = 1;
        s_compiled_interrupt_resume_pc = 0;
        debug_server_log_thread_event(kEventSwitchDeferred, cpu, tcb_before, tcb_after, cpu->pc);
        return;
    }
    debug_server_log_thread_event(kEventSwitchThroughScheduler, cpu, tcb_before, tcb_after,
                                  cpu->pc);
    s_compiled_interrupt_resume_pc = 0;
    dirty_ram_interp_set_active(0);
    psx_scheduler_escape(PSX_ESC_SWITCH, tcb_after, 0);
}

// Which registers the interrupted code gets back after its handler (PSX_SAME_THREAD_RESTORE).
enum RestoreRule : int {
    kRestoreAuto = -1,               // kRestoreSameThreadEscape under self-check or netplay, else
                                     // kRestoreBackAtEpc
    kRestoreNever = 0,               // the handler's registers stand
    kRestoreBackAtEpc = 1,           // the handler came back to the EPC it was given
    kRestoreSameThreadBackAtEpc = 2, // ... and the same thread is current
    kRestoreSameThreadEscape = 3,    // the same thread is current and the handler left by escape
};

RestoreRule restore_rule() {
    const long long r = psx_env_int("PSX_SAME_THREAD_RESTORE", kRestoreAuto);
    if (r < kRestoreNever || r > kRestoreSameThreadEscape)
        return g_layer_hooks.state.rollback_on() ? kRestoreSameThreadEscape : kRestoreBackAtEpc;
    return static_cast<RestoreRule>(r);
}

// What a delivery keeps from entry to exit.
struct Delivery {
    IrqCtxEntry* entry; // its exception-context ring record
    uint8_t outer_in_exception;
    uint32_t entry_sr;
    uint32_t entry_istat;
    uint32_t tcb_before;
    RegisterSnapshot snap; // the interrupted code's registers
};

// Counters, the event ring and the first half of the exception-context record.
IrqCtxEntry& record_delivery(CPUState* cpu, uint32_t take_pc) {
    const uint32_t pending = i_stat & i_mask;
    record_outcome(PSX_IRQ_OUTCOME_DELIVERED);
    event_ring_record_aux(kEventIrqDeliver, 0, take_pc);
    bump(&s_stats.irq_deliver_count);
    if (pending & (1u << PSX_IRQ_VBLANK)) bump(&s_stats.vblank_deliver_count);
    if (pending & (1u << PSX_IRQ_CDROM)) bump(&s_stats.cdrom_deliver_count);

    const uint64_t seq = s_irqctx.seq;
    IrqCtxEntry& e = s_irqctx.ring[seq & (PSX_IRQCTX_RING_SIZE - 1)];
    e = IrqCtxEntry{};
    e.seq = seq;
    e.cycle = now();
    e.frame = static_cast<uint32_t>(psx_frame_count());
    e.istat = i_stat;
    e.imask = i_mask;
    e.sr = sr_of(cpu);
    e.d44 = cpu->read_word(0x80000000u | PSX_D44_OFFSET);
    e.cdrom_active = dma_cdrom_transfer_active() ? 1u : 0u;
    e.vblank = pending & 1;
    e.dma_depth = g_dma_exec_depth;
    PSX_RELAXED_STORE(&s_irqctx.seq, seq + 1);
    ls_note_exception_entry();
    return e;
}

// The CPU takes the interrupt: nesting, CAUSE, the SR mode stack push and the EPC the handler
// returns to (the sentinel when there is nothing to resume).
void enter_exception(CPUState* cpu, uint32_t take_pc, Delivery& d) {
    d.outer_in_exception = in_exception;
    ++s_exc.nest_depth;
    PSX_RELAXED_STORE(&in_exception, uint8_t(1));
    bump(&s_stats.entries_total);

    d.entry_sr = sr_of(cpu);
    cpu->cop0[PSX_COP0_CAUSE] &= ~0x7Cu; // exception code 0: interrupt
    psx_irq_refresh_cause_ip2();
    d.entry_istat = i_stat;
    sr_of(cpu) = (d.entry_sr & ~0x3Fu) | ((d.entry_sr & 0x0Fu) << 2);
    s_exc.rfe_escape_pending = 0;

    uint32_t a = take_pc;
    if (a == 0 && psx_scheduler_top_level_resume_active() && aligned_nonzero(cpu->pc) &&
        (in_ram(cpu->pc) || in_rom(cpu->pc)))
        a = cpu->pc;
    uint32_t epc;
    if (resumable(a)) {
        epc = a;
        s_exc.escape_reason = PSX_EXC_REASON_NONE;
    } else {
        // Nothing to return to: the handler's return lands on the sentinel, which comes back
        // to this frame. The guest word there is cleared so no stale code runs at it.
        cpu->write_word(PSX_EXCEPTION_SENTINEL, 0);
        epc = PSX_EXCEPTION_SENTINEL;
        s_exc.escape_reason = PSX_EXC_REASON_NO_RESUME;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    s_exc.real_epc = epc;
    d.entry->take_pc = a;
    d.entry->real_epc = epc;
    d.entry->entry_sp = cpu->gpr[kSp];
    d.entry->pump_site = dirty_ram_pump_site();

    std::memcpy(d.snap.gpr, cpu->gpr, sizeof d.snap.gpr);
    d.snap.hi = cpu->hi;
    d.snap.lo = cpu->lo;
    d.tcb_before = psx_sched_current_tcb(cpu);
}

// The guest handler runs in this frame until it returns or escapes back to it.
void run_handler(CPUState* cpu, IrqCtxEntry& e) {
    const uint32_t handler = handler_address(cpu);
    SavedAroundHandler saved;
    save_and_prepare(saved, cpu);

    int rc = run_handler_in_frame(cpu, handler);
    while (rc == PSX_EXC_FRAME_REDIRECT) {
        // A guest longjmp inside the handler: carry on from where it landed, in this frame.
        ++e.redirects;
        psx_dispatcher()->depth = 0;
        debug_server_log_restore_event(kRestoreEventFrameRedirected, cpu->pc, rc);
        rc = run_handler_in_frame(cpu, cpu->pc);
    }
    if (rc == PSX_EXC_FRAME_ESCAPE) {
        psx_dispatcher()->depth = 0;
        debug_server_log_restore_event(kRestoreEventFrameEscaped, cpu->pc, rc);
    }
    restore_after_handler(saved);
}

// Which registers the interrupted code gets back, by the restore rule; records the exit.
void restore_registers(CPUState* cpu, const Delivery& d, uint32_t tcb_after) {
    const bool same_thread = d.tcb_before != 0 && d.tcb_before == tcb_after;
    const int reason = s_exc.escape_reason;
    const uint32_t real_epc = s_exc.real_epc;
    const bool left_by_escape =
        reason == PSX_EXC_REASON_RFE || reason == PSX_EXC_REASON_THREAD_FALLBACK;
    const bool back_at_epc = real_epc != 0 && ((cpu->pc ^ real_epc) & kPhys) == 0;
    bool restore = false;
    switch (restore_rule()) {
    case kRestoreSameThreadEscape:
        restore = same_thread && left_by_escape;
        break;
    case kRestoreSameThreadBackAtEpc:
        restore = reason != PSX_EXC_REASON_NO_RESUME && back_at_epc && same_thread;
        break;
    case kRestoreBackAtEpc:
        restore = reason != PSX_EXC_REASON_NO_RESUME && back_at_epc;
        break;
    case kRestoreAuto:
    case kRestoreNever:
        break;
    }
    if (same_thread && real_epc == PSX_EXCEPTION_SENTINEL && left_by_escape) {
        if (psx_scheduler_top_level_resume_active()) {
            if (s_compiled_interrupt_resume_pc)
                cpu->pc = s_compiled_interrupt_resume_pc;
            else if (g_irq_last_check.pc)
                cpu->pc = g_irq_last_check.pc;
        } else {
            cpu->pc = 0;
        }
        restore = true;
    }
    const bool restored = restore || reason == PSX_EXC_REASON_NO_RESUME;
    IrqCtxEntry& e = *d.entry;
    e.exit_pc = cpu->pc;
    e.exit_reason = static_cast<uint32_t>(reason);
    e.same_thread = same_thread ? 1 : 0;
    e.restored = restored ? 1 : 0;
    e.v0_exit = cpu->gpr[kV0];
    e.v0_saved = d.snap.gpr[kV0];
    e.v1_exit = cpu->gpr[kV1];
    e.v1_saved = d.snap.gpr[kV1];
    e.ra_exit = cpu->gpr[kRa];
    e.ra_saved = d.snap.gpr[kRa];
    if (restored) put_back(cpu, d.snap);
}

// The SR mode stack pops unless the handler already did, and the nesting level drops.
void leave_exception(CPUState* cpu, const Delivery& d) {
    s_exc.rfe_escape_pending = 0;
    s_exc.escape_reason = PSX_EXC_REASON_NONE;
    uint32_t& sr = sr_of(cpu);
    if (!(sr & kSrIec)) sr = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
    PSX_RELAXED_STORE(&in_exception, d.outer_in_exception);
    if (s_exc.nest_depth > 0) --s_exc.nest_depth;
}

// How long the next check waits before delivering again: long when the handler acknowledged
// nothing, none when the pad line is involved, short otherwise.
void start_cooldown(uint32_t entry_istat) {
    const uint32_t pending_now = i_stat & i_mask;
    const uint32_t pad = 1u << PSX_IRQ_SIO_PAD;
    if (pending_now && i_stat == entry_istat)
        s_exc.cooldown_until = now() + PSX_IRQ_COOLDOWN_UNACKED;
    else if ((pending_now & pad) || ((entry_istat & pad) && !(i_stat & pad)))
        s_exc.cooldown_until = 0;
    else
        s_exc.cooldown_until = now() + PSX_IRQ_COOLDOWN_ACKED;
}

void deliver(CPUState* cpu) {
    const uint32_t take_pc = resume_address();
    Delivery d{};
    d.entry = &record_delivery(cpu, take_pc);
    enter_exception(cpu, take_pc, d);
    run_handler(cpu, *d.entry);
    const uint32_t tcb_after = psx_sched_current_tcb(cpu);
    restore_registers(cpu, d, tcb_after);
    leave_exception(cpu, d);
    start_cooldown(d.entry_istat);
    suppress_record_end(true);
    if (!d.outer_in_exception)
        switch_thread_after_handler(cpu, d.tcb_before, tcb_after, d.snap, d.entry_sr);
}

// A switch a handler asked for while native frames were open, tried again at a later check.
void try_deferred_switch(CPUState* cpu) {
    if (!psx_hle_scheduler_enabled()) return;
    const uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    if (!from || !target || psx_sched_current_tcb(cpu) != from) {
        g_irq_defer_switch_pending = 0;
        debug_server_log_thread_event(kEventDeferredDropped, cpu, from, target, cpu->pc);
        return;
    }
    const uint32_t at = g_irq_last_check.pc;
    if (dirty_ram_pump_site() != 0 || !aligned_nonzero(at) || !psx_is_dispatchable(at)) return;
    if (g_layer_hooks.overlay.thread_switch_bail()) return;
    g_irq_defer_switch_pending = 0;
    psx_save_context_to_tcb(cpu, from, at);
    psx_sched_set_current_tcb(cpu, target);
    debug_server_log_thread_event(kEventDeferredDone, cpu, from, target, at);
    dirty_ram_interp_set_active(0);
    s_compiled_interrupt_resume_pc = 0;
    psx_scheduler_escape(PSX_ESC_SWITCH, target, 0);
}

// The bookkeeping every full check does before it decides whether to deliver.
void full_maintenance(CPUState* cpu) {
    record_last_check(resume_address());
    ls_suppress_begin();
    const uint64_t checks = s_exc.total_checks + 1;
    PSX_RELAXED_STORE(&s_exc.total_checks, checks);
    if ((checks & PSX_IRQ_MAINTENANCE_MASK) == 0) psx_debug_poll_at(g_irq_last_check.pc);
    if ((checks & 0xFF) == 0) g_bus_devices.sio.pump();
    interrupts_service_scheduled_events();
    take_ready_frames();
    if ((i_stat & i_mask) == 0) {
        psx_idle_note_check(cpu, g_irq_last_check.pc);
        take_ready_frames();
    }
    if (!in_exception) {
        run_polls(cpu, g_irq_last_check.pc);
        if (g_irq_defer_switch_pending)
            try_deferred_switch(cpu);
        else
            interrupts_note_dispatch();
    }
    if (i_stat != s_istat_at_last_full_check) {
        s_istat_at_last_full_check = i_stat;
        event_ring_record(kEventIstatChange, 0);
    }
}

__attribute__((always_inline)) inline void fast_maintenance(CPUState* cpu) {
    const uint32_t n = g_irq_fast_maintenance + 1;
    PSX_RELAXED_STORE(&g_irq_fast_maintenance, n);
    if ((n & PSX_IRQ_MAINTENANCE_MASK) == 0) {
        // The polls may save the machine to resume here: the interpreter's own resume address
        // when it is the one checking, since the compiled one may be left from long before.
        const uint32_t at = resume_address();
        run_polls(cpu, at);
        psx_debug_poll_at(at);
    }
}

// Whether an interrupt is taken now; true when one was.
bool evaluate(CPUState* cpu) {
    ++s_stats.irq_path_eval;
    const uint32_t sr = sr_of(cpu);
    const uint32_t pending = i_stat & i_mask;
    const uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & PSX_IRQ_SOFTWARE_LINES;
    if (!pending && !sw) {
        record_outcome(PSX_IRQ_OUTCOME_NONE);
        return false;
    }
    if (in_exception) {
        uint64_t* gate = nullptr;
        if (s_exc.nest_depth >= 2)
            gate = &s_stats.nestgate_depth;
        else if (s_exc.rfe_escape_pending)
            gate = &s_stats.nestgate_rfepend;
        else if (s_exc.escape_reason)
            gate = &s_stats.nestgate_escreason;
        else if (!(sr & kSrIec))
            gate = &s_stats.nestgate_iec;
        if (gate) {
            ++*gate;
            bump(&s_stats.reentry_blocks);
            record_outcome(PSX_IRQ_OUTCOME_NESTED);
            return false;
        }
    }
    if (s_exc.cooldown_until) {
        if (now() < s_exc.cooldown_until) {
            record_outcome(PSX_IRQ_OUTCOME_COOLDOWN);
            return false;
        }
        s_exc.cooldown_until = 0;
    }
    if (!(sr & kSrIec)) {
        record_outcome(PSX_IRQ_OUTCOME_IEC_CLEAR);
        return false;
    }
    if ((pending && (sr & kSrIm2)) || sw) {
        deliver(cpu);
        return true;
    }
    record_outcome(PSX_IRQ_OUTCOME_NO_SOURCE);
    return false;
}

} // namespace

extern "C" int psx_get_in_exception(void) {
    return PSX_RELAXED_LOAD(&in_exception);
}

extern "C" void psx_check_interrupts(CPUState* cpu) {
    psx_cyc_batch_flush();
    take_ready_frames();
    if (psx_check_interrupts_quiet(cpu)) return;
    ++s_irq_path_entry;
    const uint32_t sr = sr_of(cpu);
    const bool closed = !(sr & kSrIec) || !(sr & kSrIm2);
    if (!in_exception && !g_irq_defer_switch_pending && (i_stat & i_mask) && closed) {
        ++s_stats.irq_path_fast_sr;
        fast_maintenance(cpu);
        return;
    }
    const uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & PSX_IRQ_SOFTWARE_LINES;
    const int idle_skip = psx_idle_skip_is_enabled();
    if (in_exception) {
        if (!(sr & kSrIec)) return;
        full_maintenance(cpu);
    } else if ((i_stat & i_mask) == 0 && sw == 0 && !g_irq_defer_switch_pending) {
        if (idle_skip) {
            record_last_check(resume_address());
            psx_idle_note_check(cpu, g_irq_last_check.pc);
            take_ready_frames();
        }
        if ((i_stat & i_mask) == 0) {
            ++s_irq_path_fast_none;
            fast_maintenance(cpu);
            return;
        }
        full_maintenance(cpu);
    } else if ((i_stat & i_mask) != 0 && !g_irq_defer_switch_pending) {
        const uint32_t at = resume_address();
        record_last_check(at);
        ls_suppress_begin();
        const uint64_t checks = s_exc.total_checks + 1;
        PSX_RELAXED_STORE(&s_exc.total_checks, checks);
        if ((checks & PSX_IRQ_MAINTENANCE_MASK) == 0) {
            run_polls(cpu, at);
            psx_debug_poll_at(at);
        }
    } else {
        full_maintenance(cpu);
    }
    // Every path here began an unrecorded region; delivery ends its own, the others end here.
    if (!evaluate(cpu)) suppress_record_end(true);
}

// Generated code keeps no pc in the CPU record: the check point's resume address says where the
// guest is, for a client asking during the poll.
extern "C" void psx_debug_poll_at(uint32_t pc) {
    const uint32_t outer = s_debug_poll_pc;
    s_debug_poll_pc = pc;
    g_layer_hooks.debug.poll();
    s_debug_poll_pc = outer;
}

extern "C" uint32_t psx_debug_poll_pc(void) {
    return s_debug_poll_pc;
}

extern "C" void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc) {
    const uint32_t outer = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = outer;
}

extern "C" void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

extern "C" int psx_interrupt_delivery_needed(CPUState* cpu) {
    const uint32_t sr = sr_of(cpu);
    if (g_irq_defer_switch_pending) {
        ++s_stats.need_defer;
        return 1;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_stats.skip_none;
        return 0;
    }
    if (!(sr & kSrIec) || !(sr & kSrIm2)) {
        ++s_stats.skip_sr;
        return 0;
    }
    if (s_exc.cooldown_until && now() < s_exc.cooldown_until) {
        ++s_stats.skip_cooldown;
        return 0;
    }
    if (in_exception && (s_exc.nest_depth > 1 || s_exc.rfe_escape_pending || s_exc.escape_reason)) {
        ++s_stats.skip_nested;
        return 0;
    }
    ++s_stats.need_irq;
    return 1;
}

extern "C" void psx_rfe_mark_escape(void) {
    if (in_exception != 1) return;
    s_exc.rfe_escape_pending = 1;
    if (s_exc.escape_reason != PSX_EXC_REASON_NO_RESUME) s_exc.escape_reason = PSX_EXC_REASON_RFE;
}

extern "C" void psx_rfe_escape_check(CPUState* cpu) {
    if (!s_exc.rfe_escape_pending || !in_exception || cpu->pc == PSX_EXCEPTION_SENTINEL) return;
    if (psx_fiber_current() != s_exc.owner_fiber) return;
    s_exc.rfe_escape_pending = 0;
    if (s_exc.escape_reason == PSX_EXC_REASON_NO_RESUME) s_exc.escape_reason = PSX_EXC_REASON_RFE;
    g_layer_hooks.overlay.escape_fixup(s_exc.setjmp_epoch);
    longjmp(s_exc.jmpbuf, PSX_EXC_FRAME_ESCAPE);
}

extern "C" void psx_restore_state_escape(void) {
    if (in_exception != 1) return;
    debug_server_log_restore_event(kRestoreEventStateEscape, handler_pc(), PSX_EXC_FRAME_REDIRECT);
    jump_to_entry_frame(PSX_EXC_FRAME_REDIRECT);
}

extern "C" void psx_exception_longjmp(void) {
    // The jump buffer belongs to a live handler frame only while an exception runs.
    if (!in_exception) trap_crash("exception escape outside a runtime-entered exception");
    debug_server_log_restore_event(kRestoreEventExceptionLongjmp, handler_pc(),
                                   PSX_EXC_FRAME_ESCAPE);
    jump_to_entry_frame(PSX_EXC_FRAME_ESCAPE);
}

extern "C" void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (!aligned_nonzero(pc)) return;
    s_compiled_interrupt_resume_pc = pc;
    g_irq_last_check.pc = pc;
}

extern "C" void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    g_irq_last_check.pc = 0;
    g_irq_last_check.cycle = kNever;
}

extern "C" void psx_frame_ready_mark(void) {
    s_frame_ready = 1;
    psx_idle_check_mask_all(1);
}

extern "C" void exception_entry_reset(void) {
    PSX_RELAXED_STORE(&in_exception, uint8_t(0));
    s_frame_ready = 0;
    psx_idle_check_mask_all(0);
    s_exc.nest_depth = 0;
    s_exc.cooldown_until = 0;
    PSX_RELAXED_STORE(&s_exc.total_checks, uint64_t(0));
    PSX_RELAXED_STORE(&g_irq_fast_maintenance, 0u);
    g_irq_defer_switch_pending = 0;
    s_defer_switch_from = s_defer_switch_target = 0;
    psx_irq_clear_resume_latches();
    s_exc.real_epc = 0;
    s_exc.escape_reason = 0;
    s_exc.rfe_escape_pending = 0;
    s_exc.pending_longjmp = 0;
    dirty_ram_set_safe_resume_pc(0);
    s_istat_at_last_full_check = i_stat;
    s_last_outcome = 0;
}

extern "C" void exception_entry_counters_reset(void) {
    s_stats = ExceptionStats{};
    s_irq_path_entry = s_irq_path_fast_none = 0;
}

extern "C" ExceptionStats* psx_exception_stats(void) {
    return &s_stats;
}

extern "C" IrqCtxLog* psx_irqctx_log(void) {
    return &s_irqctx;
}

extern "C" int psx_exception_nest_depth(void) {
    return s_exc.nest_depth;
}

extern "C" uint64_t psx_exception_cooldown_until(void) {
    return s_exc.cooldown_until;
}

extern "C" void psx_exception_set_cooldown_until(uint64_t cycle) {
    s_exc.cooldown_until = cycle;
}

extern "C" int psx_rfe_escape_pending(void) {
    return s_exc.rfe_escape_pending;
}

extern "C" int psx_exception_escape_reason(void) {
    return s_exc.escape_reason;
}

extern "C" void psx_exception_set_escape(int reason, int rfe_pending) {
    s_exc.escape_reason = reason;
    s_exc.rfe_escape_pending = rfe_pending;
}

extern "C" uint64_t psx_exception_setjmp_epoch_advance(void) {
    return ++s_exc.setjmp_epoch;
}

extern "C" int psx_exception_take_pending_longjmp(void) {
    if (!s_exc.pending_longjmp || s_exc.owner_fiber != psx_fiber_current()) return 0;
    const int value = s_exc.pending_longjmp;
    s_exc.pending_longjmp = 0;
    return value;
}

extern "C" void psx_exception_frame_jump(int value) {
    longjmp(s_exc.jmpbuf, value);
}

extern "C" uint64_t psx_exception_setjmp_epoch(void) {
    return s_exc.setjmp_epoch;
}
extern "C" uint32_t psx_last_irq_check_pc(void) {
    return g_irq_last_check.pc;
}
extern "C" uint32_t psx_compiled_irq_resume_pc(void) {
    return s_compiled_interrupt_resume_pc;
}
extern "C" uint64_t psx_last_irq_check_cycle(void) {
    return g_irq_last_check.cycle;
}
extern "C" uint64_t psx_interrupt_total_checks(void) {
    return PSX_RELAXED_LOAD(&s_exc.total_checks);
}
extern "C" uint32_t psx_interrupt_fast_maintenance(void) {
    return PSX_RELAXED_LOAD(&g_irq_fast_maintenance);
}
extern "C" uint16_t psx_irq_last_outcome(void) {
    return s_last_outcome;
}

extern "C" int psx_deferred_switch_pending(uint32_t* from, uint32_t* target) {
    if (from) *from = s_defer_switch_from;
    if (target) *target = s_defer_switch_target;
    return g_irq_defer_switch_pending;
}

extern "C" void psx_get_freeze_diag(uint64_t* total_checks_out, uint32_t* dispatch_count_out,
                                    int* in_exception_out, uint64_t* cooldown_remaining,
                                    uint64_t* entries_total, uint64_t* reentry_blocks) {
    if (total_checks_out) *total_checks_out = PSX_RELAXED_LOAD(&s_exc.total_checks);
    if (dispatch_count_out) *dispatch_count_out = interrupts_dispatch_count();
    if (in_exception_out) *in_exception_out = PSX_RELAXED_LOAD(&in_exception);
    if (cooldown_remaining) {
        const uint64_t until = PSX_RELAXED_LOAD(&s_exc.cooldown_until);
        const uint64_t clock = psx_get_cycle_count();
        *cooldown_remaining = until > clock ? until - clock : 0;
    }
    if (entries_total) *entries_total = PSX_RELAXED_LOAD(&s_stats.entries_total);
    if (reentry_blocks) *reentry_blocks = PSX_RELAXED_LOAD(&s_stats.reentry_blocks);
}

extern "C" void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq,
                                            uint64_t* skip_none, uint64_t* skip_sr,
                                            uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_stats.need_defer;
    if (need_irq) *need_irq = s_stats.need_irq;
    if (skip_none) *skip_none = s_stats.skip_none;
    if (skip_sr) *skip_sr = s_stats.skip_sr;
    if (skip_cooldown) *skip_cooldown = s_stats.skip_cooldown;
    if (skip_nested) *skip_nested = s_stats.skip_nested;
}

extern "C" void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr,
                                              uint64_t* fast_none, uint64_t* checks, uint64_t* eval,
                                              uint64_t* deliveries) {
    if (entry) *entry = s_irq_path_entry;
    if (fast_sr) *fast_sr = s_stats.irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none;
    if (checks) *checks = PSX_RELAXED_LOAD(&s_exc.total_checks);
    if (eval) *eval = s_stats.irq_path_eval;
    if (deliveries) *deliveries = PSX_RELAXED_LOAD(&s_stats.irq_deliver_count);
}

extern "C" void interrupts_log_last_vblank_irqctx(const char* label) {
    const uint64_t seq = s_irqctx.seq;
    const uint64_t ring = PSX_IRQCTX_RING_SIZE;
    const uint64_t span = seq < ring ? seq : ring;
    for (uint64_t i = 0; i < span; ++i) {
        const IrqCtxEntry& e = s_irqctx.ring[(seq - 1 - i) & (PSX_IRQCTX_RING_SIZE - 1)];
        if (!e.vblank) continue;
        std::fprintf(stderr,
                     "corvane: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u "
                     "reason=%u exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x "
                     "v1_saved=%08x\n",
                     label ? label : "?", static_cast<unsigned long long>(e.seq),
                     static_cast<unsigned long long>(e.cycle), e.restored, e.same_thread,
                     e.exit_reason, e.exit_pc, e.real_epc, e.v0_exit, e.v0_saved, e.v1_exit,
                     e.v1_saved);
        return;
    }
}
