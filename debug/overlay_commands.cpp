#include "debug/overlay_commands.h"
#include "core/cpu/exception_entry.h"

#include "core/code_coherence.h"
#include "core/cpu/cycle_clock.h"
#include "core/memory.h"
#include "core/util/crc32.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "trace/diagnostics_files.h"
#include "debug/json_out.h"
#include "debug/json_request.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_state.h"
#include "overlay/overlay_native_state.h"
#include "platform/atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kReply = 65536;

bool page_dirty(uint32_t page) {
    return (code_coherence()->dirty_bitmap[page >> 5] >> (page & 31)) & 1;
}

} // namespace

// The folder is a plain name inside the diagnostics folder: a client never picks a place.
extern "C" void handle_overlay_dump(int id, const char* line) {
    char lo_text[32];
    uint32_t lo = 0x98000;
    if (json_get_str(line, "lo", lo_text, sizeof lo_text))
        lo = uint32_t(std::strtoul(lo_text, nullptr, 0));
    char dir_name[512];
    if (!json_get_str(line, "dir", dir_name, sizeof dir_name)) std::strcpy(dir_name, "overlays");
    char dir[4096];
    if (!debug_diagnostics_file_path(dir_name, dir, sizeof dir)) {
        debug_send_error(id, "dir must be a plain folder name");
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows only as missing files
    char* reply = static_cast<char*>(std::malloc(kReply));
    if (!reply) {
        debug_send_error(id, "oom");
        return;
    }
    size_t at = size_t(std::snprintf(reply, kReply, "{\"id\":%d,\"ok\":true,\"regions\":[", id));
    bool first = true;
    for (uint32_t page = lo / kPage; page < PSX_RAM_PAGES;) {
        if (!page_dirty(page)) {
            ++page;
            continue;
        }
        uint32_t last = page;
        while (last + 1 < PSX_RAM_PAGES && page_dirty(last + 1))
            ++last;
        const uint32_t offset = page * kPage, size = (last - page + 1) * kPage;
        const uint32_t crc = crc32_compute(ram + offset, size);
        char file[16];
        std::snprintf(file, sizeof file, "%08X.bin", crc);
        char path[4200];
        std::snprintf(path, sizeof path, "%s/%s", dir, file);
        platform::write_file_atomic(path, ram + offset, size); // a failed file is skipped
        if (at + 128 < kReply) {
            at += size_t(std::snprintf(reply + at, kReply - at,
                                       "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\","
                                       "\"file\":\"%s\"}",
                                       first ? "" : ",", offset, size, crc, file));
            first = false;
        }
        page = last + 1;
    }
    std::snprintf(reply + at, kReply - at, "]}");
    debug_server_send_line(reply);
    std::free(reply);
}

extern "C" void handle_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    send_ok(id);
}

extern "C" void handle_overlay_loader_status(int id, const char*) {
    int active = 0, valid = 0, checked_n = 0, found = 0;
    uint32_t regions_checked = 0, last_crc = 0, checked[8] = {};
    char cache_dir[512], game_id[64];
    cache_dir[0] = game_id[0] = 0;
    overlay_loader_get_status(&active, &valid, &regions_checked, cache_dir, sizeof cache_dir,
                              game_id, sizeof game_id, checked, 8, &checked_n, &last_crc, &found);
    int loaded = 0, invalidations = 0, no_manifest = 0, revalidations = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    uint32_t write_pc = 0, write_addr = 0, write_size = 0, loaded_again = 0;
    overlay_loader_get_counters(&loaded, &invalidations, &no_manifest, &native, &interp, &stale,
                                &write_pc, &write_addr, &write_size, &loaded_again, &revalidations);
    // Texts from outside are escaped whole, so the reply always parses.
    char dir_text[768], id_text[128], msg_text[512];
    dir_text[jo_escape_into(dir_text, sizeof dir_text - 1, cache_dir, JSON_CTRL_SPACE)] = 0;
    id_text[jo_escape_into(id_text, sizeof id_text - 1, game_id, JSON_CTRL_SPACE)] = 0;
    const char* msg = overlay_loader_last_msg();
    msg_text[jo_escape_into(msg_text, sizeof msg_text - 1, msg ? msg : "", JSON_CTRL_SPACE)] = 0;
    char text[4096];
    size_t at = size_t(std::snprintf(
        text, sizeof text,
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%u,"
        "\"last_crc\":\"0x%08X\",\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\","
        "\"last_msg\":\"%s\"",
        id, active, overlay_loader_registered_count(), regions_checked, last_crc, found, dir_text,
        id_text, msg_text));
    if (regions_checked > 0 && at < sizeof text) {
        at += size_t(std::snprintf(text + at, sizeof text - at, ",\"checked\":"));
        uint64_t pos = at;
        append_word_array(text, sizeof text, &pos, checked,
                          uint32_t(checked_n < 8 ? (checked_n < 0 ? 0 : checked_n) : 8));
        at = size_t(pos);
    }
    uint64_t irq[6] = {};
    psx_interrupt_delivery_diag(&irq[0], &irq[1], &irq[2], &irq[3], &irq[4], &irq[5]);
    uint32_t reload[8] = {};
    overlay_loader_get_reload_debug(&reload[0], &reload[1], &reload[2], &reload[3], &reload[4],
                                    &reload[5], &reload[6], &reload[7]);
    const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (at < sizeof text)
        std::snprintf(
            text + at, sizeof text - at,
            ",\"regions\":%d,\"loads\":%d,\"invalidations\":%d,\"revalidations\":%d,"
            "\"unregistered_funcs\":%d,\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,"
            "\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\","
            "\"last_write_size\":%u,\"r0_valid\":%u,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":%u,"
            "\"r0_fn_hi\":%u,\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,"
            "\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,"
            "\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
            "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
            "\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,"
            "\"irq_skip_sr\":%llu,\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,"
            "\"image_warm_loaded\":%d,"
            "\"image_warm_pending\":%d}",
            loaded, loaded, invalidations, revalidations, no_manifest, ull(native), ull(interp),
            ull(stale), write_pc, write_addr, write_size, reload[0], reload[1], reload[2],
            reload[3], reload[4], reload[5], reload[6], reload[7],
            ull(overlay_loader_gen_fastpath()), overlay_loader_range_link_count(),
            overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
            overlay_loader_lazy_manifest_overflow(), ull(overlay_loader_candidate_overflow()),
            ull(overlay_loader_pair_aliases()), ull(irq[0]), ull(irq[1]), ull(irq[2]), ull(irq[3]),
            ull(irq[4]), ull(irq[5]), g_overlay_image_warm_loaded, g_overlay_image_warm_pending);
    debug_server_send_line(text);
}

extern "C" void handle_overlay_irq_suppress_on(int id, const char*) {
    s_irq_policy.suppress = 1;
    s_irq_policy.ratelimit = 0;
    s_irq_policy.counter = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

extern "C" void handle_overlay_irq_suppress_off(int id, const char*) {
    const uint64_t was = s_irq_policy.counter;
    s_irq_policy.suppress = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id,
                          (unsigned long long)was);
}

extern "C" void handle_overlay_irq_ratelimit(int id, const char* line) {
    int32_t n = json_get_int(line, "n", 1);
    if (n < 2) n = 1;
    s_irq_policy.suppress = 1;
    s_irq_policy.ratelimit = uint32_t(n);
    s_irq_policy.counter = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}

extern "C" void handle_overlay_native_event_granularity(int id, const char* line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode)) {
        debug_send_error(id, "missing mode (conservative|normal)");
        return;
    }
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

namespace {

void set_diff(int id, int on) {
    s_irq_policy.diff = on;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":%d}", id, on);
}

void set_native(int id, int on) {
    s_native_exec = on;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":%d}", id, on);
}

} // namespace

extern "C" void handle_overlay_diff_on(int id, const char*) {
    set_diff(id, 1);
}

extern "C" void handle_overlay_diff_off(int id, const char*) {
    set_diff(id, 0);
}

extern "C" void handle_overlay_native_on(int id, const char*) {
    set_native(id, 1);
}

extern "C" void handle_overlay_native_off(int id, const char*) {
    set_native(id, 0);
}

extern "C" void handle_overlay_native_block(int id, const char* line) {
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (!debug_key_hex_optional(id, line, "addr", &addr)) return;
    if (json_key_value(line, "addr")) overlay_loader_native_block_add(addr);
    uint32_t blocked[64];
    const int count = overlay_loader_native_block_list(blocked, 64);
    char text[64 * 16 + 128];
    uint64_t at =
        uint64_t(std::snprintf(text, sizeof text,
                               "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,"
                               "\"blocked\":",
                               id, count, (unsigned long long)overlay_loader_native_block_hits()));
    append_word_array(text, sizeof text, &at, blocked, uint32_t(count < 64 ? count : 64));
    std::snprintf(text + at, sizeof text - at, "}");
    debug_server_send_line(text);
}
