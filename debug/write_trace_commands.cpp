// Nothing records into the write-trace and call-focus rings in this build (the store hook has no
// work), so their dumps answer zero totals and empty lists; the filter keys are still read. The
// reply buffer is reserved from the asked count first, so an impossible size answers "oom".
#include "debug/write_trace_commands.h"

#include "core/memory.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/trace_rings.h"
#include "debug/trace_tables.h"
#include "media/cdrom_diagnostics.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;

struct RingDump {
    DebugTraceRingId ring;
    const char* not_initialized;
    int32_t count_default, count_max;
    size_t per_entry;
    const char* head;    // members after "ok", before "entries"
    const char* emitted; // the closing member
};

void ring_dump(int id, const char* line, const RingDump& d) {
    int32_t count = debug_key_count(line, "count", d.count_default, d.count_max);
    if (uint32_t(count) > debug_trace_ring_capacity(d.ring))
        count = int32_t(debug_trace_ring_capacity(d.ring)); // never more than the ring holds
    if (!debug_trace_ring_exists(d.ring)) {
        debug_send_error(id, d.not_initialized);
        return;
    }
    const size_t size = size_t(count) * d.per_entry + 256;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,%s,\"entries\":[],%s}", id, d.head, d.emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

void ring_stats(int id, DebugTraceRingId ring, const int32_t* ranges) {
    const unsigned long long total = debug_trace_ring_total(ring);
    if (ranges)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,"
                              "\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}",
                              id, total, debug_trace_ring_capacity(ring), *ranges);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,"
                              "\"oldest_seq\":0,\"newest_seq\":0}",
                              id, total, debug_trace_ring_capacity(ring));
}

void ring_reset(int id, DebugTraceRingId ring) {
    debug_trace_ring_clear(ring);
    send_ok(id);
}

// Both bounds of a range request, or the error naming the first one missing.
bool read_lo_hi(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    if (!debug_key_addr_range(id, line, lo, hi)) return false;
    *lo &= kPhysMask;
    *hi &= kPhysMask;
    return true;
}

} // namespace

extern "C" void handle_watch(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr)) return;
    for (int i = 0; i < DEBUG_WATCHPOINTS; ++i) {
        WatchSlot& w = s_watchpoints[i];
        if (w.active) continue;
        w.address = addr;
        w.value = uint8_t(psx_read_byte(addr));
        w.active = 1;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i,
                              addr);
        return;
    }
    debug_send_error(id, "all watchpoint slots full (max 8)");
}

extern "C" void handle_unwatch(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_key_hex_required(id, line, "addr", &addr)) return;
    for (WatchSlot& w : s_watchpoints) {
        if (w.active && w.address == addr) {
            w.active = 0;
            send_ok(id);
            return;
        }
    }
    debug_send_error(id, "watchpoint not found");
}

extern "C" void handle_wtrace_arm(int id, const char* line) {
    if (s_wtrace_range_count >= DEBUG_WTRACE_RANGES) {
        debug_send_error(id, "all write-trace ranges in use (max 64)");
        return;
    }
    uint32_t lo = 0, hi = 0;
    if (!read_lo_hi(id, line, &lo, &hi)) return;
    const int slot = s_wtrace_range_count++;
    s_wtrace_ranges[slot] = {lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, lo, hi);
}

extern "C" void handle_wtrace_disarm(int id, const char* line) {
    int32_t slot = -1;
    if (!debug_key_int(line, "slot", &slot) || slot < 0 || slot >= s_wtrace_range_count) {
        debug_send_error(id, "invalid slot");
        return;
    }
    for (int i = slot; i + 1 < s_wtrace_range_count; ++i)
        s_wtrace_ranges[i] = s_wtrace_ranges[i + 1];
    --s_wtrace_range_count;
    send_ok(id);
}

extern "C" void handle_wtrace_disarm_all(int id, const char*) {
    s_wtrace_range_count = 0;
    send_ok(id);
}

extern "C" void handle_wtrace_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!read_lo_hi(id, line, &lo, &hi)) return;
    s_wtrace_ranges[0] = {lo, hi};
    s_wtrace_range_count = lo != hi ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo,
                          hi);
}

extern "C" void handle_wtrace_ranges(int id, const char*) {
    constexpr size_t kRangeText = 64; // {"slot":63,"lo":"0x1FFFFFFF","hi":"0x1FFFFFFF"} and a comma
    const size_t size = DEBUG_WTRACE_RANGES * kRangeText + 128;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    size_t at = size_t(std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[",
                                     id, s_wtrace_range_count));
    for (int i = 0; i < s_wtrace_range_count; ++i)
        at += size_t(std::snprintf(buf + at, size - at,
                                   "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                                   i ? "," : "", i, s_wtrace_ranges[i].lo, s_wtrace_ranges[i].hi));
    std::snprintf(buf + at, size - at, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

extern "C" void handle_wtrace_stats(int id, const char*) {
    ring_stats(id, DEBUG_RING_WTRACE, &s_wtrace_range_count);
}

extern "C" void handle_wtrace_reset(int id, const char*) {
    ring_reset(id, DEBUG_RING_WTRACE);
}

extern "C" void handle_wtrace_dump(int id, const char* line) {
    ring_dump(id, line,
              {DEBUG_RING_WTRACE, "trace not initialized", 256, 2048, 512,
               "\"total\":0,\"available\":0", "\"emitted\":0"});
}

extern "C" void handle_wtrace_boot_dump(int id, const char* line) {
    ring_dump(id, line,
              {DEBUG_RING_WTRACE_BOOT, "boot trace not initialized", 256, 1024, 512,
               "\"total\":0,\"stored\":0", "\"emitted\":0"});
}

extern "C" void handle_wtrace_boot_summary(int id, const char*) {
    if (!debug_trace_ring_exists(DEBUG_RING_WTRACE_BOOT)) {
        debug_send_error(id, "boot trace not initialized");
        return;
    }
    char* buf = static_cast<char*>(std::malloc(512));
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    std::snprintf(buf, 512,
                  "{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,"
                  "\"overflow\":false,\"entries\":[]}",
                  id);
    debug_server_send_line(buf);
    std::free(buf);
}

extern "C" void handle_wtrace_boot_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":%u,"
                          "\"newest_seq\":0,\"ranges\":%d,\"full\":false}",
                          id, debug_trace_ring_capacity(DEBUG_RING_WTRACE_BOOT),
                          s_wtrace_boot_range_count);
}

extern "C" void handle_wtrace_boot_reset(int id, const char*) {
    ring_reset(id, DEBUG_RING_WTRACE_BOOT);
}

extern "C" void handle_wtrace_all_dump(int id, const char* line) {
    ring_dump(id, line,
              {DEBUG_RING_WTRACE_ALL, "wtrace_all not initialized", 256, 2048, 200,
               "\"total\":0,\"available\":0", "\"emitted\":0"});
}

extern "C" void handle_wtrace_all_stats(int id, const char*) {
    ring_stats(id, DEBUG_RING_WTRACE_ALL, nullptr);
}

extern "C" void handle_wtrace_all_reset(int id, const char*) {
    ring_reset(id, DEBUG_RING_WTRACE_ALL);
}

extern "C" void handle_wtrace_trans_dump(int id, const char* line) {
    ring_dump(id, line,
              {DEBUG_RING_WTRACE_TRANS, "wtrace_trans not initialized", 256, 2048, 448,
               "\"total\":0,\"available\":0", "\"emitted\":0"});
}

extern "C" void handle_wtrace_trans_stats(int id, const char*) {
    ring_stats(id, DEBUG_RING_WTRACE_TRANS, &s_wtrace_trans_range_count);
}

extern "C" void handle_wtrace_trans_reset(int id, const char*) {
    ring_reset(id, DEBUG_RING_WTRACE_TRANS);
}

extern "C" void handle_call_focus_dump(int id, const char* line) {
    ring_dump(id, line,
              {DEBUG_RING_CALL_FOCUS, "call_focus not initialized", 128, 512, 1280,
               "\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0",
               "\"emitted\":0"});
}

extern "C" void handle_call_focus_stats(int id, const char*) {
    ring_stats(id, DEBUG_RING_CALL_FOCUS, nullptr);
}

extern "C" void handle_call_focus_reset(int id, const char*) {
    ring_reset(id, DEBUG_RING_CALL_FOCUS);
}

extern "C" void handle_cdrom_timing_dump(int id, const char* line) {
    const int32_t tail = debug_key_count(line, "tail", 1024, 4096);
    int32_t lba_lo = -1, lba_hi = -1;
    debug_key_int(line, "lba_lo", &lba_lo);
    debug_key_int(line, "lba_hi", &lba_hi);
    const uint64_t total = cdrom_timing_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                          static_cast<unsigned long long>(total));
    bool first = true;
    for (uint64_t seq = total > uint64_t(tail) ? total - uint64_t(tail) : 0; seq < total; ++seq) {
        CdromTimingRecord r;
        if (!cdrom_timing_record(seq, &r)) continue; // overwritten since
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,"
            "\"irq_arm\":%llu,\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,"
            "\"irq_armed\":%u,\"intc_seen\":%u}",
            first ? "" : ",", static_cast<unsigned long long>(r.seq), r.lba, r.frame,
            static_cast<unsigned long long>(r.due), static_cast<unsigned long long>(r.buffer),
            static_cast<unsigned long long>(r.irq_arm), static_cast<unsigned long long>(r.intc),
            r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u,
            (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        first = false;
    }
    debug_server_send_fmt("]}\n");
}
