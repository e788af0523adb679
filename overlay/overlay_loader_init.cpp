// Start-up of the native overlay loader: the runtime callback table handed to every library, the
// loader's switches, the last-message buffer and the image warm-up thread.
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "core/cpu/icache.h"
#include "core/cpu/load_timing.h"
#include "core/cpu/precise_slice.h"
#include "core/cpu/traps.h"
#include "core/cpu/unit_latency.h"
#include "config/env_switch.h"
#include "core/cpu/gte/gte.h"
#include "core/cpu/gte/gte_side_controls.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen_backdrop.h"
#include "gpu/widescreen_config.h"
#include "gpu/widescreen_cone.h"
#include "gpu/widescreen_cull.h"
#include "overlay/data_shard.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native.h"
#include "platform/shared_library.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

int s_active = 0;
int s_native_exec = 1;
int s_load_freeze = 0;
char s_cache_root[512];
char s_game_id[64];
uint32_t s_config_hash = 0;
OverlayRuntimeCallbacks s_callbacks;
ImageWarmSlot s_image_warm[OVERLAY_CACHE_IDX_CAP];
int g_overlay_image_warm_pending = 0;
int g_overlay_image_warm_loaded = 0;
OverlayIrqPolicy s_irq_policy;
uint32_t s_native_block[OVERLAY_NATIVE_BLOCK_CAP];
int s_native_block_n = 0;

namespace {

char s_last_msg[256];
int s_perf_diag = 0;
bool s_warm_enabled = true;
std::chrono::steady_clock::time_point s_warm_not_before;

struct WarmItem {
    int cache_index;
    char path[OVERLAY_PATH_CAP];
};

void fill_callbacks() {
    OverlayRuntimeCallbacks& c = s_callbacks;
    std::memset(&c, 0, sizeof c);
    c.dispatch_call = overlay_dispatch_call_probed;
    c.check_interrupts = overlay_ci_wrapper;
    c.check_interrupts_at = overlay_ci_at_wrapper;
    c.advance_cycles = psx_advance_cycles;
    c.gte_execute = gte_execute;
    c.syscall = psx_syscall;
    c.unknown_dispatch = psx_unknown_dispatch;
    c.reserved = nullptr;
    c.restore_state_escape = psx_restore_state_escape;
    c.call_bail = &psx_dispatcher()->call_bail;
    c.bail_first = &psx_dispatch_stats()->bail_first;
    c.bail_resolved = &psx_dispatch_stats()->bail_resolved;
    c.ws_backdrop_x = psx_ws_backdrop_x;
    c.ws_x_margin = psx_ws_x_margin;
    c.ws_sprite_tag = psx_ws_sprite_tag;
    c.ws_backdrop_value = psx_ws_backdrop_value;
    c.native_bad_entry = psx_native_bad_entry;
    c.load_word = psx_cyc_load_word_slow;
    c.load_half = psx_cyc_load_half_slow;
    c.load_byte = psx_cyc_load_byte;
    c.lwc2_read = psx_cyc_lwc2_read;
    c.icache_fetch = psx_icache_fetch_fn;
    c.muldiv_set = psx_muldiv_set;
    c.muldiv_stall = psx_muldiv_stall;
    c.mult_latency_s = psx_mult_latency_s;
    c.mult_latency_u = psx_mult_latency_u;
    c.gte_stall = psx_gte_stall;
    c.gte_read = psx_gte_read;
    c.slice_block = psx_slice_block_impl;
    c.gte_read_data = gte_read_data;
    c.gte_read_ctrl = gte_read_ctrl;
    c.gte_write_data = gte_write_data;
    c.gte_write_ctrl = gte_write_ctrl;
    c.rfe_mark_escape = psx_rfe_mark_escape;
    c.ws_player_x_bound = psx_ws_player_x_bound;
    c.gte_precision_store_word = gte_precision_store_word;
    c.ws_depth_bound = psx_ws_depth_bound;
    c.ws_plane_nx = psx_ws_plane_nx;
    c.ws_xclip_bound = psx_ws_xclip_bound;
    c.ws_cull_keep_result = psx_ws_cull_keep_result;
    c.ws_aspect_cone_result = psx_ws_aspect_cone_result;
    c.ws_angle_widen = psx_ws_angle_widen;
    c.pgxp_hooks = &pgxp_hooks_table;
}

// An unsigned number with the usual base prefixes; false when the text is not one.
bool parse_number(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text) return false;
    *out = uint32_t(v);
    return true;
}

bool env_not_empty(const char* name) {
    const char* v = psx_env_live(name);
    return v && *v;
}

bool env_off(const char* name) {
    return !psx_env_live_flag_or(name, 1);
}

void read_native_block() {
    const char* text = psx_env_live("PSX_NATIVE_BLOCK");
    if (!text || !*text) return;
    std::string token;
    auto flush = [&] {
        uint32_t v = 0;
        if (!token.empty() && parse_number(token.c_str(), &v) && v)
            overlay_loader_native_block_add(v);
        token.clear();
    };
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == ',')
            flush();
        else
            token.push_back(*p);
    }
    flush();
    loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", s_native_block_n,
               s_native_block_n == 1 ? "y" : "ies", text);
}

void read_switches() {
    read_native_block();
    if (overlay_env_set("PSX_OVERLAY_NATIVE_OFF")) {
        s_native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    OverlayIrqPolicy& p = s_irq_policy;
    if (overlay_env_set("PSX_OVERLAY_IRQ_SUPPRESS")) {
        p.suppress = 1;
        p.ratelimit = 0;
        p.counter = 0;
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (env_not_empty("PSX_OVERLAY_IRQ_RATELIMIT")) {
        uint32_t n = 0;
        parse_number(psx_env_live("PSX_OVERLAY_IRQ_RATELIMIT"), &n);
        p.ratelimit = n ? n : 1;
        p.counter = 0;
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)",
                   p.ratelimit);
    }
    if (env_not_empty("PSX_OVERLAY_IRQ_BUDGET")) {
        parse_number(psx_env_live("PSX_OVERLAY_IRQ_BUDGET"), &p.budget);
        p.last_check = 0;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
                   p.budget);
    }
    if (overlay_env_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
        p.no_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (overlay_env_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        p.defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (overlay_env_set("PSX_OVERLAY_IRQ_POST_PUMP")) {
        p.post_pump = 1;
        p.last_check = 0;
        loader_log(
            "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (overlay_env_set("PSX_OVERLAY_DIFF")) {
        p.diff = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (env_not_empty("PSX_OVERLAY_DIFF_ADDR")) {
        parse_number(psx_env_live("PSX_OVERLAY_DIFF_ADDR"), &p.diff_addr);
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", p.diff_addr);
    }
}

void image_warm_main(std::vector<WarmItem> job) {
    setpriority(PRIO_PROCESS, 0, 5); // this thread only: below the emulation thread
    std::this_thread::sleep_until(s_warm_not_before);
    for (const WarmItem& item : job) {
        ImageWarmSlot& slot = s_image_warm[item.cache_index];
        if (slot.state.load() == 1) {
            void* h = platform::library_open(item.path);
            slot.handle.store(h);
            int expected = 1;
            if (slot.state.compare_exchange_strong(expected, h ? 2 : -1)) {
                if (h) __atomic_add_fetch(&g_overlay_image_warm_loaded, 1, __ATOMIC_RELAXED);
            } else {
                // Cancelled while loading: the real load took its own reference.
                slot.handle.store(nullptr);
                platform::library_close(h);
                slot.state.store(0);
            }
        }
        __atomic_sub_fetch(&g_overlay_image_warm_pending, 1, __ATOMIC_RELAXED);
    }
}

void start_image_warm() {
    std::vector<int> chosen;
    for (int i = 0; i < s_cache_idx_count; ++i) {
        const OverlayCacheEntry& e = s_cache_idx[i];
        if (e.region == 0x10000 && !e.suppressed && e.function_count >= 1 && e.function_count <= 8)
            chosen.push_back(i);
    }
    if (chosen.empty() || !s_warm_enabled || s_capacity_drop || s_cand_n > OVERLAY_CAND_CAP - 1)
        return;
    std::vector<WarmItem> job;
    for (int i : chosen) {
        if (i >= s_cache_idx_count || s_cache_idx[i].suppressed) continue;
        int idle = 0;
        if (!s_image_warm[i].state.compare_exchange_strong(idle, 1)) continue;
        WarmItem item{i, {}};
        std::snprintf(item.path, sizeof item.path, "%s", s_cache_idx[i].path);
        job.push_back(item);
        __atomic_add_fetch(&g_overlay_image_warm_pending, 1, __ATOMIC_RELAXED);
    }
    if (job.empty()) return;
    try {
        std::thread(image_warm_main, job).detach();
    } catch (...) {
        for (const WarmItem& item : job) {
            __atomic_sub_fetch(&g_overlay_image_warm_pending, 1, __ATOMIC_RELAXED);
            s_image_warm[item.cache_index].state.store(0);
        }
    }
}

} // namespace

extern "C" {

int overlay_env_set(const char* name) {
    return psx_env_live_flag_or(name, 0);
}

void loader_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, format, args);
    va_end(args);
}

const char* overlay_loader_last_msg(void) {
    return s_last_msg;
}

const char* overlay_loader_arch_abi(void) {
    return OVERLAY_ARCH;
}

int overlay_unit_defer_enabled(void) {
    static const int on = env_off("PSX_OVERLAY_UNIT_DEFER") ? 0 : 1;
    return on;
}

void overlay_loader_check_cache(void) {}

void overlay_loader_native_block_add(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!address || s_native_block_n >= OVERLAY_NATIVE_BLOCK_CAP) return;
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == p) return;
    s_native_block[s_native_block_n++] = p;
}

int overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    s_perf_diag = overlay_env_set("PSX_RUNTIME_PERF_DIAG");
    std::fill(std::begin(s_range_page_head), std::end(s_range_page_head), -1);
    std::fill(std::begin(s_range_page_tail), std::end(s_range_page_tail), -1);
    s_range_link_n = 0;
    s_range_index_overflow = 0;
    s_cache_root[0] = s_game_id[0] = 0;
    s_config_hash = config_hash;
    // The game id becomes a directory name: one that could leave the cache root names no cache.
    if (cache_root && game_id && overlay_game_id_safe(game_id)) {
        // Cache paths are compared byte for byte, so they are built from the root's final form.
        char canonical[1024];
        const char* root = overlay_path_canonicalize(cache_root, canonical, sizeof canonical)
                               ? canonical
                               : cache_root;
        std::snprintf(s_cache_root, sizeof s_cache_root, "%.511s", root);
        std::snprintf(s_game_id, sizeof s_game_id, "%.63s", game_id);
    } else if (game_id && *game_id) {
        loader_log("overlay cache: game id '%.64s' refused (it would leave the cache root)",
                   game_id);
    }
    overlay_loader_forget_canonical_root();
    ds_init(s_cache_root[0] ? s_cache_root : nullptr, s_game_id[0] ? s_game_id : nullptr);
    fill_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    s_warm_enabled = !env_off("PSX_OVERLAY_IMAGE_WARM");
    s_warm_not_before = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    start_image_warm();
    read_switches();
    s_active = 1;
    overlay_loader_entries_changed();
    return 0;
}

int overlay_loader_perf_diag(void) {
    return s_perf_diag;
}

void overlay_image_warm_release(int cache_index) {
    if (cache_index < 0 || cache_index >= OVERLAY_CACHE_IDX_CAP) return;
    ImageWarmSlot& slot = s_image_warm[cache_index];
    int queued = 1;
    slot.state.compare_exchange_strong(queued, 3);
    int loaded = 2;
    if (slot.state.compare_exchange_strong(loaded, 0))
        platform::library_close(slot.handle.exchange(nullptr));
}

} // extern "C"
