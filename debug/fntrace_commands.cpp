// The function-entry trace commands: the arm list and the records the dispatcher's hook wrote.
#include "debug/machine_commands.h"

#include "core/fntrace.h"
#include "debug/command_keys.h"
#include "debug/debug_server_reply.h"
#include "debug/reply_text.h"

namespace {

// The stop mark lies 256 bytes below the 4 MiB area. An entry takes at most 196 characters and the
// closing text at most 24, so an entry begun right at the mark still fits.
constexpr size_t kDumpArea = 4u << 20;
constexpr size_t kDumpStop = 0x3FFF00;

} // namespace

extern "C" void handle_fntrace_arm(int id, const char* line) {
    uint32_t target = 0;
    if (!debug_key_hex_required(id, line, "target", &target)) return;
    // Target 0 empties the arm list instead of arming address 0.
    if (!target) {
        fntrace_arm_clear();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
        return;
    }
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

extern "C" void handle_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_fntrace_armed(int id, const char*) {
    ReplyText text(2048);
    if (!text.ok()) return debug_send_error(id, "oom");
    const uint32_t count = fntrace_arm_count();
    text.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, count);
    for (uint32_t i = 0; i < count; ++i)
        text.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    text.add("]}");
    debug_server_send_line(text.c_str());
}

extern "C" void handle_fntrace_clear(int id, const char*) {
    fntrace_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_fntrace_dump(int id, const char* line) {
    // The target range includes target_lo and excludes target_hi, so the default covers every
    // address except 0xFFFFFFFF itself.
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    if (!debug_key_hex_optional(id, line, "target_lo", &target_lo) ||
        !debug_key_hex_optional(id, line, "target_hi", &target_hi))
        return;
    uint64_t seq_lo = 0, seq_hi = 0;
    // The single | is deliberate: || would skip reading seq_hi whenever seq_lo is present. Either
    // key alone selects the window by sequence number.
    const bool by_seq =
        debug_key_u64(line, "seq_lo", &seq_lo) | debug_key_u64(line, "seq_hi", &seq_hi);
    const long limit = debug_key_long(line, "count", 256, 1, PSX_FNTRACE_RING_SIZE);

    const uint64_t total = fntrace_state()->seq;
    const uint64_t capacity = fntrace_ring_capacity();
    const uint64_t available = total < capacity ? total : capacity;
    uint64_t lo = 0, hi = 0;
    // Fits the window to what the ring still holds. With total 1000 and capacity 256 the oldest is
    // 744: seq_lo 100 becomes 744, and seq_hi 0 or 2000 becomes 1000. A seq_hi of 500 pulls lo
    // down to 500, an empty window. Without either key both stay 0 in the reply.
    if (by_seq) {
        hi = seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
        lo = seq_lo > total - available ? seq_lo : total - available;
        if (lo > hi) lo = hi;
    }
    ReplyText text(kDumpArea);
    if (!text.ok()) return debug_send_error(id, "oom");
    text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,"
             "\"seq_hi\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,"
             "\"entries\":[",
             id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
             static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi), target_lo,
             target_hi, fntrace_arm_count());
    long written = 0;
    // Returns whether the walk should go on. An entry outside the target range returns true
    // without counting, so the limit applies to written entries, not visited ones.
    const auto visit = [&](uint64_t seq) {
        const PsxFntraceEntry& e = fntrace_state()->ring[seq % capacity];
        if (e.target < target_lo || e.target >= target_hi) return true;
        if (text.size() > kDumpStop) return false;
        text.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\","
                 "\"sp\":\"0x%08X\",\"frame\":%u}",
                 written ? "," : "", static_cast<unsigned long long>(seq), e.target, e.ra, e.a0,
                 e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
        return ++written < limit;
    };
    // The ring exists once anything was recorded.
    if (fntrace_state()->ring && total) {
        // A sequence window is walked upwards, so the limit keeps its oldest matches. Otherwise
        // the walk runs from the newest record back, and the limit keeps the newest; n stays below
        // available, which is at most total, so the subtraction cannot wrap.
        if (by_seq) {
            for (uint64_t seq = lo; seq < hi && visit(seq); ++seq) {
            }
        } else {
            for (uint64_t n = 0; n < available && visit(total - 1 - n); ++n) {
            }
        }
    }
    text.add("],\"emitted\":%d}\n", int(written));
    debug_server_send_line(text.c_str());
}
