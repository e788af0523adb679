#include "overlay/overlay_native.h"

#include <cstring>

// No overlay library is ever built or loaded yet: every target and call stays with the
// interpreter, and there is nothing to fingerprint.
extern "C" {

int overlay_loader_dispatch(CPUState*, uint32_t) {
    return 0;
}
int overlay_loader_is_candidate(uint32_t) {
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
