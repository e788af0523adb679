/*
 * Reserves, sizes, clears and releases a fixed set of trace rings, each a zeroed block sized by
 * its row in a constant table. The start settles the shift first and derives each capacity from
 * it. Later byte counts come from that stored capacity, so a block is cleared and released with
 * the size it was reserved with.
 */
#include "debug/trace_rings.h"

#include "config/env_switch.h"
#include "platform/lazy_array.h"

namespace {

struct RingSpec {
    uint32_t entries;
    uint32_t entry_bytes; // what one entry would take; the entries' layout is the recorder's
};

// Sizes as the commands report them: 26, 26, 128, 72 and 208 MiB, 20 MiB for each I/O trace,
// 40 MiB for the GP1 trace.
constexpr RingSpec kSpecs[DEBUG_RING_COUNT] = {
    {262144, 104}, {262144, 104}, {4194304, 32}, {1048576, 72}, {1048576, 208},
    {262144, 80},  {262144, 80},  {262144, 48},  {262144, 48}, {524288, 80},
};

// A null block means the ring is absent, even if a capacity was set before a failed reservation.
struct Ring {
    void* block = nullptr;
    uint32_t capacity = 0;
    uint64_t total = 0;
};

Ring s_rings[DEBUG_RING_COUNT];
int s_shift = -1; // -1: read PSX_DEBUG_RING_SHIFT at the next start

uint64_t ring_bytes(int i) {
    return uint64_t(s_rings[i].capacity) * kSpecs[i].entry_bytes;
}

} // namespace

extern "C" void debug_trace_rings_set_shift(int shift) {
    s_shift = shift < -1 ? -1 : shift > 16 ? 16 : shift;
}

extern "C" void debug_trace_rings_start(void) {
    if (s_shift < 0) debug_trace_rings_set_shift(int(psx_env_int("PSX_DEBUG_RING_SHIFT", 0)));
    // A negative number in the environment was clamped to -1, which must not reach the shift
    // below.
    if (s_shift < 0) s_shift = 0;
    for (int i = 0; i < DEBUG_RING_COUNT; ++i) {
        Ring& r = s_rings[i];
        // A ring already made keeps its capacity, whatever the shift is now; one that failed
        // earlier is tried again.
        if (r.block) continue;
        // With shift 16, 262,144 entries become 4 and 4,194,304 become 64.
        r.capacity = kSpecs[i].entries >> s_shift;
        if (r.capacity == 0) r.capacity = 1;
        r.block = platform::zero_block_try_reserve(ring_bytes(i));
        r.total = 0;
    }
}

extern "C" void debug_trace_rings_release(void) {
    for (int i = 0; i < DEBUG_RING_COUNT; ++i) {
        // The size must be taken before the next line zeroes the capacity.
        platform::zero_block_release(s_rings[i].block, ring_bytes(i));
        s_rings[i] = Ring{};
    }
    s_shift = -1;
}

extern "C" int debug_trace_ring_exists(DebugTraceRingId ring) {
    return ring < DEBUG_RING_COUNT && s_rings[ring].block ? 1 : 0;
}

extern "C" uint32_t debug_trace_ring_capacity(DebugTraceRingId ring) {
    if (ring >= DEBUG_RING_COUNT) return 0;
    return s_rings[ring].block ? s_rings[ring].capacity : kSpecs[ring].entries;
}

extern "C" uint64_t debug_trace_ring_total(DebugTraceRingId ring) {
    return ring < DEBUG_RING_COUNT ? s_rings[ring].total : 0;
}

extern "C" void debug_trace_ring_clear(DebugTraceRingId ring) {
    if (ring >= DEBUG_RING_COUNT || !s_rings[ring].block) return;
    platform::zero_block_clear(s_rings[ring].block, ring_bytes(ring));
    s_rings[ring].total = 0;
}
