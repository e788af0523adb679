#include "debug/freeze_dump.h"

#include "core/cpu/dirty_ram_interp.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/exception_entry.h"
#include "debug/debug_server_status.h"
#include "trace/diagnostics_files.h"
#include "debug/frame_capture.h"
#include "debug/machine_view.h"
#include "debug/native_stack.h"
#include "debug/present_stats.h"
#include "platform/atomic_file.h"
#include "platform/crash_signals.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr const char* kDefaultTag = "psx-runtime";
constexpr int kStackFrames = 128;
constexpr int kSpinSamples = 8;
constexpr int kSampleTimeoutMs = 250;

// A run keeps its first dumps: a guest that hangs for good, or a wedge that comes and goes,
// writes no more than this many, nor more bytes in all (a fatal end's dump comes on top).
constexpr int kMaxDumps = 8;
constexpr size_t kMaxDumpBytes = 8u * 1024 * 1024;

char s_tag[32] = "psx-runtime";
std::atomic<uint32_t> s_last_kind{WEDGE_NONE};
int s_dumps_written = 0;
size_t s_dump_bytes_written = 0;
bool s_limit_said = false;
char s_last_path[4200];
std::atomic<int> s_in_progress{0};
std::atomic<bool> s_in_crash_signal{false};
// Room for the frame history section at its full cap as well.
char s_dump[4 * 1024 * 1024];
char s_cpu_block[6144];
void* s_frames[kStackFrames];

struct Cap {
    const char* key;
    uint32_t cap;
};
// The debug server's trace sections with their entry caps; only the frame history records.
const Cap kSections[] = {{"wtrace_all", 262144},  {"wtrace", 65536},       {"frame_history", 3600},
                         {"sio_pc_trace", 65536}, {"thread_trace", 65536}, {"restore_trace", 65536},
                         {"fn_entry", 65536},     {"dirty_block", 262144}};
const Cap kCaps[] = {{"wtrace_all", 262144}, {"wtrace", 65536},      {"frames", 3600},
                     {"sio_pc", 65536},      {"thread", 65536},      {"restore", 65536},
                     {"fn_entry", 65536},    {"dirty_block", 262144}};

// A dump name not taken yet; false when none is free.
bool dump_name(char* out, size_t cap, int64_t wall) {
    char name[256];
    for (int attempt = 1; attempt <= 100; ++attempt) {
        JsonOut n = json_out(name, sizeof name);
        jo_str(&n, "psx_freeze_dump_");
        jo_str(&n, s_tag);
        jo_str(&n, "_");
        jo_i64(&n, wall);
        if (attempt > 1) {
            jo_str(&n, "_");
            jo_u64(&n, uint64_t(attempt));
        }
        if (!jo_str(&n, ".json")) return false;
        if (!debug_report_path(name, out, int(cap))) return false;
        if (access(out, F_OK) != 0) return true;
    }
    return false;
}

// The frame history writer prints to a stream: it prints into the dump's free room, and a
// section that does not fit whole stays an empty array so the dump remains one document.
void write_frame_history(JsonOut* o, uint32_t cap) {
    const size_t room = o->cap - o->pos;
    FILE* f =
        room > 2 && !s_in_crash_signal.load() ? fmemopen(o->buf + o->pos, room, "w") : nullptr;
    long n = -1;
    if (f) {
        debug_server_freeze_dump_frame_history_json(f, cap);
        if (std::fflush(f) == 0 && !std::ferror(f)) n = std::ftell(f);
        std::fclose(f);
    }
    if (n > 0 && size_t(n) < room - 1)
        o->pos += size_t(n);
    else
        jo_str(o, "[]");
}

void write_one_capture(JsonOut* o) {
    freeze_dump_main_stack_json(o);
}

} // namespace

extern "C" const char* freeze_dump_backend_tag(void) {
    return s_tag;
}

extern "C" void freeze_dump_set_backend_tag(const char* tag) {
    size_t i = 0;
    for (; tag && tag[i] && i < sizeof s_tag - 1; ++i)
        s_tag[i] = tag[i];
    s_tag[i] = 0;
}

extern "C" uint32_t freeze_dump_last_kind(void) {
    return s_last_kind.load();
}

extern "C" const char* freeze_dump_last_path(void) {
    return s_last_path;
}

extern "C" void freeze_dump_reset(void) {
    s_last_kind.store(WEDGE_NONE);
    s_dumps_written = 0;
    s_dump_bytes_written = 0;
    s_limit_said = false;
    s_last_path[0] = 0;
    s_in_crash_signal.store(false);
    freeze_dump_set_backend_tag(kDefaultTag);
}

extern "C" void freeze_ring_write(JsonOut* o, const HeartbeatSample* ring, int head, int count) {
    const int start = count < HEARTBEAT_RING_SIZE ? 0 : head;
    for (int i = 0; i < count; ++i) {
        const HeartbeatSample& s = ring[(start + i) % HEARTBEAT_RING_SIZE];
        const size_t before = o->pos;
        bool ok = jo_str(o, "    {\"wall\":") && jo_i64(o, s.wall) && jo_str(o, ",\"frame\":") &&
                  jo_u64(o, s.frame) && jo_str(o, ",\"cyc\":") && jo_u64(o, s.cycle) &&
                  jo_str(o, ",\"exc_re\":") && jo_u64(o, s.reentry_blocks) &&
                  jo_str(o, ",\"dirty_insns\":") && jo_u64(o, s.dirty_insns) &&
                  jo_str(o, ",\"cur_fn\":") && jo_hex32q(o, s.cur_fn) &&
                  jo_str(o, ",\"store_pc\":") && jo_hex32q(o, s.store_pc) &&
                  jo_str(o, ",\"i_stat\":") && jo_hex32q(o, s.i_stat) &&
                  jo_str(o, ",\"sio_stat\":\"0x") && jo_hex(o, s.sio_stat, 4) &&
                  jo_str(o, "\",\"sio_ctrl\":\"0x") && jo_hex(o, s.sio_ctrl, 4) &&
                  jo_str(o, "\",\"in_exc\":") && jo_u64(o, s.in_exc) && jo_str(o, ",\"mc_max\":") &&
                  jo_u64(o, s.mc_max) && jo_str(o, ",\"t1_count\":") && jo_u64(o, s.t1_count) &&
                  jo_str(o, ",\"t1_irq_fired\":") && jo_u64(o, s.t1_irq_fired) &&
                  jo_str(o, ",\"tcp_ms\":") && jo_u64(o, s.tcp_ms) && jo_str(o, "}") &&
                  jo_str(o, i + 1 < count ? ",\n" : "\n");
        if (!ok) {
            // A line that does not fit ends the list; the previous line loses its comma.
            o->pos = before;
            if (i > 0 && o->pos >= 2 && o->buf[o->pos - 2] == ',') {
                o->buf[o->pos - 2] = '\n';
                o->pos -= 1;
            }
            o->buf[o->pos] = 0;
            return;
        }
    }
}

extern "C" void freeze_dump_main_stack_json(JsonOut* o) {
    const int n = platform_thread_sample(s_frames, kStackFrames, kSampleTimeoutMs);
    if (n <= 0) {
        jo_str(o, "[]");
        return;
    }
    native_frames_write(o, s_frames, n);
}

extern "C" void freeze_dump_note_crash_signal(void) {
    s_in_crash_signal.store(true);
}

extern "C" int freeze_dump_write(uint32_t kind, const FreezeValues* v, const HeartbeatSample* ring,
                                 int head, int count) {
    int expected = 0;
    if (!s_in_progress.compare_exchange_strong(expected, 1)) return 0;
    const bool fatal = kind == WEDGE_FATAL;
    if (!fatal && (s_dumps_written >= kMaxDumps || s_dump_bytes_written >= kMaxDumpBytes)) {
        if (!s_limit_said) {
            s_limit_said = true;
            std::fprintf(stderr,
                         "corvane: freeze dumps: this run's %d (or %zu MiB) are written; no more "
                         "are written, the first ones are kept\n",
                         kMaxDumps, kMaxDumpBytes >> 20);
        }
        s_in_progress.store(0);
        return 0;
    }
    s_last_kind.store(kind);
    char name[4200];
    if (!dump_name(name, sizeof name, v->wall)) {
        s_in_progress.store(0);
        return 0;
    }
    JsonOut o = json_out(s_dump, sizeof s_dump);
    jo_str(&o, "{\n  \"backend\": \"");
    jo_str(&o, s_tag);
    jo_str(&o, "\",\n");
    jo_member_u64(&o, "wall_clock_epoch", uint64_t(v->wall));
    jo_member_u64(&o, "frame_count", v->frame);
    jo_member_u64(&o, "psx_cycle_count", v->cycle);
    jo_member_hex(&o, "current_func", v->cur_fn, 8);
    jo_member_hex(&o, "last_store_pc", v->store_pc, 8);
    jo_member_u64(&o, "total_checks", v->total_checks);
    jo_member_u64(&o, "dispatch_count", v->dispatch_count);
    jo_member_u64(&o, "in_exception", v->in_exc);
    jo_member_u64(&o, "exception_entries", v->exc_entries);
    jo_member_u64(&o, "exception_reentry_blocks", v->reentry_blocks);
    jo_member_hex(&o, "sio_stat", v->sio_stat, 4);
    jo_member_hex(&o, "sio_ctrl", v->sio_ctrl, 4);
    jo_member_u64(&o, "sio_card_active", uint64_t(v->card_active));
    jo_member_hex(&o, "i_stat", v->i_stat, 8);
    jo_member_hex(&o, "i_mask", v->i_mask, 8);
    jo_member_u64(&o, "mc_max_state", uint64_t(v->mc_max));
    jo_member_u64(&o, "tx_writes", uint64_t(v->tx_writes));
    jo_member_u64(&o, "dirty_ram_blocks",
                  __atomic_load_n(&dirty_ram_stats()->blocks_run, __ATOMIC_RELAXED));
    jo_member_u64(&o, "dirty_ram_insns", __atomic_load_n(&g_dirty_ram_insns_run, __ATOMIC_RELAXED));
    jo_member_u64(&o, "dirty_pump_max_gap_insns",
                  __atomic_load_n(&dirty_ram_stats()->pump_max_gap_insns, __ATOMIC_RELAXED));
    jo_member_u64(&o, "dirty_pump_count",
                  __atomic_load_n(&dirty_ram_stats()->pump_count, __ATOMIC_RELAXED));
    jo_member_u64(&o, "tcp_send_stall_ms", debug_server_get_tcp_stall_ms());
    jo_member_u64(&o, "tcp_clients_dropped", debug_server_get_tcp_drops());
    jo_member_u64(&o, "bail_first",
                  __atomic_load_n(&psx_dispatch_stats()->bail_first, __ATOMIC_RELAXED));
    jo_member_u64(&o, "bail_resolved",
                  __atomic_load_n(&psx_dispatch_stats()->bail_resolved, __ATOMIC_RELAXED));
    jo_member_u64(&o, "bail_flattened",
                  __atomic_load_n(&psx_dispatch_stats()->bail_flattened, __ATOMIC_RELAXED));
    jo_member_u64(&o, "bail_anomaly",
                  __atomic_load_n(&psx_exception_stats()->bail_anomaly, __ATOMIC_RELAXED));
    jo_member_u64(&o, "present_slow_count",
                  __atomic_load_n(&g_present_slow_count, __ATOMIC_RELAXED));
    jo_member_u64(&o, "present_vsync_disabled",
                  uint64_t(__atomic_load_n(&g_present_vsync_disabled, __ATOMIC_RELAXED)));
    jo_member_u64(&o, "wedge_kind", kind);
    jo_str(&o, "  \"wedge_kind_name\": \"");
    jo_str(&o, wedge_kind_name(kind));
    jo_str(&o, "\",\n  \"caps\": {");
    for (size_t i = 0; i < sizeof kCaps / sizeof kCaps[0]; ++i) {
        jo_str(&o, i ? ", \"" : "\"");
        jo_str(&o, kCaps[i].key);
        jo_str(&o, "\": ");
        jo_u64(&o, kCaps[i].cap);
    }
    jo_str(&o, "},\n  \"heartbeat_ring\": [\n");
    freeze_ring_write(&o, ring, head, count);
    jo_str(&o, "  ],\n");
    for (const Cap& s : kSections) {
        jo_str(&o, "  \"");
        jo_str(&o, s.key);
        jo_str(&o, "\": ");
        if (std::strcmp(s.key, "frame_history") == 0)
            write_frame_history(&o, s.cap);
        else
            jo_str(&o, "[]");
        jo_str(&o, ",\n");
    }
    jo_str(&o, "  \"main_stack\": ");
    const bool other_thread = !platform_thread_sampler_is_target();
    if (kind == WEDGE_HARD_FREEZE)
        write_one_capture(&o);
    else
        jo_str(&o, "[]");
    jo_str(&o, ",\n  \"main_stack_samples\": [");
    if (other_thread &&
        (kind == WEDGE_REENTRY_STORM || kind == WEDGE_SLOW_FRAMES || kind == WEDGE_SPIN_FREEZE)) {
        // Where a busy thread spends its time shows in several samples, not in one.
        for (int i = 0; i < kSpinSamples; ++i) {
            if (i) jo_str(&o, ",");
            jo_str(&o, "\n    ");
            write_one_capture(&o);
            platform_sleep_ms(2);
        }
    }
    jo_str(&o, "]\n,\n");
    const int n = hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
    jo_raw(&o, s_cpu_block, size_t(n));
    jo_str(&o, "\n}\n");
    // The room left decides what the dump holds: past it the dump would not be whole.
    if (!fatal && s_dump_bytes_written + o.pos > kMaxDumpBytes) s_dumps_written = kMaxDumps;
    const bool written = (fatal || s_dumps_written < kMaxDumps) &&
                         platform::write_file_atomic_raw(name, s_dump, o.pos);
    if (written) {
        ++s_dumps_written;
        s_dump_bytes_written += o.pos;
        std::snprintf(s_last_path, sizeof s_last_path, "%s", name);
    }
    s_in_progress.store(0);
    return written ? 1 : 0;
}
