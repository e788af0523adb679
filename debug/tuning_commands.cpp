// The profiling and tuning commands. Most wrap a statistics operation of another subsystem and
// embed the JSON text it writes; a switch key changes its setting only for the values 0 and 1.
#include "debug/tuning_commands.h"

#include "config/game_options_store.h"
#include "core/boundary_probe.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/vsync_query_hle.h"
#include "debug/debug_server_reply.h"
#include "debug/debug_server_status.h"
#include "debug/json_out.h"
#include "debug/json_request.h"
#include "trace/latency_ring.h"
#include "trace/starvation.h"
#include "debug/present_stats.h"
#include "media/cdrom.h"
#include "mods/text_xlate.h"
#include "overlay/data_shard.h"
#include "render/vk_renderer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A key that is absent (or not a number) reads as -1; only 0 and 1 switch.
int switch_key(const char* line, const char* key) {
    // A value such as 2 or -7 also becomes -1, so callers need only test for 0 or more before they
    // change a setting.
    const int v = json_get_int(line, key, -1);
    return v == 0 || v == 1 ? v : -1;
}

// An area for a producer's text, always terminated however much it wrote.
struct Area {
    // The size must be at least 1, because text() writes to the last byte. The vector is never
    // resized, so the pointer from data() stays valid while the producer fills it.
    explicit Area(size_t size) : bytes(size, '\0') {}
    char* data() { return bytes.data(); }
    int size() const { return int(bytes.size()); }
    const char* text() {
        bytes.back() = '\0';
        return bytes.data();
    }
    std::vector<char> bytes;
};

// Escapes the message, so a quote in it cannot end the JSON string early. The escaped text may
// take 511 bytes, which leaves one for the terminator.
void send_error(int id, const char* message) {
    char escaped[512];
    escaped[jo_escape_into(escaped, sizeof escaped - 1, message, 0)] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}

} // namespace

// Lists the newest starvation records, all of them or those of one kind. The first pass walks back
// from the newest and notes the matching numbers; the second prints them in reverse, so the reply
// runs from old to new. With total 10, count 3 and no kind it notes 9, 8, 7 and prints 7, 8, 9.
extern "C" void handle_starv_ring(int id, const char* line) {
    int count = json_get_int(line, "count", 128);
    if (count < 1) count = 1;
    if (count > 2048) count = 2048;
    const int kind = json_get_int(line, "kind", -1);
    std::unique_ptr<char[]> area(new (std::nothrow) char[size_t(count + 2) * 160]);
    if (!area) {
        send_error(id, "oom");
        return;
    }
    const uint64_t total = starvation_ring_total();
    std::vector<uint64_t> seqs;
    // seq stays one above the record it looks at, so the unsigned counter can stop at 0 without
    // wrapping.
    for (uint64_t seq = total; seq > 0 && seqs.size() < size_t(count); --seq) {
        StarvationRecord r{};
        // A record that cannot be read ends the walk; older ones are not tried.
        if (!starvation_ring_get(seq - 1, &r)) break;
        if (kind < 0 || r.kind == kind) seqs.push_back(seq - 1);
    }
    std::string entries;
    for (size_t i = seqs.size(); i-- > 0;) {
        StarvationRecord r{};
        // The record is fetched a second time, and one that can no longer be read is left out.
        if (!starvation_ring_get(seqs[i], &r)) continue;
        // An entry prints to at most 126 characters, so it is never cut here.
        char one[160];
        std::snprintf(one, sizeof one,
                      "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\","
                      "\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                      entries.empty() ? "" : ",", (unsigned long long)seqs[i], unsigned(r.kind),
                      0ull, 0ull, r.c, r.d, unsigned(r.a));
        entries += one;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[%s]}",
                          id, (unsigned long long)total, int(seqs.size()), entries.c_str());
}

// The switch is applied before the statistics are written, so the reply already shows the new
// setting. The producer's text lands right after a comma inside the object, so it must be a list
// of members without braces of its own, and not empty.
extern "C" void handle_data_shards(int id, const char* line) {
    const int enable = switch_key(line, "enable");
    if (enable >= 0) ds_set_enabled(enable);
    Area a(1024);
    ds_stats_json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, a.text());
}

// The three switches are independent: a request may carry any of them, and those left out keep
// their settings.
extern "C" void handle_vsync_query_hle(int id, const char* line) {
    const int enable = switch_key(line, "enable"), horizon = switch_key(line, "horizon"),
              extra = switch_key(line, "extra");
    if (enable >= 0) psx_vsync_query_hle_set_enabled(enable);
    if (horizon >= 0) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra >= 0) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    Area a(512);
    psx_vsync_query_hle_stats_json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, a.text());
}

extern "C" void handle_warm_cd_route(int id, const char* line) {
    const int enable = switch_key(line, "enable");
    if (enable >= 0) cdrom_warm_route_set_enabled(enable);
    Area a(512);
    cdrom_warm_route_stats_json(a.data(), uint32_t(a.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, a.text());
}

// Needs no text area, as the figures are read straight from the statistics after the switch is
// applied.
extern "C" void handle_idle_skip(int id, const char* line) {
    const int enable = switch_key(line, "enable");
    if (enable >= 0) psx_idle_skip_set(enable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":"
                          "%llu,\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, int(g_idle_skip_enabled),
                          (unsigned long long)psx_idle_skip_stats()->skip_count,
                          (unsigned long long)psx_idle_skip_stats()->skip_cycles,
                          psx_idle_skip_stats()->last_pc, psx_idle_skip_stats()->last_quantum);
}

// Both lockstep checkers take the same keys: a recording switch and a frame window.
static void lockstep_reply(int id, const char* line, void (*record_only)(int),
                           void (*window)(uint32_t, uint32_t), int (*json)(char*, int), int area,
                           const char* key) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    // Unlike a switch key, this hands on any value from 0 up, not just 0 and 1.
    const int only = json_get_int(line, "record_only", -1);
    if (only >= 0) record_only(only);
    // The window is set only when both ends are given: lo 100 alone changes nothing, while lo 100
    // with hi 200 does.
    if (lo >= 0 && hi >= 0) window(uint32_t(lo), uint32_t(hi));
    // The braces matter: with parentheses this line would declare a function named a instead of an
    // area.
    Area a{size_t(area)};
    json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, a.text());
}

extern "C" void handle_lockstep(int id, const char* line) {
    lockstep_reply(id, line, ls_set_record_only, ls_set_window, ls_get_diverge_json, 4096,
                   "lockstep");
}

extern "C" void handle_lockstep_func(int id, const char* line) {
    lockstep_reply(id, line, ls_func_set_record_only, ls_func_set_window, ls_get_func_json, 8192,
                   "lockstep_func");
}

extern "C" void handle_xlate(int id, const char* line) {
    char sub[32] = "stats";
    json_get_str(line, "sub", sub, sizeof sub);
    constexpr size_t kArea = 1u << 20;
    // The nothrow form turns a failed 1 MiB allocation into an error reply instead of an
    // exception.
    std::unique_ptr<char[]> area(new (std::nothrow) char[kArea]);
    if (!area) {
        send_error(id, "oom");
        return;
    }
    const int n = text_xlate_debug_json(sub, area.get(), kArea);
    if (n < 0) {
        // A reload that met a malformed table: its text says which and why.
        send_error(id, area.get());
        return;
    }
    // The area starts uninitialized, so the text must be ended here. A length of 5,000 puts the
    // terminator at index 5,000; one of 2,000,000, more than fits, puts it in the last byte,
    // 1,048,575.
    area[n <= 0 ? 0 : size_t(n) < kArea ? size_t(n) : kArea - 1] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, area.get());
}

// Answers the summary alone unless raw is nonzero; only then is the larger frame area made and
// filled. The window and count go to the producers as requested, without clamping here.
extern "C" void handle_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", 240), raw = json_get_int(line, "raw", 0),
              count = json_get_int(line, "count", 120);
    Area summary(2048);
    latency_ring_summary_json(summary.data(), summary.size(), window);
    if (raw == 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary.text());
        return;
    }
    Area frames(16384);
    latency_ring_dump_json(frames.data(), frames.size(), count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id,
                          summary.text(), frames.text());
}

extern "C" void handle_vk_perf(int id, const char* line) {
    (void)json_get_int(line, "count", 60); // the inert presenter has no frames to list
    Area a(49152);
    vk_perf_json(a.data(), size_t(a.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, a.text());
}

// The text is embedded as the value of a key, so the producer must write a complete JSON value. It
// is told the area's size, so a longer dump needs a larger area here.
extern "C" void handle_game_options(int id, const char*) {
    Area a(3072);
    game_options_debug_json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, a.text());
}

extern "C" void handle_stack_profile(int id, const char*) {
    Area a(24576);
    stack_profile_json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, a.text());
}

extern "C" void handle_xprobe(int id, const char*) {
    Area a(56000);
    dirty_ram_xprobe_json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, a.text());
}

// Keys left out are passed as 0. The reply echoes the request's values and does not read back what
// the probe holds.
extern "C" void handle_xprobe_arm(int id, const char* line) {
    const int frame_trip = json_get_int(line, "frame_trip", 0),
              stk_kb = json_get_int(line, "stk_kb", 0), warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}",
                          id, frame_trip, stk_kb, warmup);
}

// Replaces or adds nothing by itself: the targets text goes to the probe as it is, and the list is
// then read back, so the reply shows what the probe watches now. Without targets it is a plain
// query.
extern "C" void handle_xprobe_watch(int id, const char* line) {
    char targets[512];
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[768] = "";
    size_t used = 0;
    // Each address takes 13 characters with its comma, the first 12. The loop may start an item at
    // 740 and end at 753, which still fits in 768, so at most 58 addresses are listed while count
    // reports them all.
    for (int i = 0; i < count && used < 744; ++i) {
        uint32_t address = 0;
        if (!dirty_ram_xprobe_watch_get(i, &address)) continue;
        // The comma depends on the text so far and not on i, so a skipped index leaves no stray
        // comma.
        const int n = std::snprintf(list + used, sizeof list - used, "%s\"0x%08X\"",
                                    used ? "," : "", address);
        if (n < 0 || size_t(n) >= sizeof list - used) break;
        used += size_t(n);
    }
    // The note brings its own leading comma, so the object stays well formed with or without it.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
        count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be "
                     "empty regardless of what the game calls; pass targets=0x... to "
                     "watch\""
                   : "");
}

// The area's 49,152 bytes include the one text() overwrites with the terminator, so at most 49,151
// bytes of the profile reach the reply.
extern "C" void handle_ce_profile(int id, const char*) {
    Area a(49152);
    ce_profile_json(a.data(), a.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, a.text());
}
