/*
 * Runs native overlay functions on behalf of the interpreter and keeps the runtime's view
 * consistent around them. A call from interpreted code goes through overlay_loader_call_native to
 * the dispatcher; overlay_native_call records a chosen candidate, and overlay_native_run pushes a
 * frame with the values it replaces, runs the function and puts them back. While it runs, native
 * code comes back through the wrappers at the end, whose interrupt checks pass a chain of filters
 * before delivery. If control leaves by an escape instead of a return, the fixup functions unwind
 * the frames. All of this shares s_native, so calls must nest strictly.
 */
#include "overlay/overlay_native.h"

#include "core/boundary_probe.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/exception_entry.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/relaxed_atomic.h"
#include "core/session_values.h"
#include "core/cpu/cycle_clock.h"
#include "overlay/overlay_escape.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"

#include <cstring>

OverlayDispatchCounters g_overlay_dispatch_counters;
OverlayNativeState s_native;

namespace {

// Pops every frame from `keep` up, putting back what the outermost of them replaced.
void unwind_frames(int keep) {
    OverlayNativeState& s = s_native;
    if (keep >= s.depth) return;
    // The outermost dropped frame holds the values from before any of the dropped calls, so the
    // inner ones need no restoring. With depth 3 and keep 1, frames[1] is put back and depth
    // becomes 1.
    const OverlayNativeFrame& f = s.frames[keep];
    s.inprogress = f.prev_inprogress;
    g_overlay_flush_pending_cycles = f.prev_flush;
    psx_exec_phase_set(f.prev_phase);
    psx_set_call_unit_depth(f.prev_unit_depth);
    s.depth = keep;
    // Calls beyond the cap were nested inside the dropped frames, so they are gone too.
    s.overflow = 0;
}

bool suppressed_now() {
    if (overlay_shadow_active()) return true;
    OverlayIrqPolicy& p = s_irq_policy;
    if (p.suppress) {
        if (p.ratelimit == 0) return true;
        // With a rate limit of 4, three calls are suppressed and the fourth goes on to the test
        // below. The zero case has already returned, so the modulo is never by zero.
        if (++s_native.irq_calls % p.ratelimit != 0) return true;
    }
    // Suppresses only when bit 2 is the sole enabled interrupt pending; together with another one,
    // the check goes ahead.
    return p.no_cdrom && (i_mask & i_stat) == 4u;
}

// The cheapest reasons not to check come first: most check points of native code find nothing.
bool interrupt_check_wanted(CPUState* cpu) {
    // Each call adds to exactly one ci counter. The unit test comes before suppressed_now, so
    // checks inside a call unit do not advance the rate-limit counter.
    OverlayNativeState& s = s_native;
    if (psx_call_unit_depth() > 0) {
        ++s.ci[OVERLAY_CI_UNIT];
        return false;
    }
    if (suppressed_now()) {
        ++s.irq_suppressed;
        ++s.ci[OVERLAY_CI_SUPPRESSED];
        return false;
    }
    OverlayIrqPolicy& p = s_irq_policy;
    if (p.budget) {
        const uint64_t now = psx_get_cycle_count();
        // All ones means no earlier check is recorded. With a budget of 500 and a last check at
        // 1000, a check at 1400 is refused and one at 1500 passes.
        if (p.last_check != ~0ull && now - p.last_check < p.budget) {
            ++s.irq_suppressed;
            ++s.ci[OVERLAY_CI_SUPPRESSED];
            return false;
        }
        // Stamped before the pending test, so a check that finds nothing still uses up the budget.
        p.last_check = now;
    }
    if ((i_mask & i_stat) == 0) {
        ++s.ci[OVERLAY_CI_NOTHING_PENDING];
        return false;
    }
    // Status register bits 0 (interrupts enabled) and 10 (the hardware interrupt line's mask) must
    // both be set; inverting first makes one clear bit enough to refuse. A value of 0x400 fails on
    // bit 0.
    if (~cpu->cop0[12] & 0x401u) {
        ++s.ci[OVERLAY_CI_SR_DISABLED];
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s.ci[OVERLAY_CI_NO_DELIVERY];
        return false;
    }
    ++s.ci[OVERLAY_CI_ENTERED];
    return true;
}

// A resume inside the running function or at its caller is not idleness.
bool resumes_in_running_code(const CPUState* cpu, uint32_t resume_pc) {
    const uint32_t p = resume_pc & 0x1FFFFFFFu;
    if (p == (cpu->gpr[31] & 0x1FFFFFFFu)) return true;
    if (s_native.depth == 0) return false;
    const OverlayCandidate& k = s_cand[s_native.frames[s_native.depth - 1].cand];
    for (int r = 0; r < k.range_count; ++r)
        if (p >= k.range_start[r] && p - k.range_start[r] < k.range_len[r]) return true;
    return false;
}

// With CD-ROM deferral the drive's interrupt waits for a check outside native code.
void deliver(CPUState* cpu, uint32_t resume_pc) {
    const bool hide = s_irq_policy.defer_cdrom && (i_stat & 4u);
    // The bit is hidden only if it was set and is put back after the check, so the interrupt is
    // postponed, not acknowledged.
    if (hide) i_stat &= ~4u;
    if (resume_pc)
        psx_check_interrupts_at(cpu, resume_pc);
    else
        psx_check_interrupts(cpu);
    if (hide) i_stat |= 4u;
}

} // namespace

extern "C" {

void overlay_hot_note(uint32_t entry) {
    // The table is a direct-mapped cache: entries 0x400 bytes apart, such as 0x80010000 and
    // 0x80010400, share a slot, and the newcomer evicts the old entry and restarts at 1. Counts
    // are therefore approximate.
    OverlayHotSlot& h = s_native.hot[((entry >> 2) * 177u) & 0xFF];
    if (h.entry != entry) {
        h.entry = entry;
        h.calls = 1;
    } else {
        ++h.calls;
    }
}

// Returns the busiest slot since the last take and clears every count on the way, so each take
// covers its own interval. With diagnostics off it reports zeros and leaves the table alone.
uint64_t overlay_loader_take_hot_native(uint32_t* entry, uint64_t* calls) {
    uint32_t best_entry = 0;
    uint64_t best = 0;
    if (overlay_loader_perf_diag()) {
        for (OverlayHotSlot& h : s_native.hot) {
            if (h.calls > best) {
                best = h.calls;
                best_entry = h.entry;
            }
            h.calls = 0;
        }
    }
    if (entry) *entry = best_entry;
    if (calls) *calls = best;
    return best;
}

// Drops the frames without putting back what they saved, so it belongs at a point where no native
// call is in progress.
void overlay_native_reset(void) {
    std::memset(&s_native, 0, sizeof s_native);
    g_overlay_flush_pending_cycles = nullptr;
}

void overlay_native_run(CPUState* cpu, int cand) {
    OverlayNativeState& s = s_native;
    const OverlayCandidate& k = s_cand[cand];
    OverlayNativeFrame f{};
    f.cand = cand;
    f.prev_inprogress = s.inprogress;
    f.prev_flush = g_overlay_flush_pending_cycles;
    f.prev_phase = psx_exec_phase();
    // overlay_loader_call_native has already raised the depth for this call, so the raise is taken
    // off again: depth 0 before, 1 now, 0 saved. An escape then restores the depth from before the
    // call.
    f.prev_unit_depth = psx_call_unit_depth() - (s.unit_entry ? 1 : 0);
    f.epoch = psx_exception_setjmp_epoch();
    // Consumed at once, so that a native call nested inside this one is not taken for a unit entry
    // as well.
    s.unit_entry = 0;
    s.inprogress = k.entry;
    // Past the cap the call still runs and a normal return restores from the local f, but an
    // escape has no separate frame for it.
    const bool framed = s.depth < OVERLAY_ACTIVE_CAP;
    if (framed)
        s.frames[s.depth++] = f;
    else
        ++s.overflow;

    // The outer library's cycles are charged before this one's start to accumulate.
    if (f.prev_flush) f.prev_flush();
    g_overlay_flush_pending_cycles =
        k.owner >= 0 && k.owner < OVERLAY_OWNER_CAP ? s_dll_flush[k.owner] : nullptr;
    psx_exec_phase_set(uint32_t(PSX_PHASE_OVERLAY));
    k.fn(cpu);
    // Must come before the outer pointer is put back, or the cycles this library accumulated would
    // be left uncharged.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = f.prev_flush;
    psx_exec_phase_set(f.prev_phase);

    if (framed) {
        // A fixup during the call may already have emptied the stack; the tests keep both counters
        // from going negative.
        if (s.depth > 0) --s.depth;
    } else if (s.overflow > 0) {
        --s.overflow;
    }
    s.inprogress = f.prev_inprogress;
}

int overlay_native_call(CPUState* cpu, int cand, uint32_t ring_addr) {
    OverlayNativeState& s = s_native;
    // The mask works because the ring size is a power of two. The slot is kept in a local since
    // nested calls advance ring_pos; a record whose returned stays 0 belongs to a call still
    // running or left by an escape.
    const uint32_t slot = uint32_t(s.ring_pos++ & (OVERLAY_NRING - 1));
    s.ring[slot] = NativeCallRecord{ring_addr, s_cand[cand].crc, uint32_t(psx_frame_count()),
                                    ++s.calls_total, 0};
    if (overlay_loader_perf_diag()) overlay_hot_note(s_cand[cand].entry);
    ++g_overlay_dispatch_counters.native;
    overlay_native_run(cpu, cand);

    // This check after the call does not pass through interrupt_check_wanted, so suppression does
    // not apply to it, but it shares the cycle budget and last_check with the check points.
    if (s_irq_policy.post_pump && !overlay_shadow_active()) {
        const uint64_t now = psx_get_cycle_count();
        OverlayIrqPolicy& p = s_irq_policy;
        if (p.budget && p.last_check != ~0ull && now - p.last_check < p.budget) {
            ++s.irq_suppressed;
        } else {
            if (p.budget) p.last_check = now;
            if (cpu->pc)
                psx_check_interrupts_at(cpu, cpu->pc);
            else
                psx_check_interrupts(cpu);
        }
    }
    s.ring[slot].returned = 1;
    // Set by psx_native_bad_entry during the run. The call is recounted as interpreted and 0 tells
    // the caller that native code did not handle it; clearing the flag keeps it from affecting the
    // next call.
    if (s.bad_entry) {
        s.bad_entry = 0;
        --g_overlay_dispatch_counters.native;
        ++g_overlay_dispatch_counters.interpreted;
        return 0;
    }
    return 1;
}

int overlay_loader_call_native(CPUState* cpu, uint32_t target) {
    const uint32_t p = target & 0x1FFFFFFFu;
    if (!s_active || !s_native_exec) return 0;
    // Leaves early when neither a loaded candidate nor a lazy entry exists, before any depth
    // change or register snapshot.
    if (overlay_loader_candidate_head(p) < 0 && !overlay_lazy_entry_exists(p)) return 0;
    const int unit = overlay_unit_defer_enabled();
    const int depth_before = psx_call_unit_depth();
    if (unit) {
        // A depth above zero makes every check point inside the call return at its first test,
        // which defers interrupts until the unit ends.
        psx_set_call_unit_depth(psx_call_unit_depth() + 1);
        s_native.unit_entry = 1;
    }
    const int fp = overlay_fp_enabled();
    OverlayRegsSnapshot in;
    if (fp) overlay_regs_snap(&in, cpu);
    const int handled = overlay_loader_dispatch(cpu, target);
    // Cleared here too, because the dispatcher may return without a native run having consumed it.
    s_native.unit_entry = 0;
    if (unit) psx_set_call_unit_depth(depth_before);
    if (handled && fp) overlay_fp_log(target, &in, cpu, 1);
    return handled;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    // Flush while the pointer still belongs to the library being left; unwinding replaces it, and
    // the cycles run so far would go uncharged.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    overlay_shadow_escape(epoch, 0);
    // Calls begun inside the exception frame being returned to, or in a newer one, are gone.
    int keep = s_native.depth;
    // With frame epochs 1, 2, 3 and a return to epoch 2, the last two are dropped and keep ends at
    // 1. Stopping at the first older frame relies on epochs not decreasing up the stack.
    while (keep > 0 && s_native.frames[keep - 1].epoch >= epoch)
        --keep;
    if (keep < s_native.depth) ++s_native.escapes;
    unwind_frames(keep);
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    overlay_shadow_escape(0, 1);
    if (s_native.depth > 0) ++s_native.escapes;
    unwind_frames(0);
    // unwind_frames restores what the outermost call replaced, or does nothing at depth 0, so
    // these are cleared explicitly: no native code remains.
    g_overlay_flush_pending_cycles = nullptr;
    s_native.inprogress = 0;
    s_native.overflow = 0;
}

int overlay_loader_set_irq_suppress(int enabled, uint32_t rate_limit) {
    s_irq_policy.suppress = enabled ? 1 : 0;
    s_irq_policy.ratelimit = rate_limit;
    // Restarting both counters makes a new rate limit begin a full period and the suppressed total
    // count from this change.
    s_native.irq_calls = 0;
    s_native.irq_suppressed = 0;
    return s_irq_policy.suppress;
}
void overlay_loader_get_irq_suppress(int* enabled, uint32_t* rate_limit, uint64_t* suppressed) {
    if (enabled) *enabled = s_irq_policy.suppress;
    if (rate_limit) *rate_limit = s_irq_policy.ratelimit;
    if (suppressed) *suppressed = s_native.irq_suppressed;
}

uint32_t overlay_loader_native_inprogress(void) {
    return s_native.inprogress;
}
uint32_t overlay_loader_get_inprogress(void) {
    return s_native.inprogress;
}
int overlay_loader_call_unit_depth(void) {
    return psx_call_unit_depth();
}
int overlay_loader_active_depth(void) {
    return s_native.depth;
}

} // extern "C"

// Native code's ways back into the runtime.
extern "C" {

int overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address) {
    // The crossing is noted on both sides, and the call runs as compiled code entered from
    // outside the dispatcher, which is what the phase sampler should see.
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    const uint32_t phase = psx_exec_phase();
    psx_exec_phase_set(uint32_t(PSX_PHASE_COMPILED_NESTED));
    const int handled = dirty_ram_dispatch(cpu, target, return_address);
    psx_exec_phase_set(phase);
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
    return handled;
}
void overlay_ci_wrapper(CPUState* cpu) {
    if (interrupt_check_wanted(cpu)) deliver(cpu, 0);
}
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc) {
    if (!interrupt_check_wanted(cpu)) return;
    // Decided before delivery, which may change the return address register and the frames;
    // reusing the result keeps the increment and decrement paired.
    const bool own = resumes_in_running_code(cpu, resume_pc);
    if (own) ++psx_idle_skip()->note_suppress;
    deliver(cpu, resume_pc);
    if (own) --psx_idle_skip()->note_suppress;
}
// Only records the report; overlay_native_call acts on it once the function has returned. The
// owner and pc kept are those of the latest report.
void psx_native_bad_entry(CPUState*, uint32_t owner_entry, uint32_t pc) {
    s_native.bad_entry = 1;
    s_native.bad_owner = owner_entry;
    s_native.bad_pc = pc;
    ++s_native.bad_reports;
}

} // extern "C"
