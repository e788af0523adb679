// The rings of dispatch activity the last-run report ends with.
#include "debug/crash_trace.h"

#include "core/session_values.h"

#include <cstring>

namespace {

// Record n sits in slot n % CRASH_TRACE_UNKNOWN_CAPACITY, so the newest records overwrite the
// oldest once the ring is full.
CrashTraceUnknownRecord s_unknown[CRASH_TRACE_UNKNOWN_CAPACITY];
uint64_t s_unknown_seq = 0;

// Distinct targets by open addressing; a full table stops counting new ones.
constexpr uint32_t kUniqueSlots = 4096;
uint32_t s_unique_keys[kUniqueSlots];
bool s_unique_used[kUniqueSlots];
int s_unique_count = 0;

// Linear probing from a multiplicative hash: the mask wraps slot 4095 back to 0, which needs a
// power-of-two slot count. A free slot ends the search as a new target, a matching key ends it as
// a known one, and a full table costs 4096 probes and changes nothing.
void count_target(uint32_t target) {
    uint32_t h = (target * 2654435761u) & (kUniqueSlots - 1);
    for (uint32_t probe = 0; probe < kUniqueSlots; ++probe, h = (h + 1) & (kUniqueSlots - 1)) {
        if (!s_unique_used[h]) {
            s_unique_used[h] = true;
            s_unique_keys[h] = target;
            ++s_unique_count;
            return;
        }
        if (s_unique_keys[h] == target) return;
    }
}

} // namespace

extern "C" uint64_t crash_trace_dispatch_seq_get(void) {
    return 0;
}

extern "C" uint32_t crash_trace_dispatch_ring_get(uint64_t) {
    return 0;
}

extern "C" void psx_unknown_dispatch_record(uint32_t target, uint32_t, uint32_t ra, uint32_t a0,
                                            uint32_t a1) {
    CrashTraceUnknownRecord& r = s_unknown[s_unknown_seq % CRASH_TRACE_UNKNOWN_CAPACITY];
    r.seq = s_unknown_seq;
    r.addr = target;
    // Dropping the top three bits folds mirrored addresses: 0x80010000 and 0xA0010000 both become
    // 0x00010000 and count as one target.
    r.phys = target & 0x1FFFFFFF;
    r.ra = ra;
    r.a0 = a0;
    r.a1 = a1;
    r.frame = static_cast<uint32_t>(s_frame_count);
    ++s_unknown_seq;
    count_target(r.phys);
}

extern "C" uint64_t crash_trace_unknown_seq_get(void) {
    return s_unknown_seq;
}

extern "C" void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index) {
    // The index wraps, so an old index yields whichever newer record took its slot; the record's
    // seq tells which one it is.
    if (out) *out = s_unknown[index % CRASH_TRACE_UNKNOWN_CAPACITY];
}

extern "C" int crash_trace_unknown_unique_count(void) {
    return s_unique_count;
}

extern "C" void crash_trace_rings_reset(void) {
    std::memset(s_unknown, 0, sizeof s_unknown);
    s_unknown_seq = 0;
    // Clearing the flags is enough, since a key is read only where its flag is set.
    std::memset(s_unique_used, 0, sizeof s_unique_used);
    s_unique_count = 0;
}
