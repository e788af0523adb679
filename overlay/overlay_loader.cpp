#include "overlay/overlay_loader.h"

#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"

#include <cstdio>

extern "C" {

int g_psx_cps_mode = 0;

void overlay_loader_get_status(int* active, int* valid_count, uint32_t* regions_checked,
                               char* cache_dir, int n, char* game_id, int m, uint32_t* checked,
                               int max, int* checked_count, uint32_t* last_crc,
                               int* last_file_found) {
    int found = 0;
    const int regions = overlay_lazy_checked_regions(checked, max, &found);
    if (active) *active = s_active;
    if (valid_count) *valid_count = s_valid_cand_n;
    if (regions_checked) *regions_checked = uint32_t(regions);
    if (cache_dir && n > 0) std::snprintf(cache_dir, size_t(n), "%s", s_cache_root);
    if (game_id && m > 0) std::snprintf(game_id, size_t(m), "%s", s_game_id);
    if (checked_count) *checked_count = regions < max ? regions : (max > 0 ? max : 0);
    if (last_crc) *last_crc = g_overlay_dispatch_counters.last_crc;
    if (last_file_found) *last_file_found = found;
}
void overlay_loader_get_counters(int* loaded_libraries, int* invalidations, int* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size,
                                 uint32_t* loaded_libraries_again, int* revalidations) {
    const OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    if (invalidations) *invalidations = n.invalidations;
    if (revalidations) *revalidations = n.revalidations;
    if (loaded_libraries) *loaded_libraries = s_ndlls;
    if (no_manifest) *no_manifest = int(s_no_manifest_total);
    if (disp_native) *disp_native = n.native;
    if (disp_interp) *disp_interp = n.interpreted;
    if (stale_blocked) *stale_blocked = n.stale_blocked;
    if (last_write_pc) *last_write_pc = n.last_blacklist_pc;
    if (last_write_addr) *last_write_addr = n.last_blacklist_offset;
    if (last_write_size) *last_write_size = n.last_blacklist_size;
    if (loaded_libraries_again) *loaded_libraries_again = uint32_t(s_ndlls);
}

void overlay_loader_get_reload_debug(uint32_t* valid_candidates, uint32_t* selfmod_blacklists,
                                     uint32_t* candidates, uint32_t* libraries, uint32_t* last_crc,
                                     uint32_t* rehashes, uint32_t* rehash_misses,
                                     uint32_t* last_crc_again) {
    const OverlayDispatchCounters& n = g_overlay_dispatch_counters;
    if (valid_candidates) *valid_candidates = uint32_t(s_valid_cand_n);
    if (selfmod_blacklists) *selfmod_blacklists = uint32_t(n.selfmod_blacklists);
    if (candidates) *candidates = uint32_t(s_cand_n);
    if (libraries) *libraries = uint32_t(s_ndlls);
    if (last_crc) *last_crc = n.last_crc;
    if (rehashes) *rehashes = uint32_t(n.rehashes);
    if (rehash_misses) *rehash_misses = uint32_t(n.rehash_misses);
    if (last_crc_again) *last_crc_again = n.last_crc;
}

uint64_t overlay_loader_gen_fastpath(void) {
    return g_overlay_dispatch_counters.gen_fastpath;
}
int overlay_loader_range_link_count(void) {
    return s_range_link_n;
}
int overlay_loader_range_index_overflow(void) {
    return s_range_index_overflow ? 1 : 0;
}
int overlay_loader_lazy_manifest_count(void) {
    return s_lazy_man_n;
}
int overlay_loader_lazy_manifest_overflow(void) {
    return s_lazy_man_overflow ? 1 : 0;
}
uint64_t overlay_loader_candidate_overflow(void) {
    return s_cand_overflow;
}
uint64_t overlay_loader_pair_aliases(void) {
    return s_alias_count;
}
uint64_t overlay_loader_native_block_hits(void) {
    return g_overlay_dispatch_counters.block_hits;
}
int overlay_loader_native_block_list(uint32_t* out, int max) {
    for (int i = 0; out && i < max && i < s_native_block_n; ++i)
        out[i] = s_native_block[i];
    return s_native_block_n;
}

} // extern "C"
