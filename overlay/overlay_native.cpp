#include "overlay/overlay_native.h"

#include "core/boundary_probe.h"
#include "core/dirty_ram_interp.h"
#include "core/exception_entry.h"
#include "core/relaxed_atomic.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"

#include <cstring>

OverlayDispatchCounters g_overlay_dispatch_counters;

namespace {

// Runs a validated candidate with its library's cycle flush pending, so a guest store inside
// charges the cycles the native code ran first.
void run_native(CPUState* cpu, const OverlayCandidate& k) {
    const OverlayFlushFn outer = g_overlay_flush_pending_cycles;
    if (outer) outer();
    g_overlay_flush_pending_cycles =
        k.owner >= 0 && k.owner < OVERLAY_OWNER_CAP ? s_dll_flush[k.owner] : nullptr;
    k.fn(cpu);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = outer;
}

bool native_blocked(uint32_t physical) {
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == physical) return true;
    return false;
}

} // namespace

// The least dispatch until validation keeps its page-generation shortcuts and lazy loads: the
// exact entry's candidates, each hashed against live RAM before it may run.
extern "C" {

int overlay_loader_dispatch(CPUState* cpu, uint32_t target) {
    if (!s_active) return 0;
    OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    const uint32_t p = target & 0x1FFFFFFFu;
    for (int c = overlay_loader_candidate_head(p); c >= 0; c = s_cand[c].next) {
        OverlayCandidate& k = s_cand[c];
        if (k.state == 2) continue;
        const bool valid = overlay_ranges_crc(k.range_start, k.range_len, k.range_count) == k.crc &&
                           ranges_delay_slots_hashed(k.range_start, k.range_len, k.range_count);
        if (!valid) {
            if (k.state == 0) {
                k.state = 1;
                if (s_valid_cand_n > 0) --s_valid_cand_n;
                ++n.invalidations;
            }
            ++n.stale_blocked;
            continue;
        }
        if (k.state != 0) {
            k.state = 0;
            ++s_valid_cand_n;
            ++n.revalidations;
        }
        if (!s_native_exec || native_blocked(k.entry)) break;
        run_native(cpu, k);
        ++n.native;
        return 1;
    }
    ++n.interpreted;
    return 0;
}
int overlay_loader_call_native(CPUState* cpu, uint32_t target) {
    if (!s_active || !s_native_exec || overlay_loader_candidate_head(target & 0x1FFFFFFFu) < 0)
        return 0;
    return overlay_loader_dispatch(cpu, target);
}
int overlay_fp_enabled(void) {
    return 0;
}

void overlay_regs_snap(OverlayRegsSnapshot* out, const CPUState* cpu) {
    std::memcpy(out->gpr, cpu->gpr, sizeof out->gpr);
    out->hi = cpu->hi;
    out->lo = cpu->lo;
}

void overlay_fp_log(uint32_t, const OverlayRegsSnapshot*, CPUState*, int) {}

} // extern "C"

// Native calls out of overlay code. Until dispatch runs overlay code with its probes, a call
// runs the target like any other dirty-RAM dispatch, interrupt checks are plain, and an entry at
// an unknown label leaves the function to the interpreter at that pc.
extern "C" {

int overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t return_address) {
    // The crossing is noted on both sides, and the call runs as compiled code entered from
    // outside the dispatcher, which is what the phase sampler should see.
    dirty_ram_xprobe_call_note(cpu, target, return_address, 0);
    const uint32_t phase = PSX_RELAXED_LOAD(&g_exec_phase);
    PSX_RELAXED_STORE(&g_exec_phase, uint32_t(PSX_PHASE_COMPILED_NESTED));
    const int handled = dirty_ram_dispatch(cpu, target, return_address);
    PSX_RELAXED_STORE(&g_exec_phase, phase);
    dirty_ram_xprobe_call_note(cpu, target, return_address, 1);
    return handled;
}
void overlay_ci_wrapper(CPUState* cpu) {
    psx_check_interrupts(cpu);
}
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc) {
    psx_check_interrupts_at(cpu, resume_pc);
}
void psx_native_bad_entry(CPUState* cpu, uint32_t, uint32_t pc) {
    cpu->pc = pc;
}

} // extern "C"
