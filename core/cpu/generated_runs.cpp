// Timed runs' helpers out of line: the test a replay makes before it replays again from its
// branch, for the branch of a replay that did not take its hold at its entry (a rare case, and
// the units are large enough), and what a snapshot or a hold works out once.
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

void psx_gen_held_waits(PsxGenWaits* w, const PsxGenSnap* snap, uint32_t charged,
                        uint32_t charges) {
    const uint32_t owed = snap->cycles - charged;
    for (uint32_t top = 0; top < 32; ++top) {
        const uint32_t wait = PSX_MULT_LATENCY_BY_TOP[top] + charges;
        w->wait[top] = wait;
        const uint32_t gap = wait > owed ? wait - owed : 0;
        w->stalls[top] = gap >= 2 && gap <= PSX_GEN_STALL_MOST && (snap->stall_fits >> gap & 1);
    }
}

} // extern "C"
