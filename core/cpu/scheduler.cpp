/*
 * Runs the guest's BIOS threads on the host. psx_scheduler_run repeats scheduler_pass, which loads
 * the current TCB's context or takes a requested address and dispatches guest code; an escape
 * records its kind in s_sched and longjmps back for another pass. ChangeThread switches either by
 * saving to the TCB and escaping, or by giving each thread a host fiber and changing stacks. The
 * setjmp frame lives on the main fiber, so an escape requested on another fiber is handed over
 * first. Both ways keep registers in the guest's TCBs through the same save and restore code.
 */
#include "core/cpu/scheduler.h"

#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/bios_module.h"
#include "config/env_switch.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/interp_blocks.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/memory.h"
#include "platform/mips_isa.h"
#include "core/cpu/traps.h"
#include "core/fntrace.h"
#include "trace/parity_trace.h"
#include "trace/thread_events.h"
#include "core/session_values.h"

#include <cstdio>
#include <cstring>

namespace {

SchedulerState s_sched;
SchedulerTrace s_trace;

constexpr uint32_t kA1 = MIPS_R_A1, kK0 = MIPS_R_K0, kSp = MIPS_R_SP, kRa = MIPS_R_RA;
// The kernel's pointer to its PCB, whose first word in turn points to the current thread's TCB.
constexpr uint32_t kPcbPtr = 0x80000000u | PSX_KERNEL_PCB_PTR;

// Thread event kinds for the debug server.
enum : uint32_t {
    kEvSaved = 1,
    kEvRestored = 2,
    kEvSwitchRequested = 3,
    kEvInvalidTcb = 4,
    kEvSameThread = 5,
    kEvOldNotSaved = 6,
    kEvTargetNotInUse = 7,
    kEvSwitchDone = 8,
    kEvBackOnCaller = 9,
    kEvFiberStarts = 10,
    kEvFiberEnded = 11,
    kEvFiberReturns = 12,
    kEvFiberDispatchReturned = 13,
    kEvFiberDispatchReturnedInException = 26,
    kEvChangeThread = 20,
    kEvChangeThreadInException = 24,
};

// A slot stays in use after its thread has ended and is found again by TCB address;
// psx_scheduler_reset_threads is what empties the table.
PsxHostThread s_host_threads[PSX_HOST_THREADS];
// Applies when the environment doesn't set PSX_HLE_SCHEDULER.
int s_hle_scheduler_default = 1;
// The fiber that runs the scheduler's frame once the thread has become a fiber.
PsxFiber* s_main_fiber = nullptr;
// A scheduler escape requested on a guest-thread fiber, carried out on the main fiber.
bool s_pending_scheduler_escape = false;

uint32_t frame32() {
    return static_cast<uint32_t>(psx_frame_count());
}

// The saved registers start with r1, so r1 is at PSX_TCB_REGS and r31 is 120 bytes further on. r
// must not be 0: that would give the word before the array.
uint32_t tcb_reg_slot(uint32_t tcb, uint32_t r) {
    return tcb + PSX_TCB_REGS + 4 * (r - 1);
}

void thread_event(uint32_t kind, CPUState* cpu, uint32_t a, uint32_t b) {
    debug_server_log_thread_event(kind, cpu, a, b, cpu ? cpu->pc : 0);
}

// The sequence number masked by the size picks the slot, so PSX_SCHED_RING_SIZE must be a power of
// two and the newest entry replaces the oldest. op is 0 for a save and 1 for a restore.
void ctx_ring_add(CPUState* cpu, uint8_t op, uint32_t tcb, uint32_t resume_pc) {
    const uint32_t seq = s_trace.thread_ctx_ring_seq++;
    s_trace.thread_ctx_ring[seq & (PSX_SCHED_RING_SIZE - 1)] =
        PsxThreadCtxEntry{seq,
                          frame32(),
                          op,
                          tcb,
                          resume_pc,
                          cpu->gpr[kSp],
                          cpu->gpr[kRa],
                          cpu->cop0[PSX_COP0_SR],
                          cpu->cop0[PSX_COP0_EPC]};
}

// Rows are plain 32-bit words, so only the low half of the sequence number is kept, and a row must
// have room for the nine values copied into it.
void escape_ring_add(CPUState* cpu, uint32_t current, uint32_t target) {
    const uint64_t seq = s_trace.escape_seq++;
    uint32_t* e = s_trace.escape_ring[seq & (PSX_SCHED_RING_SIZE - 1)];
    const uint32_t values[9] = {static_cast<uint32_t>(seq),
                                frame32(),
                                PSX_ESC_SWITCH,
                                current,
                                target,
                                0,
                                cpu->pc,
                                cpu->gpr[kRa],
                                cpu->gpr[kSp]};
    std::memcpy(e, values, sizeof values);
}

// The format may use up to two unsigned values; a caller whose message needs one passes a spare
// second.
[[noreturn]] void fatal_resume(const char* fmt, uint32_t a, uint32_t b) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    trap_crash(text);
}

[[noreturn]] void fatal_sentinel(uint32_t tcb, const char* where) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(text);
}

// Moves the interrupt-enable and mode pairs down one step, as on a return from an exception:
// 0x40000414 becomes 0x40000405. Bits 4 and 5 come out as 0.
uint32_t pop_sr(uint32_t sr) {
    return (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
}

// Loads the registers, HI, LO, SR and CAUSE from a TCB and returns the resume address. cpu->pc is
// left alone, so the caller has to store or dispatch the result.
uint32_t restore_context(CPUState* cpu, uint32_t tcb, const char* where) {
    const uint32_t resume = cpu->read_word(tcb + PSX_TCB_RESUME);
    // Checked before a register is changed, so the crash report still finds the CPU as it was.
    if (resume == PSX_EXCEPTION_SENTINEL) fatal_sentinel(tcb, where);
    for (uint32_t r = 1; r < 32; ++r)
        if (r != kK0) cpu->gpr[r] = cpu->read_word(tcb_reg_slot(tcb, r));
    cpu->hi = cpu->read_word(tcb + PSX_TCB_HI);
    cpu->lo = cpu->read_word(tcb + PSX_TCB_LO);
    cpu->cop0[PSX_COP0_SR] = pop_sr(cpu->read_word(tcb + PSX_TCB_SR));
    // The saved CAUSE is stale about the interrupt line: the controller decides IP2 now.
    uint32_t cause = cpu->read_word(tcb + PSX_TCB_CAUSE) & ~0x400u;
    if (i_stat & i_mask & 0x7FF) cause |= 0x400u;
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    // k0 isn't part of the saved context; it receives the resume address instead.
    cpu->gpr[kK0] = resume;
    ctx_ring_add(cpu, 1, tcb, resume);
    thread_event(kEvRestored, cpu, psx_sched_current_tcb(cpu), tcb);
    return resume;
}

// A jump to the scheduler's frame, made on the fiber whose stack holds it.
[[noreturn]] void jump_to_scheduler() {
    // The jump buffer is usable only while psx_scheduler_run is active; once that has returned,
    // its stack frame is gone.
    if (!s_sched.in_run) trap_crash("scheduler escape while the scheduler is not running");
    // A longjmp must not cross from one stack to another. The request is left in a flag, and
    // take_handed_over_escapes makes the jump once the main fiber runs. Without a main fiber there
    // has been no fiber switch, and the frame is on the current stack.
    if (s_main_fiber && psx_fiber_current() != s_main_fiber) {
        s_pending_scheduler_escape = true;
        psx_fiber_switch(s_main_fiber);
        trap_crash("scheduler escape came back to the fiber that handed it over");
    }
    longjmp(s_sched.jmpbuf, 1);
}

// Run after every switch back to a fiber: an escape another fiber handed over is carried out
// here, where its target frame lives.
void take_handed_over_escapes() {
    if (const int value = psx_exception_take_pending_longjmp()) {
        g_layer_hooks.overlay.escape_fixup(psx_exception_setjmp_epoch());
        psx_exception_frame_jump(value);
    }
    if (s_pending_scheduler_escape && psx_fiber_current() == s_main_fiber) {
        // Cleared before the jump, because longjmp doesn't return and a flag left set would fire
        // again at the next switch back.
        s_pending_scheduler_escape = false;
        longjmp(s_sched.jmpbuf, 1);
    }
}

void switch_to(PsxFiber* fiber) {
    psx_fiber_switch(fiber);
}

// ChangeThread that does not switch: the caller's thread carries on, from its TCB when there
// is one. Inside a handler the handler's frame is left with the thread's registers.
int change_thread_fallback(CPUState* cpu) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t pcb = cpu->read_word(kPcbPtr);
    const uint32_t tcb = pcb ? cpu->read_word(pcb) : 0;
    if (!pcb || !tcb) {
        // Without a thread table the registers stay as they are and only the return from the
        // exception is carried out. Unlike pop_sr this keeps bits 4 and 5, as RFE does: 0x14
        // becomes 0x15.
        sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0Fu);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
        return 1;
    }
    // Here k0 is loaded from its slot too, whereas restore_context puts the resume address there.
    for (uint32_t r = 1; r < 32; ++r)
        cpu->gpr[r] = cpu->read_word(tcb_reg_slot(tcb, r));
    cpu->hi = cpu->read_word(tcb + PSX_TCB_HI);
    cpu->lo = cpu->read_word(tcb + PSX_TCB_LO);
    sr = pop_sr(cpu->read_word(tcb + PSX_TCB_SR));
    cpu->pc = cpu->read_word(tcb + PSX_TCB_RESUME);
    // Outside a handler the caller goes on at the pc just set. Inside one, the host frames of the
    // handler have to be left by a jump, so this call doesn't come back.
    if (!in_exception) return 1;
    psx_exception_set_escape(PSX_EXC_REASON_THREAD_FALLBACK, 0);
    psx_exception_longjmp();
}

// Switches without a second host stack: the target starts from its TCB on the next scheduler pass.
// It returns only when no switch takes place, with 0 for a change to the same thread and 1 after a
// fallback or an overlay bail.
int change_thread_deterministic(CPUState* cpu, uint32_t cur, uint32_t target) {
    thread_event(kEvSwitchRequested, cpu, cur, target);
    if (!psx_tcb_valid(cpu, cur) || !psx_tcb_valid(cpu, target)) {
        thread_event(kEvInvalidTcb, cpu, cur, target);
        return change_thread_fallback(cpu);
    }
    if (cur == target) {
        thread_event(kEvSameThread, cpu, cur, target);
        return 0;
    }
    if (psx_tcb_state(cpu, target) != PSX_TCB_IN_USE) {
        thread_event(kEvTargetNotInUse, cpu, cur, target);
        return change_thread_fallback(cpu);
    }
    if (g_layer_hooks.overlay.thread_switch_bail()) return 1;
    // ChangeThread returns to its caller when this thread runs again.
    if (psx_tcb_state(cpu, cur) == PSX_TCB_IN_USE) psx_save_context_to_tcb(cpu, cur, cpu->gpr[kRa]);
    // The caller's context is saved before the target becomes current, since the next
    // scheduler_pass restores whichever TCB is current then.
    psx_sched_set_current_tcb(cpu, target);
    // Remembered so that scheduler_pass can go back to this thread if the target's top-level
    // function returns.
    s_sched.return_tcb = cur;
    escape_ring_add(cpu, cur, target);
    thread_event(kEvSwitchDone, cpu, cur, target);
    // Recorded before the escape, because nothing after it runs.
    if (parity_trace_is_armed())
        parity_trace_record(PARITY_EVENT_THREAD_SWITCH, cpu->pc, cpu->gpr[kRa], cpu->gpr[kSp],
                            target, traps_parity_rw, cpu, parity_host_cycle(), parity_host_frame());
    psx_scheduler_escape(PSX_ESC_SWITCH, target, 0);
}

PsxHostThread& host_thread_for(uint32_t tcb) {
    if (PsxHostThread* t = psx_find_host_thread(tcb)) return *t;
    PsxHostThread* t = psx_alloc_host_thread();
    if (!t) trap_crash("BIOS thread fiber table full");
    return *t;
}

// Switches by changing host stacks. The caller's call chain stays alive on its own fiber, so this
// function stops inside switch_to and goes on from there when the thread runs again.
int change_thread_fibers(CPUState* cpu, uint32_t cur, uint32_t target) {
    g_layer_hooks.overlay.ds_thread_switch();
    thread_event(kEvSwitchRequested, cpu, cur, target);
    if (!psx_tcb_valid(cpu, cur) || !psx_tcb_valid(cpu, target)) {
        thread_event(kEvInvalidTcb, cpu, cur, target);
        return change_thread_fallback(cpu);
    }
    if (cur == target) {
        thread_event(kEvSameThread, cpu, cur, target);
        // pc0_reason records which path left pc at 0.
        s_sched.pc0_reason = PSX_PC0_SAME_THREAD;
        cpu->pc = 0;
        return 0;
    }
    if (g_layer_hooks.overlay.thread_switch_bail()) return 1;
    // Done on the first switch only; the fiber stays known afterwards, so later switches and
    // escapes can compare against it.
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber* const me = psx_fiber_current();
    // The slot is rewritten at each switch, so a later change to this TCB finds the fiber that
    // waits here.
    PsxHostThread& caller = host_thread_for(cur);
    caller.tcb = cur;
    caller.fiber = me;
    caller.cpu = cpu;
    caller.in_use = 1;
    // The main fiber isn't owned, which keeps both the replacement code below and
    // psx_scheduler_reset_threads from destroying it.
    caller.owns_fiber = me != s_main_fiber ? 1 : 0;
    caller.exited = 0;
    bool saved = false;
    const uint32_t cur_state = psx_tcb_state(cpu, cur);
    if (cur_state == PSX_TCB_IN_USE) {
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[kRa]);
        saved = true;
    } else if (cur_state == PSX_TCB_FREE) {
        // The thread has closed itself. Marked as exited, its slot gets a new fiber if the TCB is
        // used again, instead of resuming this call chain.
        caller.exited = 1;
    }
    if (!saved) thread_event(kEvOldNotSaved, cpu, cur, target);
    // Unlike the deterministic path, this test comes after the save. A caller saved above
    // therefore finds ra as its resume address when the fallback reloads its TCB.
    if (psx_tcb_state(cpu, target) != PSX_TCB_IN_USE) {
        thread_event(kEvTargetNotInUse, cpu, cur, target);
        return change_thread_fallback(cpu);
    }
    PsxHostThread* t = psx_find_host_thread(target);
    // A target with a living fiber is simply resumed; any other gets a new one.
    if (!(t && t->fiber && !t->exited)) {
        // An ended thread's stack is released here, from another fiber, because a fiber can't free
        // the stack it is running on.
        if (t && t->fiber && t->exited && t->owns_fiber && t->fiber != me) {
            psx_fiber_destroy(t->fiber);
            t->fiber = nullptr;
        }
        if (!t) t = &host_thread_for(target);
        t->tcb = target;
        t->cpu = cpu;
        t->return_fiber = nullptr;
        t->return_tcb = 0;
        t->in_use = 1;
        t->owns_fiber = 1;
        t->exited = 0;
        t->fiber = psx_fiber_create(psx_fiber_stack_bytes(), psx_thread_fiber_entry, t);
        if (!t->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    // Set on each switch and not just at creation, so an ended thread goes back to whichever
    // thread switched to it last.
    t->return_fiber = me;
    t->return_tcb = cur;
    psx_sched_set_current_tcb(cpu, target);
    // The context is loaded before the stacks change and again on the other side: by
    // psx_thread_fiber_entry on a new fiber, or by the restore after switch_to on one that had
    // been saved.
    restore_context(cpu, target, "restore_context_from_tcb");
    thread_event(kEvSwitchDone, cpu, cur, target);
    switch_to(t->fiber);

    // This thread runs again.
    if (saved && psx_tcb_valid(cpu, cur)) {
        psx_sched_set_current_tcb(cpu, cur);
        restore_context(cpu, cur, "restore_context_from_tcb");
    }
    // Comes after the restore so that a handed-over escape leaves with this thread's context in
    // place; the lines below are then skipped.
    take_handed_over_escapes();
    thread_event(kEvBackOnCaller, cpu, target, cur);
    s_sched.pc0_reason = PSX_PC0_BACK_ON_CALLER;
    cpu->pc = 0;
    return 0;
}

// One pass of the top loop from the point its setjmp returned: false when the loop ends.
bool scheduler_pass(CPUState* cpu) {
    // These kinds end the loop before any guest code is dispatched.
    switch (s_sched.escape.kind) {
    case PSX_ESC_TOP_LEVEL_ENDED:
    case PSX_ESC_LOBBY:
    case PSX_ESC_HOST_STOP:
        return false;
    case PSX_ESC_FATAL:
        trap_crash("scheduler: structured FATAL escape");
    default:
        break;
    }
    // A requested address takes precedence over the TCB: only pc changes and the registers stay as
    // they stand. With an address of 0 the request falls through to the TCB.
    if (s_sched.escape.kind == PSX_ESC_RESUME_AT && s_sched.escape.address != 0) {
        cpu->pc = s_sched.escape.address;
        s_sched.escape.kind = PSX_ESC_NONE;
        psx_irq_arm_compiled_resume_pc(cpu->pc);
    } else {
        const uint32_t tcb = psx_sched_current_tcb(cpu);
        // Used as it is when there is no valid current TCB, for example before the kernel has
        // built its thread table.
        uint32_t resume = cpu->pc;
        if (psx_tcb_valid(cpu, tcb)) {
            resume = psx_restore_context_from_tcb(cpu, tcb);
            if (resume == 0)
                fatal_resume("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb,
                             resume);
        }
        cpu->pc = resume;
        s_sched.escape.kind = PSX_ESC_NONE;
    }

    // Returns when the top-level guest function does. A deterministic thread switch leaves it by
    // longjmp and arrives at the setjmp in psx_scheduler_run instead.
    psx_dispatch(cpu, cpu->pc);

    // The running thread's top-level function returned: back to the thread that switched to it.
    const uint32_t back = s_sched.return_tcb;
    const uint32_t cur = psx_sched_current_tcb(cpu);
    const bool has_pcb = cpu->read_word(kPcbPtr) != 0;
    // With a PCB the thread to go back to must be a valid TCB other than the current one. Without
    // one there is no current thread to compare with, and being nonzero is enough.
    if (has_pcb ? (psx_tcb_valid(cpu, back) && back != cur) : back != 0) {
        // Cleared so that the link is followed once; otherwise two ended threads could keep
        // handing control to each other.
        s_sched.return_tcb = 0;
        psx_sched_set_current_tcb(cpu, back);
        s_sched.escape = PsxSchedEscape{PSX_ESC_SWITCH, back, 0};
        escape_ring_add(cpu, cur, back);
        return true;
    }
    uint32_t recovered = 0;
    // Asked only when there is no thread to go back to. A recovered address other than 0 becomes a
    // RESUME_AT for the next pass, which keeps the registers.
    if (g_layer_hooks.state.recover_null_pc(cpu, &recovered) && recovered != 0) {
        s_sched.escape = PsxSchedEscape{PSX_ESC_RESUME_AT, 0, recovered};
        return true;
    }
    s_sched.escape.kind = PSX_ESC_TOP_LEVEL_ENDED;
    return false;
}

// The longjmp skips the returns of the dispatcher, device and call frames it jumps over, so the
// depths and flags those frames would have put back are reset here.
void after_scheduler_longjmp() {
    g_layer_hooks.overlay.scheduler_escape_fixup();
    psx_dispatcher()->depth = 0;
    psx_dispatcher()->call_bail = 0;
    psx_in_device_service = 0;
    psx_set_call_unit_depth(0);
    interp_blocks_after_escape();
    psx_cycles_drop_unfolded();
}

} // namespace

extern "C" void psx_scheduler_run(CPUState* cpu) {
    s_sched.in_run = 1;
    s_sched.escape = PsxSchedEscape{PSX_ESC_NONE, 0, 0};
    for (;;) {
        // setjmp has to be called in this function and not in scheduler_pass: the frame it records
        // must still exist when the jump arrives, and guest code runs below this one. It is set
        // again on each turn.
        if (setjmp(s_sched.jmpbuf) != 0) after_scheduler_longjmp();
        if (!scheduler_pass(cpu)) break;
    }
    s_sched.in_run = 0;
}

// Does not return. The request is stored first, because longjmp carries only an integer and
// scheduler_pass reads the kind and address from s_sched.
extern "C" void psx_scheduler_escape(uint32_t kind, uint32_t tcb, uint32_t address) {
    s_sched.escape = PsxSchedEscape{kind, tcb, address};
    jump_to_scheduler();
}

// The address is checked before any state changes. top_level_resume outlives the jump and stays 1
// until it is cleared or the threads are reset.
extern "C" void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc))
        fatal_resume("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    s_sched.top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape(PSX_ESC_RESUME_AT, 0, pc);
}

extern "C" int psx_scheduler_top_level_resume_active(void) {
    return s_sched.top_level_resume;
}
extern "C" void psx_scheduler_top_level_resume_clear(void) {
    s_sched.top_level_resume = 0;
}

extern "C" void psx_scheduler_stop(void) {
    // Outside the loop there is no frame to jump to, so the call does nothing; inside, it doesn't
    // come back.
    if (s_sched.in_run) psx_scheduler_escape(PSX_ESC_HOST_STOP, 0, 0);
}

extern "C" void psx_request_return_to_lobby(void) {
    // Set before the escape, which doesn't return, so the request can still be read after the loop
    // has ended.
    s_sched.return_to_lobby_req = 1;
    if (s_sched.in_run) psx_scheduler_escape(PSX_ESC_LOBBY, 0, 0);
}
extern "C" int psx_return_to_lobby_requested(void) {
    return s_sched.return_to_lobby_req;
}
extern "C" void psx_clear_return_to_lobby(void) {
    s_sched.return_to_lobby_req = 0;
}

extern "C" int psx_hle_scheduler_enabled(void) {
    return psx_env_flag_or("PSX_HLE_SCHEDULER", s_hle_scheduler_default);
}
extern "C" void psx_hle_scheduler_set_default(int flag) {
    s_hle_scheduler_default = flag ? 1 : 0;
}

extern "C" void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    // Stops the sentinel where it would be written, with the thread that caused it still running,
    // instead of at a later restore.
    if (resume_pc == PSX_EXCEPTION_SENTINEL) fatal_sentinel(tcb, "save_context_to_tcb");
    for (uint32_t r = 1; r < 32; ++r)
        if (r != kK0) cpu->write_word(tcb_reg_slot(tcb, r), cpu->gpr[r]);
    cpu->write_word(tcb + PSX_TCB_RESUME, resume_pc);
    cpu->write_word(tcb + PSX_TCB_HI, cpu->hi);
    cpu->write_word(tcb + PSX_TCB_LO, cpu->lo);
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // The reverse of pop_sr, leaving SR as an exception entry would: 0x40000405 is stored as
    // 0x40000414, and the next restore turns it back.
    cpu->write_word(tcb + PSX_TCB_SR, (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2));
    cpu->write_word(tcb + PSX_TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    ctx_ring_add(cpu, 0, tcb, resume_pc);
    thread_event(kEvSaved, cpu, tcb, tcb);
}

extern "C" void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

extern "C" uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb) {
    return restore_context(cpu, tcb, "restore_context_from_tcb");
}

extern "C" uint32_t psx_sched_current_tcb(CPUState* cpu) {
    const uint32_t pcb = cpu->read_word(kPcbPtr);
    // The kernel keeps its PCB in RAM; anything else is a table not yet set up.
    if (pcb == 0 || (pcb & 0x1FFFFFFF) >= 4 * PSX_RAM_SIZE) return 0;
    return cpu->read_word(pcb & ~3u);
}

extern "C" void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb) {
    const uint32_t pcb = cpu->read_word(kPcbPtr);
    // Without a usable PCB the write is dropped, so callers needn't test for one.
    if (pcb == 0 || (pcb & 0x1FFFFFFF) >= 4 * PSX_RAM_SIZE) return;
    cpu->write_word(pcb & ~3u, tcb);
}

extern "C" int psx_tcb_valid(CPUState* cpu, uint32_t tcb) {
    const uint32_t table = cpu->read_word(0x80000000u | PSX_KERNEL_TCB_TABLE);
    const uint32_t size = cpu->read_word(0x80000000u | PSX_KERNEL_TCB_TABLE_SIZE);
    if (table == 0 || size == 0) return 0;
    // The subtraction is unsigned, so an address below the table wraps to a huge offset and fails
    // the size test: 0x10 bytes below gives 0xFFFFFFF0. The remainder test then accepts only the
    // start of an entry.
    const uint32_t offset = tcb - table;
    return offset < size && offset % PSX_TCB_BYTES == 0;
}

extern "C" uint32_t psx_tcb_state(CPUState* cpu, uint32_t tcb) {
    // The state is the TCB's first word; an invalid address gives 0 without being read.
    return psx_tcb_valid(cpu, tcb) ? cpu->read_word(tcb) : 0;
}

// The target TCB comes from a1. The in_exception test precedes the choice of method, so neither
// kind of switch starts inside a handler.
extern "C" int psx_sched_change_thread(CPUState* cpu) {
    const uint32_t cur = psx_sched_current_tcb(cpu);
    const uint32_t target = cpu->gpr[kA1];
    thread_event(in_exception ? kEvChangeThreadInException : kEvChangeThread, cpu, cur, target);
    // Inside a handler the switch happens after the handler, at the exception entry.
    if (in_exception) return change_thread_fallback(cpu);
    if (psx_hle_scheduler_enabled()) return change_thread_deterministic(cpu, cur, target);
    return change_thread_fibers(cpu, cur, target);
}

extern "C" PsxHostThread* psx_find_host_thread(uint32_t tcb) {
    for (PsxHostThread& t : s_host_threads)
        if (t.in_use && t.tcb == tcb) return &t;
    return nullptr;
}

extern "C" PsxHostThread* psx_alloc_host_thread(void) {
    for (PsxHostThread& t : s_host_threads) {
        if (t.in_use) continue;
        // Wiped before use, so the new owner starts with no fiber or return link; a null result
        // means the table is full.
        t = PsxHostThread{};
        t.in_use = 1;
        return &t;
    }
    return nullptr;
}

// The first function on a new thread's fiber. It must not return, having no caller on this stack,
// so it ends by switching to the fiber that last switched to it.
extern "C" void psx_thread_fiber_entry(void* entry) {
    PsxHostThread* t = static_cast<PsxHostThread*>(entry);
    CPUState* cpu = t->cpu;
    thread_event(kEvFiberStarts, cpu, psx_sched_current_tcb(cpu), t->tcb);
    psx_sched_set_current_tcb(cpu, t->tcb);
    const uint32_t resume = restore_context(cpu, t->tcb, "thread_fiber_entry dispatch");
    s_sched.pc0_reason = PSX_PC0_FIBER_STARTED;
    // A resume address of 0 runs nothing, and the thread counts as ended at once.
    if (resume) psx_dispatch(cpu, resume);

    // The thread's function returned.
    thread_event(in_exception ? kEvFiberDispatchReturnedInException : kEvFiberDispatchReturned, cpu,
                 psx_sched_current_tcb(cpu), t->tcb);
    thread_event(kEvFiberEnded, cpu, psx_sched_current_tcb(cpu), t->tcb);
    // Set before leaving, so the next change to this TCB builds a new fiber instead of resuming
    // this finished one.
    t->exited = 1;
    if (t->return_fiber) {
        // The returning thread's context is loaded before the switch, just as change_thread_fibers
        // does for its target.
        if (psx_tcb_valid(cpu, t->return_tcb)) {
            psx_sched_set_current_tcb(cpu, t->return_tcb);
            restore_context(cpu, t->return_tcb, "restore_context_from_tcb");
        }
        thread_event(kEvFiberReturns, cpu, t->tcb, t->return_tcb);
        switch_to(t->return_fiber);
        take_handed_over_escapes();
    }
    // Reached when there is no fiber to go back to, or when something switches to this fiber after
    // its thread has ended.
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

extern "C" SchedulerState* psx_scheduler(void) {
    return &s_sched;
}

extern "C" SchedulerTrace* psx_scheduler_trace(void) {
    return &s_trace;
}

// Empties the thread table and the scheduler's state. s_main_fiber is kept, since the host thread
// remains a fiber once converted.
extern "C" void psx_scheduler_reset_threads(void) {
    PsxFiber* running = psx_fiber_current();
    for (PsxHostThread& t : s_host_threads) {
        // The running fiber is spared because destroying it would free the stack in use; fibers
        // the table doesn't own are left alone too.
        if (t.in_use && t.owns_fiber && t.fiber && t.fiber != running) psx_fiber_destroy(t.fiber);
        t = PsxHostThread{};
    }
    s_sched.escape = PsxSchedEscape{0, 0, 0};
    s_sched.in_run = 0;
    s_sched.return_tcb = 0;
    s_sched.top_level_resume = 0;
    s_sched.return_to_lobby_req = 0;
    s_sched.pc0_reason = 0;
    s_pending_scheduler_escape = false;
}

// Also puts the deterministic scheduler back as the default, which psx_scheduler_reset_threads
// leaves alone.
extern "C" void psx_scheduler_reset(void) {
    psx_scheduler_reset_threads();
    s_hle_scheduler_default = 1;
}
