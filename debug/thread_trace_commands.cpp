// Debug commands of the restore, thread, saved-register and probe families. Only
// "thread_ctx_ring" has a ring behind it (the scheduler's context saves and restores); the
// others keep their reply shapes for clients and always answer empty.
#include "debug/device_commands.h"

#include "core/cpu/scheduler.h"
#include "debug/debug_server_reply.h"
#include "debug/reply_builder.h"
#include "debug/request_keys.h"

#include <new>

namespace {

using ull = unsigned long long;

// The text goes into the JSON without escaping, so pass only messages free of quotes and
// backslashes, like the literals used here.
void send_error(int id, const char* error) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}

} // namespace

// Answers the newest context saves and restores, oldest of them first. With total 100 and count
// 64, shown is 64 and the loop runs from entry 36 to entry 99.
extern "C" void handle_thread_ctx_ring(int id, const char* line) {
    const int32_t count = request_key_clamped(line, "count", 64, 0, PSX_SCHED_RING_SIZE);
    // Read once, so that available, shown and the loop bounds all come from the same value.
    const uint64_t total = psx_scheduler_trace()->thread_ctx_ring_seq;
    const uint64_t available = total < PSX_SCHED_RING_SIZE ? total : uint64_t(PSX_SCHED_RING_SIZE);
    // Never more than total, so total - shown below cannot wrap under zero while the ring is still
    // filling.
    const uint64_t shown = total < uint64_t(count) ? total : uint64_t(count);
    try {
        // An entry prints to at most 170 characters, so 240 for each leaves room, and the 256
        // cover the head and the closing.
        ReplyBuilder r(size_t(shown) * 240 + 256);
        r.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
              ull(total), ull(available));
        for (uint64_t n = total - shown; n < total; ++n) {
            // n is the running number of an entry; its slot is the remainder by the ring size, so
            // a newer entry takes the slot of the one a full ring earlier.
            const PsxThreadCtxEntry& e =
                psx_scheduler_trace()->thread_ctx_ring[n % PSX_SCHED_RING_SIZE];
            r.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\","
                  "\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\","
                  "\"epc\":\"0x%08X\"}",
                  n == total - shown ? "" : ",", e.seq, e.frame, e.op == 0 ? "save" : "restore",
                  e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
        }
        r.raw("]}\n");
        debug_server_send_line(r.text().c_str());
    } catch (const std::bad_alloc&) {
        // The reply is sent only once it is whole, so when building it runs out of memory this
        // error is the only answer.
        send_error(id, "oom");
    }
}

extern "C" void handle_restore_trace(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id, 0ull, 0ull);
}

// Needs byte_seq even though the list stays empty: an absent key reads as -1 and takes the same
// error path as a negative number. The value is echoed through %d, so anything above INT32_MAX
// comes back as 2147483647.
extern "C" void handle_restore_trace_window(int id, const char* line) {
    const long byte_seq = request_key_long(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,"
                          "\"byte_seq\":%d,\"entries\":[],\"emitted\":%d}",
                          id, 0ull, 0ull, int32_t(byte_seq > INT32_MAX ? INT32_MAX : byte_seq), 0);
}

extern "C" void handle_thread_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,"
                          "\"entries\":[],\"emitted\":%d,\"oldest_seq\":%llu}",
                          id, 0ull, 0ull, 0, 0ull);
}

// The count is parsed and dropped; the reply is the same for any value.
extern "C" void handle_sreg_trace_dump(int id, const char* line) {
    (void)request_key_clamped(line, "count", 256, 1, 4096);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,"
                          "\"oldest_seq\":%llu,\"entries\":[],\"emitted\":%d}",
                          id, 0ull, 0ull, 0ull, 0);
}

extern "C" void handle_sreg_trace_find(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

// The capacity is a constant in the reply, not the size of a ring that exists here.
extern "C" void handle_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,"
                          "\"capacity\":%u}",
                          id, 0ull, 0ull, 262144u);
}

// One JSON text in two sends: the first leaves the entries array open and the second closes it, so
// nothing else may be sent between them.
extern "C" void handle_probe_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[",
                          id, 0ull, 0ull);
    debug_server_send_fmt("]}\n");
}

// Nothing is recorded for these four, so there is nothing to clear.
extern "C" void handle_restore_trace_clear(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_thread_trace_clear(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_sreg_trace_clear(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_probe_clear(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
