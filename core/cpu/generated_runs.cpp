// The test a timed run of generated code makes before it replays again from its branch, out of
// line for the branch of a replay that did not take its hold at its entry (a rare case, and the
// units are large enough).
#include "core/cpu/generated_runs.h"

extern "C" {

int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run, uint32_t checks,
                     uint32_t* polls_turn, int stores) {
    return psx_gen_run_hold_inline(cpu, run, checks, polls_turn, stores);
}

uint64_t psx_gen_stall_fits(uint32_t in, uint32_t out) {
    uint64_t fits = 0;
    for (uint32_t d = 0; d <= PSX_GEN_STALL_MOST; ++d)
        if (psx_gen_run_stall_left(in, d) == out) fits |= uint64_t{1} << d;
    return fits;
}

} // extern "C"
