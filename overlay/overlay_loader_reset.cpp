// Returning the loader to its state before start-up.
#include "overlay/data_shard.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "overlay/overlay_dumps.h"
#include "overlay/overlay_native_state.h"

#include <algorithm>
#include <cstring>

extern "C" void overlay_loader_reset(void) {
    s_active = 0;
    overlay_loader_entries_changed();
    s_native_exec = 1;
    s_load_freeze = 0;
    s_cache_root[0] = s_game_id[0] = 0;
    s_config_hash = 0;
    loader_log("%s", "");
    overlay_loader_forget_canonical_root();
    overlay_loader_forget_pairs();
    for (int i = 0; i < OVERLAY_CACHE_IDX_CAP; ++i)
        overlay_image_warm_release(i);
    s_cache_idx_count = 0;
    s_lazy_man_n = 0;
    s_lazy_man_overflow = 0;
    s_lazy_range_link_n = 0;
    std::memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap);
    overlay_loader_entries_changed();
    s_cand_n = 0;
    s_valid_cand_n = 0;
    std::memset(s_idx, 0, sizeof s_idx);
    std::fill(std::begin(s_range_page_head), std::end(s_range_page_head), -1);
    std::fill(std::begin(s_range_page_tail), std::end(s_range_page_tail), -1);
    s_range_link_n = 0;
    s_range_index_overflow = 0;
    s_range_candidate_generation = 1;
    s_lazy_generation = 1;
    s_nloaded_paths = 0;
    std::fill(std::begin(s_dll_flush), std::end(s_dll_flush), nullptr);
    s_ndlls = 0;
    s_cand_overflow = 0;
    s_no_manifest_total = 0;
    s_alias_count = 0;
    s_capacity_drop = 0;
    s_irq_policy = OverlayIrqPolicy{};
    s_native_block_n = 0;
    g_overlay_dispatch_counters = OverlayDispatchCounters{};
    overlay_dispatch_reset();
    overlay_native_reset();
    overlay_shadow_reset();
    overlay_fp_reset();
    overlay_lazy_load_reset();
    std::memset(&s_callbacks, 0, sizeof s_callbacks);
    ds_reset();
}
