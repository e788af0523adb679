#include "overlay/overlay_native.h"

#include "core/boundary_probe.h"
#include "core/dirty_ram_interp.h"
#include "core/exception_entry.h"
#include "core/relaxed_atomic.h"

#include <cstring>

// No overlay library is ever built or loaded yet: every target and call stays with the
// interpreter, and there is nothing to fingerprint.
extern "C" {

int overlay_loader_dispatch(CPUState*, uint32_t) {
    return 0;
}
int overlay_loader_call_native(CPUState*, uint32_t) {
    return 0;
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
