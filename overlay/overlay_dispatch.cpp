// Which native candidate may run at a dispatched address: every candidate is proved against live
// RAM first, cheaply when the bus saw no write into its pages since its last check.
#include "core/code_coherence.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/session_values.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "overlay/overlay_native_state.h"
#include "overlay/overlay_range_entry.h"

#include <cstring>

namespace {

constexpr int kMissSlots = 16384;

// A remembered miss holds while no code was written, no library loaded and the dirty-code
// generation stands.
struct MissEntry {
    uint32_t p, dirty_gen, watched_gen, loader_gen;
};

struct DispatchState {
    MissEntry miss[kMissSlots];
    uint32_t watched_gen = 1;
    uint32_t loader_gen_seen = 1;
};
DispatchState s_dispatch;

// The check of one chain member on an exact dispatch.
bool candidate_valid(OverlayCandidate& k) {
    if (k.state == 2) return false;
    const uint32_t sum = overlay_candidate_pagegen_sum(&k);
    if (k.state == 1 && sum == k.validated_gen) return false;
    if (k.state == 0 && sum == k.validated_gen) {
        ++g_overlay_dispatch_counters.gen_fastpath;
        return true;
    }
    if (!overlay_candidate_rehash(&k, sum)) {
        overlay_candidate_turn_stale(&k);
        return false;
    }
    if (k.state != 0) {
        k.state = 0;
        ++s_valid_cand_n;
        ++g_overlay_dispatch_counters.revalidations;
    }
    return true;
}

// Low RAM, the overlay region and pages written at run time hold code no static function covers.
bool interpreted_code(uint32_t p) {
    return p < 0x10000 || p >= psx_overlay_region_floor() || dirty_ram_is_dirty(p);
}

MissEntry& miss_slot(uint32_t address) {
    return s_dispatch.miss[(address >> 2) & (kMissSlots - 1)];
}

bool miss_hit(uint32_t address, uint32_t p) {
    if (s_lazy_generation < s_dispatch.loader_gen_seen) // the loader's generation wrapped
        std::memset(s_dispatch.miss, 0, sizeof s_dispatch.miss);
    s_dispatch.loader_gen_seen = s_lazy_generation;
    const MissEntry& m = miss_slot(address);
    return m.p == p && m.dirty_gen == dirty_ram_code_gen() &&
           m.watched_gen == s_dispatch.watched_gen && m.loader_gen == s_lazy_generation;
}

int interpret(void) {
    ++g_overlay_dispatch_counters.interpreted;
    return 0;
}

constexpr int kRangeUnknown = -2;

int note_outcome(OverlayCpsProbe* probe, int outcome) {
    if (probe) probe->outcome = outcome;
    return outcome;
}

// Entry inside the ranges of candidate `range` at `target`, resuming at its continuation label
// there. False when nothing ran and the dispatch goes on (the candidate's code no longer
// matches); otherwise *handled is the dispatch's result.
bool range_entry(CPUState* cpu, int range, uint32_t target, int* handled) {
    const uint32_t p = target & 0x1FFFFFFFu;
    OverlayCpsProbe* probe = overlay_cps_probe_at(p);
    if (probe) overlay_cps_probe_fill(probe, p, range);
    if (range < 0) return false;
    const bool holds = overlay_range_recheck(range) != 0;
    if (probe) probe->match = holds ? 1 : 0;
    if (!holds) {
        note_outcome(probe, OVERLAY_CPS_VALIDATION_FAILED);
        return false;
    }
    OverlayCandidate& k = s_cand[range];
    *handled = 0;
    if (k.device_touch) {
        note_outcome(probe, OVERLAY_CPS_DEVICE_TOUCH);
        interpret();
        return true;
    }
    // A shadow's own native run re-enters its continuation points natively; any other entry into
    // a function diff mode compares is left to the interpreter.
    const bool own_shadow = overlay_shadow_active() && s_shadow.cand == range;
    if (!own_shadow && overlay_shadow_selects(range, target)) {
        note_outcome(probe, OVERLAY_CPS_SHADOW_GATED);
        ++s_shadow.interior_gated;
        interpret();
        return true;
    }
    if (!own_shadow &&
        (!s_native_exec || overlay_native_blocked(k.entry) || overlay_native_blocked(p))) {
        note_outcome(probe, OVERLAY_CPS_NATIVE_OFF);
        ++g_overlay_dispatch_counters.would_run;
        return true;
    }
    note_outcome(probe, OVERLAY_CPS_RAN_NATIVE);
    cpu->pc = target;
    *handled = overlay_native_call(cpu, range, target);
    return true;
}

} // namespace

extern "C" {

void overlay_dispatch_reset(void) {
    overlay_range_entry_reset();
    std::memset(s_dispatch.miss, 0, sizeof s_dispatch.miss);
    s_dispatch.watched_gen = 1;
    s_dispatch.loader_gen_seen = 1;
}

int overlay_native_blocked(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == p) {
            ++g_overlay_dispatch_counters.block_hits;
            return 1;
        }
    return 0;
}

int overlay_loader_set_native_exec(int flag) {
    s_native_exec = flag ? 1 : 0;
    return s_native_exec;
}
int overlay_loader_get_native_exec(void) {
    return s_native_exec;
}
int overlay_loader_native_block_clear(void) {
    s_native_block_n = 0;
    g_overlay_dispatch_counters.block_hits = 0;
    return 0;
}

int overlay_lazy_entry_exists(uint32_t p) {
    for (int l = s_lazy_entry_head[overlay_entry_hash(p)]; l >= 0; l = s_lazy_man[l].next_same_hash)
        if ((s_lazy_man[l].entry.entry & 0x1FFFFFFFu) == p) return 1;
    return 0;
}

int overlay_loader_dispatch(CPUState* cpu, uint32_t target) {
    if (!s_active) return 0;
    const uint32_t p = target & 0x1FFFFFFFu;
    const bool interp_code = interpreted_code(p);
    if (interp_code && miss_hit(target, p)) return interpret();
    // One library may be loaded on the way; the lookup then starts again.
    for (bool may_load = true;;) {
        const int head = overlay_loader_candidate_head(p);
        int range = kRangeUnknown;
        bool load_tried = false;
        if (head < 0 && interp_code) {
            // With continuation mode a candidate holding p in its ranges may serve, unless a
            // library with p as an entry may replace one that must be interpreted.
            bool wanted = true;
            if (g_psx_cps_mode) {
                range = overlay_find_by_range(p);
                wanted = range < 0 || (overlay_lazy_entry_exists(p) && s_cand[range].device_touch);
            }
            if (wanted && may_load) {
                load_tried = true;
                if (try_load_region(p)) {
                    may_load = false;
                    continue;
                }
            }
        }
        for (int c = head; c >= 0; c = s_cand[c].next) {
            OverlayCandidate& k = s_cand[c];
            if (!candidate_valid(k)) continue;
            if (k.device_touch) return interpret();
            if (!overlay_shadow_active() && overlay_shadow_selects(c, target)) {
                if (!psx_get_in_exception()) return overlay_shadow_run(cpu, c, target);
                ++s_shadow.interior_gated;
                return interpret();
            }
            if (!s_native_exec || overlay_native_blocked(k.entry)) {
                ++g_overlay_dispatch_counters.would_run;
                return interpret();
            }
            return overlay_native_call(cpu, c, k.entry);
        }
        if (head < 0 && g_psx_cps_mode) {
            if (range == kRangeUnknown) range = overlay_find_by_range(p);
            int handled = 0;
            if (range_entry(cpu, range, target, &handled)) return handled;
        }
        if (!may_load || load_tried || !interp_code || !try_load_region(p)) break;
        may_load = false;
    }
    if (interp_code) {
        MissEntry& m = miss_slot(target);
        m = MissEntry{p, dirty_ram_code_gen(), s_dispatch.watched_gen, s_lazy_generation};
    }
    return interpret();
}

void overlay_loader_note_code_write(void) {
    if (++s_dispatch.watched_gen == 0) {
        std::memset(s_dispatch.miss, 0, sizeof s_dispatch.miss);
        s_dispatch.watched_gen = 1;
    }
}

// A store into the code of a function that is running: its compiled body no longer describes the
// code, so it never runs natively again. Only calls still on the active-call stack are asked; an
// escape removes the calls it unwinds, so a finished call is never blacklisted.
void overlay_loader_active_write_check(uint32_t offset, uint32_t size) {
    const uint64_t lo = offset, hi = uint64_t(offset) + size;
    for (int f = 0; f < s_native.depth; ++f) {
        OverlayCandidate& k = s_cand[s_native.frames[f].cand];
        for (int r = 0; r < k.range_count; ++r) {
            if (!(k.range_start[r] < hi && lo < uint64_t(k.range_start[r]) + k.range_len[r]))
                continue;
            if (k.state != 2) {
                if (k.state == 0 && s_valid_cand_n > 0) --s_valid_cand_n;
                k.state = 2;
                OverlayDispatchCounters& n = g_overlay_dispatch_counters;
                ++n.selfmod_blacklists;
                n.last_blacklist_pc = g_debug_last_store_pc;
                n.last_blacklist_offset = offset;
                n.last_blacklist_size = size;
                loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", k.entry, offset);
            }
            break;
        }
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    for (int c = 0; c < s_cand_n; ++c)
        s_cand[c].validated_gen ^= 0x80000000u;
}

} // extern "C"
