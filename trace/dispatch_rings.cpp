// The rings of dispatch activity the last-run report ends with.
#include "trace/dispatch_rings.h"

#include <cstring>

namespace {

// Record n sits at n % capacity, so a new record replaces the oldest once the ring is full.
CrashTraceUnknownRecord s_unknown[CRASH_TRACE_UNKNOWN_CAPACITY];
uint64_t s_unknown_seq = 0;

// Distinct targets with their counts: probed from phys / 4 in pairs of slots; phys 0 marks an
// empty slot, and a full table stops counting new targets.
CrashTraceUniqueSlot s_unique[CRASH_TRACE_UNIQUE_SLOTS];
int s_unique_count = 0;

// For phys 0x100 the search tries slots 64 and 65, then 66 and 67, each taken modulo the table
// size.
void count_target(uint32_t phys) {
    uint32_t h = phys / 4;
    for (int step = 0; step < CRASH_TRACE_UNIQUE_SLOTS / 2; ++step, h += 2) {
        for (uint32_t k = 0; k < 2; ++k) {
            CrashTraceUniqueSlot& slot = s_unique[(h + k) % CRASH_TRACE_UNIQUE_SLOTS];
            if (slot.phys == phys) {
                ++slot.count;
                return;
            }
            // Targets are never removed singly, so an empty slot proves this one is not further
            // along.
            if (slot.phys == 0) {
                slot.phys = phys;
                slot.count = 1;
                ++s_unique_count;
                return;
            }
        }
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
                                            uint32_t a1, uint32_t frame) {
    CrashTraceUnknownRecord& r = s_unknown[s_unknown_seq % CRASH_TRACE_UNKNOWN_CAPACITY];
    r.seq = s_unknown_seq;
    r.addr = target;
    // Dropping the top three bits makes 0x80010000 and 0xA0010000 the same target, 0x00010000.
    r.phys = target & 0x1FFFFFFF;
    r.ra = ra;
    r.a0 = a0;
    r.a1 = a1;
    r.frame = frame;
    // Advanced after the write, so the value is both the number of records made and the next
    // record's seq.
    ++s_unknown_seq;
    count_target(r.phys);
}

extern "C" uint64_t crash_trace_unknown_seq_get(void) {
    return s_unknown_seq;
}

extern "C" void crash_trace_unknown_get(CrashTraceUnknownRecord* out, uint64_t index) {
    // The index is a sequence number. One that has left the ring yields the newer record in its
    // slot, which the copied seq reveals.
    if (out) *out = s_unknown[index % CRASH_TRACE_UNKNOWN_CAPACITY];
}

extern "C" int crash_trace_unknown_unique_count(void) {
    return s_unique_count;
}

extern "C" void crash_trace_rings_reset(void) {
    // Zeroing also empties the target table, since phys 0 marks a free slot.
    std::memset(s_unknown, 0, sizeof s_unknown);
    s_unknown_seq = 0;
    std::memset(s_unique, 0, sizeof s_unique);
    s_unique_count = 0;
}

extern "C" CrashTraceUniqueSlot* crash_trace_unknown_unique_table(void) {
    // The live table in probe order, with free slots between the targets; walk all slots rather
    // than the first s_unique_count.
    return s_unique;
}

extern "C" void crash_trace_unknown_unique_rebuild(void) {
    // Counts start again from the records still in the ring, so hits whose records were
    // overwritten are lost.
    std::memset(s_unique, 0, sizeof s_unique);
    s_unique_count = 0;
    const uint64_t held = s_unknown_seq < CRASH_TRACE_UNKNOWN_CAPACITY
                              ? s_unknown_seq
                              : uint64_t(CRASH_TRACE_UNKNOWN_CAPACITY);
    // Goes from the oldest held record to the newest: with 5 records in a larger ring, held is 5
    // and n runs from 0 to 4.
    for (uint64_t n = s_unknown_seq - held; n < s_unknown_seq; ++n)
        count_target(s_unknown[n % CRASH_TRACE_UNKNOWN_CAPACITY].phys);
}
