// Diff mode: a candidate's call is interpreted on the live state while its memory accesses are
// recorded, then replayed natively on a copy against the recording; any difference routes the
// candidate to the interpreter for good.
#include "core/bios_module.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/icache.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/lockstep.h"
#include "core/relaxed_atomic.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"

#include <cstring>

// One state serves one run at a time. in_shadow covers both halves of a run, while cand is 0 or
// more only during the native replay, which is how an escape or a thread switch tells the halves
// apart.
OverlayShadowState s_shadow;

namespace {

// Clean passes must be consecutive: a divergence or an escape from the replay sets the count back
// to 0.
constexpr int kCleanPasses = 32;
// This cap keeps one diverging entry from filling the whole record table.
constexpr int kRecordsPerEntry = 16;
// This bounds the follow-up dispatches, so a replay that never comes back to its return address
// still ends.
constexpr int kReplayDispatches = 8192;

// This has to run before overlay_shadow_run changes the switches, or the shadow values would be
// saved and later restored as the normal ones. The saved watch flag and phase are put back only by
// overlay_shadow_escape.
void save_globals() {
    OverlayShadowState& s = s_shadow;
    s.saved_suppress = s_irq_policy.suppress;
    s.saved_native_exec = s_native_exec;
    s.saved_mmio_watch = psx_io_dispatch()->shadow_mmio_watch;
    s.saved_phase = int(psx_exec_phase());
    s.saved_call_bail = psx_dispatcher()->call_bail;
    s.saved_func_addr = psx_dispatcher()->current_func_addr;
    s.saved_irq_calls = s_native.irq_calls;
    s.saved_irq_suppressed = s_native.irq_suppressed;
}

// What the run changed besides the switches, put back after the replay and after an escape.
void restore_run_globals() {
    const OverlayShadowState& s = s_shadow;
    psx_dispatcher()->current_func_addr = s.saved_func_addr;
    s_native.irq_calls = s.saved_irq_calls;
    s_native.irq_suppressed = s.saved_irq_suppressed;
    psx_dispatcher()->call_bail = s.saved_call_bail;
}

// Each way out of a run passes through here, which also marks the run as over.
void restore_switches() {
    s_native_exec = s_shadow.saved_native_exec;
    s_irq_policy.suppress = s_shadow.saved_suppress;
    s_shadow.in_shadow = 0;
    s_shadow.cand = -1;
}

// Ranges are half open, so 0x1000 with length 0x100 does not overlap one starting at 0x1100. The
// ends are computed in 64 bits so that they cannot wrap.
bool ranges_overlap(const OverlayCandidate& a, const OverlayCandidate& b) {
    for (int i = 0; i < a.range_count; ++i)
        for (int j = 0; j < b.range_count; ++j)
            if (a.range_start[i] < uint64_t(b.range_start[j]) + b.range_len[j] &&
                b.range_start[j] < uint64_t(a.range_start[i]) + a.range_len[i])
                return true;
    return false;
}

bool in_ranges(const OverlayCandidate& k, uint32_t p) {
    for (int r = 0; r < k.range_count; ++r)
        if (p >= k.range_start[r] && p - k.range_start[r] < k.range_len[r]) return true;
    return false;
}

// Kind 0 means no difference. compare gives 1 to 15, and overlay_shadow_run adds 16 for a replay
// that did not complete or whose recording did not match, and 18 for a scheduler bail.
struct Difference {
    int kind = 0, index = -1, reg = -1, hi = 0, lo = 0;
    uint32_t native = 0, interp = 0;
};

// The first field in which the native replay and the interpreted run differ, in record order.
Difference compare(const CPUState& n, const CPUState& i, uint64_t native_cycles,
                   uint64_t interp_cycles) {
    Difference d;
    auto set = [&](int kind, int index, uint32_t a, uint32_t b) {
        d.kind = kind;
        d.index = index;
        d.native = a;
        d.interp = b;
    };
    if (n.pc != i.pc) return set(1, -1, n.pc, i.pc), d;
    for (int r = 0; r < 32; ++r)
        if (n.gpr[r] != i.gpr[r]) {
            set(2, r, n.gpr[r], i.gpr[r]);
            d.reg = r;
            return d;
        }
    if (n.hi != i.hi) return set(3, -1, n.hi, i.hi), d.hi = 1, d;
    if (n.lo != i.lo) return set(4, -1, n.lo, i.lo), d.lo = 1, d;
    // The bank number selects the kind: 5 for cop0, 6 for cop2_data, 7 for cop2_ctrl. A mismatch
    // in cop2_data[3] is thus kind 6 with index 3.
    const uint32_t* banks[3][2] = {
        {n.cop0, i.cop0}, {n.cop2_data, i.cop2_data}, {n.cop2_ctrl, i.cop2_ctrl}};
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < 32; ++r)
            if (banks[b][0][r] != banks[b][1][r])
                return set(5 + b, r, banks[b][0][r], banks[b][1][r]), d;
    // The comparison uses the full values, but the difference keeps only their low 32 bits.
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle)
        return set(8, -1, uint32_t(n.muldiv_ready_cycle), uint32_t(i.muldiv_ready_cycle)), d;
    if (n.gte_ready_cycle != i.gte_ready_cycle)
        return set(9, -1, uint32_t(n.gte_ready_cycle), uint32_t(i.gte_ready_cycle)), d;
    for (int r = 0; r < 33; ++r)
        if (n.ld_credit[r] != i.ld_credit[r]) return set(10, r, n.ld_credit[r], i.ld_credit[r]), d;
    if (n.ld_absorb_reg != i.ld_absorb_reg) return set(11, -1, n.ld_absorb_reg, i.ld_absorb_reg), d;
    if (n.ld_last_reg != i.ld_last_reg) return set(12, -1, n.ld_last_reg, i.ld_last_reg), d;
    if (n.ld_pending_reg != i.ld_pending_reg)
        return set(13, -1, n.ld_pending_reg, i.ld_pending_reg), d;
    if (n.ld_pending_credit != i.ld_pending_credit)
        return set(14, -1, n.ld_pending_credit, i.ld_pending_credit), d;
    // These are durations from the common start, not absolute counts. A start at 1000 with ends at
    // 1240 and 1236 compares 240 with 236 and gives kind 15.
    if (native_cycles != interp_cycles)
        return set(15, -1, uint32_t(native_cycles), uint32_t(interp_cycles)), d;
    return d;
}

void note_divergence(OverlayCandidate& k, const Difference& d, const CPUState& native,
                     const CPUState& interp, uint64_t cn, uint64_t ci, uint32_t trace_ops,
                     uint32_t replay_ops, uint32_t trace[5]) {
    OverlayShadowState& s = s_shadow;
    ++s.divergences;
    k.diff_passes = 0;
    k.device_touch = 1;
    // A thread switch during the replay goes further than the device_touch flag: the candidate is
    // blacklisted, and the valid count drops only if it was still valid.
    if (s.sched_bail && k.state != 2) {
        if (k.state == 0 && s_valid_cand_n > 0) --s_valid_cand_n;
        k.state = 2;
        loader_log("blacklist shadow scheduler divergence 0x%08X", k.entry);
    }
    // Full registers are kept for the first divergence since the reset only: 32 general registers,
    // then hi at 32 and lo at 33.
    if (!s.detail_captured) {
        s.detail_captured = 1;
        s.detail_entry = k.entry;
        const CPUState* from[2] = {&native, &interp};
        uint32_t* to[2] = {s.detail_native, s.detail_interp};
        for (int w = 0; w < 2; ++w) {
            std::memcpy(to[w], from[w]->gpr, 32 * sizeof(uint32_t));
            to[w][32] = from[w]->hi;
            to[w][33] = from[w]->lo;
        }
    }
    int same_entry = 0;
    for (int r = 0; r < s.nrecords; ++r)
        same_entry += s.records[r].entry == k.entry;
    // The limits drop only the record; the counters and the candidate's flags above are already
    // updated.
    if (s.nrecords >= OVERLAY_SHADOW_RECORDS || same_entry >= kRecordsPerEntry) return;
    ShadowDivergence& r = s.records[s.nrecords++];
    r = ShadowDivergence{};
    r.seq = s.calls;
    r.entry = k.entry;
    r.kind = d.kind;
    r.index = d.index;
    r.cycle_native = cn;
    r.cycle_interp = ci;
    r.trace_ops = trace_ops;
    r.replay_ops = replay_ops;
    r.trace_kind = int32_t(trace[0]);
    r.trace_pc = trace[1];
    r.trace_addr = trace[2];
    r.trace_expected = trace[3];
    r.trace_actual = trace[4];
    r.reg = d.reg;
    r.reg_native = d.native;
    r.reg_interp = d.interp;
    r.hi = d.hi;
    r.lo = d.lo;
    r.ram_off = -1;
}

} // namespace

extern "C" {

void overlay_shadow_reset(void) {
    std::memset(&s_shadow, 0, sizeof s_shadow);
    // Zero is a valid candidate index, so the cleared state needs -1 to say that no replay is
    // running.
    s_shadow.cand = -1;
}

int overlay_shadow_active(void) {
    return s_shadow.in_shadow;
}

int overlay_loader_set_diff_mode(int flag) {
    s_irq_policy.diff = flag ? 1 : 0;
    return s_irq_policy.diff;
}

int overlay_shadow_selects(int cand, uint32_t address) {
    if (!s_irq_policy.diff || address < 0x10000u) return 0;
    const OverlayCandidate& k = s_cand[cand];
    const uint32_t d = s_irq_policy.diff_addr & 0x1FFFFFFFu;
    // Without a chosen address, a candidate is compared until it has 32 clean passes in a row.
    // With one, the pass count plays no part.
    if (!d) return k.diff_passes < uint32_t(kCleanPasses);
    if (k.entry == d || in_ranges(k, d)) return 1;
    // Candidates registered at the chosen address also pull in others that share code with them,
    // even when those do not hold the address itself.
    for (int c = overlay_loader_candidate_head(d); c >= 0; c = s_cand[c].next)
        if (ranges_overlap(s_cand[c], k)) return 1;
    return 0;
}

// The caller's CPU state ends up with the interpreter's result whatever the comparison says; the
// native result lives only in scratch and is dropped. Both exits return 1, so the call has been
// carried out.
int overlay_shadow_run(CPUState* cpu, int cand, uint32_t address) {
    OverlayShadowState& s = s_shadow;
    OverlayCandidate& k = s_cand[cand];
    s.in_shadow = 1;
    s.epoch = psx_exception_setjmp_epoch();
    save_globals();
    s_irq_policy.suppress = 1;
    s_native_exec = 0;
    s.sched_bail = 0;

    // Being static, these would be overwritten by a nested run.
    static CPUState pre, post, scratch;
    pre = *cpu;
    const uint32_t ret = pre.gpr[31];
    const uint64_t c0 = psx_get_cycle_count();

    uint32_t trace_ops = 0, saw_exception = 0;
    bool usable = false;
    // Every branch interprets the call exactly once, because the guest needs its effects even when
    // a recording cannot begin.
    if (psx_icache_shadow_record_begin()) {
        if (ls_shadow_record_begin()) {
            dirty_ram_dispatch(cpu, address, ret);
            usable = ls_shadow_record_end(&trace_ops, &saw_exception) && !saw_exception;
        } else {
            dirty_ram_dispatch(cpu, address, ret);
        }
    } else {
        dirty_ram_dispatch(cpu, address, ret);
    }
    ++s.calls;
    post = *cpu;
    const uint64_t c1 = psx_get_cycle_count();
    // An unusable recording counts neither for nor against the candidate.
    if (!usable) {
        ++s.skipped;
        psx_icache_shadow_abort();
        restore_switches();
        return 1;
    }

    scratch = pre;
    bool completed = false;
    uint64_t cn = c0;
    // Each stage starts only if the one before it did, and the flags remember which must be ended
    // afterwards.
    const bool ls_began = ls_shadow_replay_begin() != 0;
    const bool ic_began = ls_began && psx_icache_shadow_replay_begin() != 0;
    const bool cyc_began = ic_began && psx_cycle_replay_begin(c0) != 0;
    if (cyc_began && gte_replay_side_effects_begin()) {
        s.cand = cand;
        overlay_native_run(&scratch, cand);
        // Native code can leave with pc set to a further target, so dispatching goes on until pc
        // is 0, a bail is raised or the return address is reached. The masks make 0x80010000 and
        // 0x00010000 count as the same address.
        for (int n = 0; n < kReplayDispatches && scratch.pc && !psx_dispatcher()->call_bail &&
                        (scratch.pc & 0x1FFFFFFFu) != (ret & 0x1FFFFFFFu);
             ++n) {
            const uint32_t target = scratch.pc;
            // Cleared first, so the loop ends unless the dispatched code sets a new target.
            scratch.pc = 0;
            const uint32_t phase = psx_exec_phase();
            psx_exec_phase_set(uint32_t(PSX_PHASE_COMPILED_NESTED));
            psx_dispatch_call(&scratch, target, ret);
            psx_exec_phase_set(phase);
        }
        s.cand = -1;
        gte_replay_side_effects_end();
        completed = true;
    }
    if (cyc_began) cn = psx_cycle_replay_end();
    if (ic_began) psx_icache_shadow_replay_end();
    uint32_t replay_ops = 0, trace[5] = {};
    bool matched = false;
    if (ls_began)
        matched = ls_shadow_replay_end(&replay_ops, &trace[0], &trace[1], &trace[2], &trace[3],
                                       &trace[4]) != 0;
    psx_icache_shadow_abort();
    restore_run_globals();

    Difference d;
    // Registers are not compared here, since a replay that stopped early or left the recording has
    // no comparable end state.
    if (!completed || !matched)
        d.kind = 16;
    else
        d = compare(scratch, post, cn - c0, c1 - c0);
    // A bail gets its own kind only when nothing else differed, but note_divergence blacklists the
    // candidate in either case.
    if (d.kind == 0 && s.sched_bail) d.kind = 18;
    if (d.kind == 0) {
        if (k.diff_passes < uint32_t(kCleanPasses)) ++k.diff_passes;
    } else {
        note_divergence(k, d, scratch, post, cn - c0, c1 - c0, trace_ops, replay_ops, trace);
    }
    restore_switches();
    return 1;
}

void overlay_shadow_escape(uint64_t epoch, int all) {
    OverlayShadowState& s = s_shadow;
    // An epoch newer than the run's leaves the run in progress unless all is set: with the run at
    // 5, epoch 6 is ignored and 5 ends it.
    if (!s.in_shadow || (!all && epoch > s.epoch)) return;
    // Only an escape from the native replay counts against the candidate, and only then are the
    // GTE and cycle replays open. While interpreting, cand is -1 and this is skipped.
    if (s.cand >= 0) {
        s_cand[s.cand].diff_passes = 0;
        s_cand[s.cand].device_touch = 1;
        gte_replay_side_effects_end();
        psx_cycle_replay_end();
        ++s.escapes_native;
        gte_precision_speculative_end();
    }
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s.escapes;
    psx_io_dispatch()->shadow_mmio_watch = s.saved_mmio_watch;
    psx_exec_phase_set(uint32_t(s.saved_phase));
    restore_run_globals();
    restore_switches();
}

// Returns 0 outside the native replay. Inside it, call_bail stops the dispatch loop and sched_bail
// makes overlay_shadow_run treat the replay as diverged.
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_shadow.in_shadow || s_shadow.cand < 0) return 0;
    s_shadow.sched_bail = 1;
    psx_dispatcher()->call_bail = 1;
    return 1;
}

} // extern "C"
