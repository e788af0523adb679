// The test a timed run of generated code makes before it replays again from its branch, out of
// line for the branch of a replay that did not take its hold at its entry (a rare case, and the
// units are large enough).
#include "core/cpu/generated_runs.h"

extern "C" {

int psx_gen_run_hold(const CPUState* cpu, const PsxGenRun* run, uint32_t checks,
                     uint32_t* polls_turn) {
    return psx_gen_run_hold_inline(cpu, run, checks, polls_turn);
}

} // extern "C"
