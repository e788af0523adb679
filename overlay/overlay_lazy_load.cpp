// Loading a cached library on demand: when a dispatch into run-time code finds no candidate, the
// lazy manifest names the libraries built from that code, and the best one whose functions still
// match live RAM is loaded.
#include "core/code_coherence.h"
#include "core/session_values.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"
#include "core/layer_hooks.h"

#include <cstring>

namespace {

// A dispatch that finds no candidate ends in try_load_region, which turns the address into a
// region start by walking down over pages written at run time. select_library then ranks the
// manifest entries for that address, and load_one_dll loads the winner. A library that does not
// register functions is marked failed, and the choice is made again without it. Entry verdicts are
// cached against page generation sums, so unchanged RAM is not hashed twice.
constexpr uint32_t kRamBytes = 0x200000;

struct LazyLoadState {
    // Distinct regions looked up since the last reset; once 256 are held, later ones are still
    // tried but no longer recorded.
    uint32_t checked[256];
    int checked_n = 0;
    int last_file_found = 0;
};
LazyLoadState s_lazy_load;

bool page_dirty(uint32_t page) {
    // Each bitmap word holds 32 pages: page 0x123 is bit 3 of word 9.
    return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1;
}

// The region a run of pages written at run time starts at.
uint32_t recover_region(uint32_t p) {
    // The walk never goes below this page, so a run of dirty pages cannot carry a region across
    // page 16 or the overlay floor into the memory beneath.
    const uint32_t floor_page = p < 0x10000                      ? 0
                                : p < psx_overlay_region_floor() ? 16
                                                                 : psx_overlay_region_floor() >> 12;
    uint32_t page = p >> 12;
    // The page of p itself is not tested. For p = 0x123456 with pages 0x122 and 0x121 dirty, 0x120
    // clean and the floor lower, the result is 0x121000.
    while (page > floor_page && page_dirty(page - 1))
        --page;
    return page << 12;
}

// Rejects a manifest entry before its ranges are used as RAM addresses: word-aligned, inside the 2
// MiB at 0x80000000, not overlapping, and with the entry's whole first word in one of them.
bool entry_ranges_sound(const OverlayManifestEntry& e) {
    if (!e.valid || e.range_count < 1 || e.range_count > OVERLAY_MAX_RANGES) return false;
    if (e.entry < 0x80000000u || e.entry >= 0x80000000u + kRamBytes || (e.entry & 3)) return false;
    bool inside = false;
    for (uint32_t i = 0; i < e.range_count; ++i) {
        // 64 bits wide, so that s + len cannot wrap past the upper limit test.
        const uint64_t s = e.range_start[i], len = e.range_len[i];
        if (s < 0x80000000u || s >= 0x80000000u + kRamBytes || (s & 3) || len < 4 || (len & 3) ||
            s + len > 0x80000000u + kRamBytes)
            return false;
        for (uint32_t j = 0; j < i; ++j)
            if (s < uint64_t(e.range_start[j]) + e.range_len[j] && e.range_start[j] < s + len)
                return false;
        if (s <= e.entry && e.entry <= s + len - 4) inside = true;
    }
    return inside;
}

bool usable_library(int ci) {
    if (ci < 0 || ci >= s_cache_idx_count) return false;
    const OverlayCacheEntry& c = s_cache_idx[ci];
    return !c.load_failed && !c.suppressed && !overlay_loaded_path_listed(c.path);
}

// True when each function of the library still matches RAM. The indexed counts must agree and the
// chain must hold exactly that many members, so a partly indexed library does not pass.
bool whole_library_valid(int ci) {
    const OverlayCacheEntry& c = s_cache_idx[ci];
    if (c.function_count <= 0 || c.function_count != c.registered_count) return false;
    int members = 0;
    for (int l = s_lazy_bundle_head[ci]; l >= 0; l = s_lazy_man[l].next_same_library, ++members)
        if (!lazy_man_matches(&s_lazy_man[l])) return false;
    return members > 0 && members == c.function_count;
}

// Higher tier, then the later write, then the greater path.
bool better(int a, int b) {
    if (b < 0) return true;
    const OverlayCacheEntry &x = s_cache_idx[a], &y = s_cache_idx[b];
    if (x.kind != y.kind) return x.kind > y.kind;
    if (x.mtime != y.mtime) return x.mtime > y.mtime;
    // Makes the choice independent of the order in which the entries are linked.
    return std::strcmp(x.path, y.path) > 0;
}

void consider(int ci, uint32_t region, int* region_pick, int* bundle_pick) {
    if (s_cache_idx[ci].region == region && better(ci, *region_pick)) *region_pick = ci;
    // The cheap comparison comes first, because whole_library_valid may hash the ranges of each
    // member.
    if (better(ci, *bundle_pick) && whole_library_valid(ci)) *bundle_pick = ci;
}

bool contains(const OverlayManifestEntry& e, uint32_t p) {
    for (uint32_t r = 0; r < e.range_count; ++r) {
        const uint32_t s = e.range_start[r] & 0x1FFFFFFFu;
        // Testing p >= s first keeps the unsigned subtraction from wrapping.
        if (p >= s && p - s < e.range_len[r]) return true;
    }
    return false;
}

// The library to load for p, -1 when none.
int select_library(uint32_t p, uint32_t region) {
    int region_pick = -1, bundle_pick = -1;
    // First pass: functions that start exactly at p. The bucket is shared by other addresses,
    // hence the comparison inside.
    for (int l = s_lazy_entry_head[overlay_entry_hash(p)]; l >= 0;
         l = s_lazy_man[l].next_same_hash) {
        LazyManifestEntry& m = s_lazy_man[l];
        if ((m.entry.entry & 0x1FFFFFFFu) != p || !usable_library(m.cache_index)) continue;
        if (!lazy_man_matches(&m)) continue;
        consider(m.cache_index, region, &region_pick, &bundle_pick);
    }
    // Second pass, only without a pick for this region: p may lie in the middle of a function. The
    // bound on p keeps the page index within RAM.
    if (region_pick < 0 && p < kRamBytes) {
        for (int k = s_lazy_page_head[p >> 12]; k >= 0; k = s_lazy_range_links[k].next) {
            LazyManifestEntry& m = s_lazy_man[s_lazy_range_links[k].lazy];
            if ((m.entry.entry & 0x1FFFFFFFu) == p || !usable_library(m.cache_index)) continue;
            if (s_cache_idx[m.cache_index].region != region || !contains(m.entry, p)) continue;
            if (!lazy_man_matches(&m)) continue;
            consider(m.cache_index, region, &region_pick, &bundle_pick);
        }
    }
    if (bundle_pick < 0) return region_pick;
    // A wholly valid library wins ties; the region's own pick is preferred only with a strictly
    // higher kind, such as 2 against 1.
    if (region_pick >= 0 && s_cache_idx[region_pick].kind > s_cache_idx[bundle_pick].kind)
        return region_pick;
    return bundle_pick;
}

} // namespace

extern "C" {

void overlay_lazy_load_reset(void) {
    s_lazy_load = LazyLoadState{};
}

// Returns the full count even when fewer were copied: with 10 regions and max 4 it writes 4 and
// returns 10. A null out only asks for the count.
int overlay_lazy_checked_regions(uint32_t* out, int max, int* last_file_found) {
    for (int i = 0; i < s_lazy_load.checked_n && i < max && out; ++i)
        out[i] = s_lazy_load.checked[i];
    if (last_file_found) *last_file_found = s_lazy_load.last_file_found;
    return s_lazy_load.checked_n;
}

int lazy_man_matches(LazyManifestEntry* m) {
    if (!entry_ranges_sound(m->entry)) {
        m->check_state = 1;
        return 0;
    }
    const OverlayManifestEntry& e = m->entry;
    uint32_t starts[OVERLAY_MAX_RANGES], sum = 0;
    for (uint32_t r = 0; r < e.range_count; ++r) {
        starts[r] = e.range_start[r] & 0x1FFFFFFFu;
        sum += overlay_watch_pagegen_sum(starts[r], e.range_len[r]);
    }
    // State 0 is a match and 1 a mismatch; anything higher has no verdict yet. A verdict stands
    // while the generation sum of the ranges' pages is unchanged.
    if (m->check_state <= 1 && sum == m->checked_gen_sum) return m->check_state == 0;
    m->checked_gen_sum = sum;
    OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    n.last_crc = overlay_ranges_crc(starts, e.range_len, int(e.range_count));
    // The CRC alone is not enough: the delay slots must also be covered by the hashed ranges.
    const bool ok =
        n.last_crc == e.crc && ranges_delay_slots_hashed(starts, e.range_len, int(e.range_count));
    m->check_state = ok ? 0 : 1;
    return ok;
}

uint32_t overlay_lazy_recovered_region(uint32_t physical) {
    return recover_region(physical);
}

int try_load_region(uint32_t p) {
    if (s_load_freeze || g_layer_hooks.state.netplay_resimulating()) return 0;
    const uint32_t region = recover_region(p);
    bool listed = false;
    for (int i = 0; i < s_lazy_load.checked_n; ++i)
        listed = listed || s_lazy_load.checked[i] == region;
    if (!listed && s_lazy_load.checked_n < 256)
        s_lazy_load.checked[s_lazy_load.checked_n++] = region;
    // Each failed attempt marks one library, which usable_library then rejects, so the index count
    // bounds the retries.
    for (int attempt = 0; attempt < s_cache_idx_count; ++attempt) {
        const int ci = select_library(p, region);
        if (ci < 0) return 0;
        OverlayCacheEntry& c = s_cache_idx[ci];
        if (!usable_library(ci) || c.function_count <= 0) {
            c.load_failed = 1; // never chosen again
            continue;
        }
        overlay_image_warm_release(ci);
        // Set before the load, so it tells that a library was chosen, not that it loaded.
        s_lazy_load.last_file_found = 1;
        // A duplicate returns -1 and counts as a failure here, so the next best library is tried.
        if (load_one_dll(c.path, nullptr) > 0) return 1;
        c.load_failed = 1;
    }
    return 0;
}

} // extern "C"
