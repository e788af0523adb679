// The continuation-mode probe: one armed address and what the last dispatch that looked it up by
// range decided, so a client can see why code entered in the middle of a function did or did not
// run natively.
#include "overlay/overlay_dumps.h"

namespace {

struct CpsProbe {
    uint32_t pc = 0; // physical; 0 = off
    uint64_t count = 0;
    uint32_t chosen_addr = 0;
    int ci = -2;
    int chosen_nranges = -1;
    int crc_matched = -1;
    int outcome = -1;
    uint32_t cands_in_range = 0;
};
CpsProbe s_cps_probe;

} // namespace

extern "C" {

void overlay_cps_probe_reset(void) {
    s_cps_probe = CpsProbe{};
}

void overlay_loader_cps_probe_set(uint32_t address) {
    s_cps_probe = CpsProbe{};
    s_cps_probe.pc = address & 0x1FFFFFFFu;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int* ci,
                                  int* chosen_nranges, int* crc_matched, int* outcome,
                                  uint32_t* cands_in_range) {
    const CpsProbe& p = s_cps_probe;
    if (pc) *pc = p.pc;
    if (count) *count = p.count;
    if (chosen_addr) *chosen_addr = p.chosen_addr;
    if (ci) *ci = p.ci;
    if (chosen_nranges) *chosen_nranges = p.chosen_nranges;
    if (crc_matched) *crc_matched = p.crc_matched;
    if (outcome) *outcome = p.outcome;
    if (cands_in_range) *cands_in_range = p.cands_in_range;
}

} // extern "C"
