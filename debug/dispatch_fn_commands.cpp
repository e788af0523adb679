// The dispatch ring, the card manager trace and the function rings have no recorder in this
// build, so their dumps answer zero totals and empty lists; the replies keep their full shape so
// a client reads them the same way either way.
#include "debug/dispatch_fn_commands.h"

#include "core/cpu/dispatcher.h"
#include "trace/dispatch_rings.h"
#include "debug/debug_command_helpers.h"
#include "debug/debug_server_reply.h"
#include "debug/fn_trace_filter.h"
#include "debug/json_request.h"
#include "debug/trace_rings.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The most dispatch records handle_dispatch_check looks back over.
constexpr uint32_t kDispatchRing = 65536;

// Pairs the malloc in reserve_reply with free, so each return path of a handler releases its
// buffer.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using ReplyBuffer = std::unique_ptr<char, FreeDeleter>;

// The reply buffer is taken before anything is answered, so a client asking for more than can
// be had gets "oom" and nothing else.
ReplyBuffer reserve_reply(size_t bytes) {
    return ReplyBuffer(static_cast<char*>(std::malloc(bytes)));
}

// Shared by the entry and exit dumps. It limits the count, checks that the ring exists, reserves
// the buffer and only then answers, so a request gets exactly one reply. Of the parsed range only
// seq_lo comes back to the client; seq_hi is answered as 0.
void fn_dump(int id, const char* line, DebugTraceRingId ring, size_t per_entry) {
    uint64_t seq_lo = 0, seq_hi = 0;
    uint32_t addr_lo = 0, addr_hi = 0;
    int count = 0;
    fn_dump_parse(line, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    // The cast turns a negative count into a huge one, so this test catches it too and the size
    // below cannot be computed from a negative number.
    if (uint32_t(count) > debug_trace_ring_capacity(ring))
        count = int(debug_trace_ring_capacity(ring)); // never more than the ring holds
    if (!debug_trace_ring_exists(ring)) {
        debug_send_error(id, "not initialized");
        return;
    }
    // The 256 extra bytes hold the fixed part of the reply, so even a count of 0 has room. 64
    // entries at 640 bytes reserve 41216.
    const size_t size = size_t(count) * per_entry + 256;
    ReplyBuffer buf = reserve_reply(size);
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    std::snprintf(buf.get(), size,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":0,\"seq_lo\":%llu,"
                  "\"seq_hi\":0,\"entries\":[],\"emitted\":0}",
                  id, static_cast<unsigned long long>(debug_trace_ring_total(ring)),
                  static_cast<unsigned long long>(seq_lo));
    debug_server_send_line(buf.get());
}

} // namespace

extern "C" void handle_dispatch_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,"
                          "\"miss_unique\":%d}",
                          id, static_cast<unsigned long long>(psx_dispatch_stats()->static_hits),
                          static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                          crash_trace_unknown_unique_count());
}

// Searches the held dispatch records for one address and answers whether it occurs. A request
// without addr searches for address 0.
extern "C" void handle_dispatch_check(int id, const char* line) {
    char text[32];
    uint32_t addr = 0;
    if (json_get_str(line, "addr", text, sizeof text)) {
        const unsigned long long v = std::strtoull(text, nullptr, 0);
        // Saturates instead of wrapping: 0x100044580 cut to 32 bits would become 0x00044580 and
        // could report a false match.
        addr = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
    }
    const uint64_t total = crash_trace_dispatch_seq_get();
    // With a total of 70000 the search covers 65536 records, from 4464 to 69999; with a total of 0
    // the loop does not run and found stays false.
    const uint64_t held = total < kDispatchRing ? total : kDispatchRing;
    bool found = false;
    // Goes from oldest to newest and stops at the first match. The comparison is exact, so
    // 0x80044580 and 0x00044580 count as different addresses.
    for (uint64_t s = total - held; s < total && !found; ++s)
        found = crash_trace_dispatch_ring_get(s) == addr;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}",
                          id, addr, found ? "true" : "false",
                          static_cast<unsigned long long>(total));
}

extern "C" void handle_dispatch_tail(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_fmt("]}");
}

extern "C" void handle_card_mgr_trace(int id, const char*) {
    ReplyBuffer buf = reserve_reply(256);
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    std::snprintf(buf.get(), 256, "{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}",
                  id);
    debug_server_send_line(buf.get());
}

// Nothing is stored for this trace, so success is the whole answer.
extern "C" void handle_card_mgr_clear(int id, const char*) {
    send_ok(id);
}

extern "C" void handle_fn_filter(int id, const char* line) {
    FnTraceFilter* f = fn_trace_filter();
    debug_key_addr(line, "lo", &f->lo, 32);
    debug_key_addr(line, "hi", &f->hi, 32);
    // Set whatever keys the request carried, so a request without bounds still switches the filter
    // on.
    f->active = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}", id, f->lo,
        f->hi);
}

extern "C" void handle_fn_disable(int id, const char*) {
    // Only the switch changes; lo and hi stay as they were and handle_fn_stats goes on reporting
    // them.
    fn_trace_filter()->active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

// Empties both function rings and leaves the filter alone.
extern "C" void handle_fn_clear(int id, const char*) {
    debug_trace_ring_clear(DEBUG_RING_FN_ENTRY);
    debug_trace_ring_clear(DEBUG_RING_FN_EXIT);
    send_ok(id);
}

// The entry total, the two capacities and the filter fields are read live; the remaining counters
// are constant zeros that keep the reply's shape.
extern "C" void handle_fn_stats(int id, const char*) {
    const FnTraceFilter* f = fn_trace_filter();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":0,\"stack_top\":0,"
        "\"unmatched_returns\":0,\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":%u,"
        "\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
        "\"direct_seen\":0,\"direct_no_cpu\":0,\"direct_filtered\":0}",
        id, static_cast<unsigned long long>(debug_trace_ring_total(DEBUG_RING_FN_ENTRY)),
        debug_trace_ring_capacity(DEBUG_RING_FN_ENTRY),
        debug_trace_ring_capacity(DEBUG_RING_FN_EXIT), f->lo, f->hi, f->active);
}

extern "C" void handle_fn_entry_dump(int id, const char* line) {
    // 640 and, for exits, 512 are the bytes reserved for each requested entry.
    fn_dump(id, line, DEBUG_RING_FN_ENTRY, 640);
}

extern "C" void handle_fn_exit_dump(int id, const char* line) {
    fn_dump(id, line, DEBUG_RING_FN_EXIT, 512);
}

// Follows the same order as fn_dump: limit the count, check the ring, reserve, answer. A missing
// ring is therefore reported before memory is asked for.
extern "C" void handle_fn_entry_tail(int id, const char* line) {
    int32_t count = debug_key_count(line, "count", 64, 256);
    if (uint32_t(count) > debug_trace_ring_capacity(DEBUG_RING_FN_ENTRY))
        count = int32_t(debug_trace_ring_capacity(DEBUG_RING_FN_ENTRY));
    if (!debug_trace_ring_exists(DEBUG_RING_FN_ENTRY)) {
        debug_send_error(id, "not initialized");
        return;
    }
    // A count of 64 reserves 64 * 512 + 256 = 33024 bytes.
    const size_t size = size_t(count) * 512 + 256;
    ReplyBuffer buf = reserve_reply(size);
    if (!buf) {
        debug_send_error(id, "oom");
        return;
    }
    std::snprintf(buf.get(), size,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[],\"emitted\":0}", id,
                  static_cast<unsigned long long>(debug_trace_ring_total(DEBUG_RING_FN_ENTRY)));
    debug_server_send_line(buf.get());
}
