// The I/O write and read traces and the read-trace range table. The I/O trace hooks have no work
// in this build, so the dumps answer zero totals and empty lists.
#include "debug/freeze_diag_commands.h"

#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/trace_rings.h"
#include "debug/trace_tables.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The cap is 262144 times 512, so a dump of that many entries loses only the 256 bytes added for
// the head.
constexpr uint64_t kMaxReplyBytes = 134217728; // 128 MiB

// Shared by both dump commands, which differ in the ring they name and in the error text for a
// ring that does not exist.
void io_dump(int id, const char* line, DebugTraceRingId ring, const char* not_initialized) {
    int32_t count = debug_key_count(line, "count", 65536, 262144);
    // The capacity is asked for before the existence test, so that call has to work for a ring
    // that was not set up.
    if (uint32_t(count) > debug_trace_ring_capacity(ring))
        count = int32_t(debug_trace_ring_capacity(ring));
    if (!debug_trace_ring_exists(ring)) {
        debug_send_error(id, not_initialized);
        return;
    }
    // Computed in 64 bits before the cap is applied. The count affects only this allocation, as
    // the entry list is empty; even a count of 0 leaves 256 bytes, enough for the reply.
    uint64_t size = uint64_t(count) * 512 + 256;
    if (size > kMaxReplyBytes) size = kMaxReplyBytes;
    char* buf = static_cast<char*>(std::malloc(size_t(size)));
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    std::snprintf(buf, size_t(size),
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":0,\"entries\":[],"
                  "\"emitted\":0}",
                  id, static_cast<unsigned long long>(debug_trace_ring_total(ring)));
    debug_server_send_line(buf);
    std::free(buf);
}

} // namespace

extern "C" void handle_mmio_dump(int id, const char* line) {
    io_dump(id, line, DEBUG_RING_MMIO, "mmio trace not initialized");
}

extern "C" void handle_mmio_clear(int id, const char*) {
    debug_trace_ring_clear(DEBUG_RING_MMIO);
    send_ok(id);
}

extern "C" void handle_rtrace_dump(int id, const char* line) {
    io_dump(id, line, DEBUG_RING_MMIO_READ, "rtrace not initialized");
}

extern "C" void handle_rtrace_clear(int id, const char*) {
    debug_trace_ring_clear(DEBUG_RING_MMIO_READ);
    send_ok(id);
}

extern "C" void handle_rtrace_arm(int id, const char* line) {
    // A full table is refused before the request is parsed, which keeps the slot index below
    // DEBUG_RTRACE_RANGES.
    if (s_mmio_rtrace_range_count >= DEBUG_RTRACE_RANGES) {
        debug_send_error(id, "max ranges reached");
        return;
    }
    uint32_t lo = 0, hi = 0;
    if (!debug_key_addr_range(id, line, &lo, &hi)) return;
    // The slot is claimed only after the range has parsed, so a rejected request uses none.
    const int slot = s_mmio_rtrace_range_count++;
    // Both bounds are stored without their top three bits, so 0xBF801000 and 0x1F801000 name the
    // same place. The reply shows these stored values.
    s_mmio_rtrace_ranges[slot] = {lo & 0x1FFFFFFF, hi & 0x1FFFFFFF};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, s_mmio_rtrace_ranges[slot].lo, s_mmio_rtrace_ranges[slot].hi);
}

// The reply goes out in several sends and is complete JSON only after the last, so nothing else
// may be sent in between.
extern "C" void handle_rtrace_ranges(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id,
                          s_mmio_rtrace_range_count);
    for (int i = 0; i < s_mmio_rtrace_range_count; ++i) {
        if (i) debug_server_send_fmt(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i,
                              s_mmio_rtrace_ranges[i].lo, s_mmio_rtrace_ranges[i].hi);
    }
    debug_server_send_fmt("]}");
}

// The two sequence numbers are fixed at 0, in line with the dumps' empty lists; total and capacity
// come from the ring.
extern "C" void handle_rtrace_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,"
        "\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}",
        id, static_cast<unsigned long long>(debug_trace_ring_total(DEBUG_RING_MMIO_READ)),
        debug_trace_ring_capacity(DEBUG_RING_MMIO_READ), s_mmio_rtrace_range_count);
}
