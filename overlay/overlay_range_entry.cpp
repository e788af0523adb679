// Entering a native function in the middle of its code: the candidate whose ranges hold a
// dispatched address (cached per address until a candidate is registered), its check against
// live RAM, and the probe that shows what the lookup decided at one armed address.
#include "core/code_coherence.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "overlay/overlay_native_state.h"
#include "overlay/overlay_range_entry.h"

#include <cstring>

namespace {

constexpr uint32_t kRamBytes = 0x200000;
// This must stay a power of two, because cache_slot masks with kRangeCacheSlots - 1 instead of
// dividing.
constexpr int kRangeCacheSlots = 16384;

// An entry counts as a hit only when address and generation both match and the candidate passes
// its checks again. A stored -1 is no hit, so an address without a candidate is searched afresh at
// the next lookup.
struct RangeCacheEntry {
    uint32_t p;
    uint32_t gen;
    int32_t cand;
};

struct RangeEntryState {
    RangeCacheEntry cache[kRangeCacheSlots];
    OverlayCpsProbe probe;
};
RangeEntryState s_range;

RangeCacheEntry& cache_slot(uint32_t p) {
    // Addresses 0x4000 apart share a slot, and the later lookup simply overwrites the earlier one;
    // comparing the stored address tells them apart.
    return s_range.cache[(p * 14769u) & (kRangeCacheSlots - 1)];
}

// The range of the candidate that holds p, -1 when none does.
int range_holding(const OverlayCandidate& k, uint32_t p) {
    // Comparing the distance from the start avoids an end address that could wrap. With start
    // 0x1000 and length 0x20, 0x101F is held and 0x1020 is not.
    for (int r = 0; r < k.range_count; ++r)
        if (p >= k.range_start[r] && p - k.range_start[r] < k.range_len[r]) return r;
    return -1;
}

bool entry_is_lowest_start(const OverlayCandidate& k) {
    for (int r = 0; r < k.range_count; ++r)
        if (k.range_start[r] < k.entry) return false;
    return true;
}

// A later registration of the same tier wins, as in the exact index.
bool better(int a, int b) {
    if (b < 0) return true;
    if (s_cand[a].tier != s_cand[b].tier) return s_cand[a].tier > s_cand[b].tier;
    // Indexes differ, so two candidates never tie and the winner does not depend on the order in
    // which they are visited.
    return a > b;
}

} // namespace

extern "C" {

void overlay_range_entry_reset(void) {
    // The -1 matters: an all-zero entry would offer candidate 0 for address 0 while the generation
    // is 0.
    for (RangeCacheEntry& e : s_range.cache)
        e = RangeCacheEntry{0, 0, -1};
    s_range.probe = OverlayCpsProbe{};
}

uint32_t overlay_candidate_pagegen_sum(const OverlayCandidate* k) {
    uint32_t sum = 0;
    for (int i = 0; i < k->range_count; ++i)
        sum += overlay_watch_pagegen_sum(k->range_start[i], k->range_len[i]);
    return sum;
}

int overlay_candidate_rehash(OverlayCandidate* k, uint32_t sum) {
    OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    ++n.rehashes;
    n.last_crc = overlay_ranges_crc(k->range_start, k->range_len, k->range_count);
    // The sum is stored even when the check below fails. range_candidate_matches then refuses the
    // stale candidate without hashing it again until the sum changes.
    k->validated_gen = sum;
    return n.last_crc == k->crc &&
           ranges_delay_slots_hashed(k->range_start, k->range_len, k->range_count);
}

void overlay_candidate_turn_stale(OverlayCandidate* k) {
    OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    ++n.rehash_misses;
    // Only a step from valid to stale lowers the valid count, so repeated failures do not take the
    // same candidate off twice.
    if (k->state == 0) {
        ++n.invalidations;
        if (s_valid_cand_n > 0) --s_valid_cand_n;
    }
    k->state = 1;
    ++n.stale_blocked;
}

int range_candidate_matches(int cand, uint32_t p) {
    if (cand < 0 || cand >= s_cand_n) return 0;
    OverlayCandidate& k = s_cand[cand];
    if (k.state == 2 || k.range_count <= 0) return 0;
    // These cheap tests come before the page generations and the CRC, so a candidate that cannot
    // be entered at p is neither hashed nor turned stale.
    if (range_holding(k, p) < 0 || !entry_is_lowest_start(k)) return 0;
    const uint32_t sum = overlay_candidate_pagegen_sum(&k);
    // An unchanged sum means the last verdict stands: state 1 is refused and state 0 accepted,
    // both without hashing.
    if (sum == k.validated_gen) {
        if (k.state == 1) return 0;
        ++g_overlay_dispatch_counters.gen_fastpath;
        return 1;
    }
    if (overlay_candidate_rehash(&k, sum)) {
        if (k.state != 0) {
            k.state = 0;
            ++s_valid_cand_n;
        }
        return 1;
    }
    overlay_candidate_turn_stale(&k);
    return 0;
}

int overlay_find_by_range(uint32_t p) {
    // The bound also protects the page index below: p under 0x200000 gives a page number of at
    // most 0x1FF.
    if (!s_active || p >= kRamBytes) return -1;
    RangeCacheEntry& e = cache_slot(p);
    // A cached candidate is still checked against RAM, since writes to its code do not change the
    // candidate generation. If it fails, the full search runs.
    if (e.p == p && e.gen == s_range_candidate_generation && e.cand >= 0 &&
        range_candidate_matches(e.cand, p))
        return e.cand;
    int best = -1;
    // After an overflow the page lists are not used, and every registered candidate is tried
    // instead.
    if (s_range_index_overflow) {
        for (int c = 0; c < s_cand_n; ++c)
            if (range_candidate_matches(c, p) && better(c, best)) best = c;
    } else {
        for (int l = s_range_page_head[p >> 12]; l >= 0; l = s_range_links[l].next) {
            const int c = s_range_links[l].lazy;
            if (range_candidate_matches(c, p) && better(c, best)) best = c;
        }
    }
    e = RangeCacheEntry{p, s_range_candidate_generation, best};
    return best;
}

// Unlike range_candidate_matches, this hashes a stale candidate even when its sum has not moved,
// and it leaves turning it stale to the caller. The index is not checked here.
int overlay_range_recheck(int cand) {
    OverlayCandidate& k = s_cand[cand];
    const uint32_t sum = overlay_candidate_pagegen_sum(&k);
    if (k.state == 0 && sum == k.validated_gen) {
        ++g_overlay_dispatch_counters.gen_fastpath;
        return 1;
    }
    if (!overlay_candidate_rehash(&k, sum)) return 0;
    if (k.state != 0) {
        k.state = 0;
        ++s_valid_cand_n;
    }
    return 1;
}

OverlayCpsProbe* overlay_cps_probe_at(uint32_t p) {
    OverlayCpsProbe& pr = s_range.probe;
    return pr.address != 0 && pr.address == p ? &pr : nullptr;
}

void overlay_cps_probe_fill(OverlayCpsProbe* probe, uint32_t p, int cand) {
    ++probe->count;
    probe->chosen_index = cand;
    probe->chosen_entry = cand >= 0 ? s_cand[cand].entry : 0;
    probe->range_count = cand >= 0 ? s_cand[cand].range_count : -1;
    probe->match = -1;
    probe->outcome = cand >= 0 ? -1 : OVERLAY_CPS_NO_CANDIDATE;
    int in_range = 0;
    // This count ignores the CRC and the entry rule. An in_range of 2 with chosen_index -1
    // therefore means that code covers the address but no candidate passed the checks.
    for (int c = 0; c < s_cand_n; ++c)
        if (s_cand[c].state != 2 && range_holding(s_cand[c], p) >= 0) ++in_range;
    probe->in_range = in_range;
}

void overlay_loader_cps_probe_set(uint32_t address) {
    s_range.probe = OverlayCpsProbe{};
    // Dropping the top three bits makes the address comparable with the physical ones looked up:
    // 0x80012340 becomes 0x00012340.
    s_range.probe.address = address & 0x1FFFFFFFu;
}

void overlay_cps_probe_read(OverlayCpsProbe* out) {
    if (out) *out = s_range.probe;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* chosen_addr, int* ci,
                                  int* chosen_nranges, int* crc_matched, int* outcome,
                                  uint32_t* cands_in_range) {
    const OverlayCpsProbe& p = s_range.probe;
    if (pc) *pc = p.address;
    if (count) *count = p.count;
    if (chosen_addr) *chosen_addr = p.chosen_entry;
    if (ci) *ci = p.chosen_index;
    if (chosen_nranges) *chosen_nranges = p.range_count;
    if (crc_matched) *crc_matched = p.match;
    if (outcome) *outcome = p.outcome;
    if (cands_in_range) *cands_in_range = uint32_t(p.in_range);
}

} // extern "C"
