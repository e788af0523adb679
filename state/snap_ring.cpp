// The snapshot ring: a flat array searched linearly; storing into a full ring replaces one buffer
// and moves no other slot.
#include "state/snap_ring.h"

#include <cstdlib>

namespace {

constexpr uint32_t kDefaultDepth = 80;
constexpr uint32_t kMaxDepth = 512;

int find(const rbe_snap_ring* ring, uint32_t tick) {
    if (!ring) return -1;
    for (uint32_t i = 0; i < ring->depth; i++)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return int(i);
    return -1;
}

void release(rbe_snap_slot& slot) {
    std::free(slot.data);
    slot = rbe_snap_slot{};
}

} // namespace

extern "C" {

rbe_snap_ring* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kDefaultDepth;
    if (depth > kMaxDepth) depth = kMaxDepth;
    auto* ring = static_cast<rbe_snap_ring*>(std::calloc(1, sizeof(rbe_snap_ring)));
    if (!ring) return nullptr;
    ring->slots = static_cast<rbe_snap_slot*>(std::calloc(depth, sizeof(rbe_snap_slot)));
    if (!ring->slots) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_destroy(rbe_snap_ring* ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

void rbe_snap_ring_clear(rbe_snap_ring* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; i++)
        release(ring->slots[i]);
    ring->count = 0;
    ring->cursor = 0;
}

uint32_t rbe_snap_ring_depth(const rbe_snap_ring* ring) {
    return ring ? ring->depth : 0;
}

uint32_t rbe_snap_ring_count(const rbe_snap_ring* ring) {
    return ring ? ring->count : 0;
}

int rbe_snap_ring_has(const rbe_snap_ring* ring, uint32_t tick) {
    return find(ring, tick) >= 0;
}

int rbe_snap_ring_store(rbe_snap_ring* ring, uint32_t tick, void* data, uint64_t size) {
    void* released = nullptr;
    uint64_t released_size = 0;
    const int stored = rbe_snap_ring_store_keep(ring, tick, data, size, &released, &released_size);
    std::free(released);
    return stored;
}

int rbe_snap_ring_store_keep(rbe_snap_ring* ring, uint32_t tick, void* data, uint64_t size,
                             void** released, uint64_t* released_size) {
    *released = nullptr;
    *released_size = 0;
    if (!ring || !data || size == 0) return 0;
    const int same = find(ring, tick);
    // A buffer kept under another tick would end up freed twice: refused, still the caller's.
    for (uint32_t i = 0; i < ring->depth; i++)
        if (ring->slots[i].used && ring->slots[i].data == data && int(i) != same) return 0;
    if (same >= 0) {
        rbe_snap_slot& slot = ring->slots[same];
        // The same buffer stored again must not be freed under the caller.
        if (slot.data != data) {
            *released = slot.data;
            *released_size = slot.size;
        }
        slot.data = data;
        slot.size = size;
        return 1;
    }
    uint32_t index = 0;
    if (ring->count < ring->depth) {
        index = ring->cursor;
        while (ring->slots[index].used)
            index = (index + 1) % ring->depth;
        ring->count++;
    } else {
        for (uint32_t i = 0; i < ring->depth; i++)
            if (ring->slots[i].tick <= ring->slots[index].tick) index = i;
        *released = ring->slots[index].data;
        *released_size = ring->slots[index].size;
    }
    ring->slots[index] = rbe_snap_slot{1, tick, data, size};
    ring->cursor = (index + 1) % ring->depth;
    return 1;
}

const void* rbe_snap_ring_peek(const rbe_snap_ring* ring, uint32_t tick, uint64_t* out_size) {
    const int i = find(ring, tick);
    if (out_size) *out_size = i >= 0 ? ring->slots[i].size : 0;
    return i >= 0 ? ring->slots[i].data : nullptr;
}

int rbe_snap_ring_save(rbe_snap_ring* ring, uint32_t tick, const rbe_snap_io* io) {
    if (!ring || !io || !io->save) return 0;
    void* data = nullptr;
    uint64_t size = 0;
    if (!io->save(io->user, tick, &data, &size) || !data || size == 0) {
        std::free(data);
        return 0;
    }
    if (!rbe_snap_ring_store(ring, tick, data, size)) {
        std::free(data);
        return 0;
    }
    return 1;
}

int rbe_snap_ring_load(rbe_snap_ring* ring, uint32_t tick, const rbe_snap_io* io) {
    if (!io || !io->load) return 0;
    const int i = find(ring, tick);
    if (i < 0 || !ring->slots[i].data) return 0;
    return io->load(io->user, tick, ring->slots[i].data, ring->slots[i].size);
}

int rbe_snap_ring_drop_tick(rbe_snap_ring* ring, uint32_t tick) {
    const int i = find(ring, tick);
    if (i < 0) return 0;
    release(ring->slots[i]);
    ring->count--;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(rbe_snap_ring* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; i++) {
        if (ring->slots[i].used && ring->slots[i].tick > tick) {
            release(ring->slots[i]);
            ring->count--;
            dropped++;
        }
    }
    return dropped;
}

uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring* ring) {
    uint32_t best = 0;
    bool any = false;
    for (uint32_t i = 0; ring && i < ring->depth; i++) {
        if (!ring->slots[i].used) continue;
        if (!any || ring->slots[i].tick < best) best = ring->slots[i].tick;
        any = true;
    }
    return best;
}

uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring* ring) {
    uint32_t best = 0;
    for (uint32_t i = 0; ring && i < ring->depth; i++)
        if (ring->slots[i].used && ring->slots[i].tick > best) best = ring->slots[i].tick;
    return best;
}

} // extern "C"
