// The snapshot ring. It owns what it keeps: under AddressSanitizer any buffer freed twice, or
// freed while still kept, ends the test program.
#include "state/snap_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void* buffer_of(uint32_t tick) {
    auto* p = static_cast<uint32_t*>(std::malloc(4));
    *p = tick;
    return p;
}

uint32_t content(const rbe_snap_ring* ring, uint32_t tick) {
    uint64_t size = 0;
    const void* p = rbe_snap_ring_peek(ring, tick, &size);
    return p && size == 4 ? *static_cast<const uint32_t*>(p) : 0xFFFFFFFFu;
}

std::vector<uint32_t> ticks(const rbe_snap_ring* ring) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < ring->depth; i++)
        if (ring->slots[i].used) out.push_back(ring->slots[i].tick);
    return out;
}

} // namespace

TEST(SnapRing, DepthDefaultsAndCaps) {
    struct Case {
        uint32_t asked, depth;
    };
    for (const Case c : {Case{0, 80}, Case{1, 1}, Case{512, 512}, Case{1000, 512}}) {
        rbe_snap_ring* ring = rbe_snap_ring_create(c.asked);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(rbe_snap_ring_depth(ring), c.depth);
        EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
        EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
        EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0u);
        rbe_snap_ring_destroy(ring);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    rbe_snap_ring_destroy(nullptr);
}

// A sequence of operations on a ring of depth 3, with the ticks kept after each.
TEST(SnapRing, StoreEvictDropAndLookupFollowTheirRules) {
    rbe_snap_ring* ring = rbe_snap_ring_create(3);
    enum Op { store, drop, drop_after };
    struct Step {
        Op op;
        uint32_t tick;
        int result;
        std::vector<uint32_t> kept; // in slot order
    };
    const Step steps[] = {
        {store, 10, 1, {10}},
        {store, 20, 1, {10, 20}},
        {store, 30, 1, {10, 20, 30}},
        {store, 40, 1, {40, 20, 30}}, // full: the smallest tick goes
        {store, 20, 1, {40, 20, 30}}, // the same tick: its buffer replaced, nothing evicted
        {drop, 30, 1, {40, 20}},
        {drop, 30, 0, {40, 20}},
        {store, 5, 1, {40, 20, 5}},                // the free slot found from the cursor
        {drop_after, 15, 2, {5}},                  // 40 and 20
        {store, 0xFFFFFFF0u, 1, {0xFFFFFFF0u, 5}}, // unsigned order: the largest tick
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        int got = 0;
        if (s.op == store) got = rbe_snap_ring_store(ring, s.tick, buffer_of(s.tick), 4);
        if (s.op == drop) got = rbe_snap_ring_drop_tick(ring, s.tick);
        if (s.op == drop_after) got = int(rbe_snap_ring_drop_after(ring, s.tick));
        EXPECT_EQ(got, s.result);
        EXPECT_EQ(ticks(ring), s.kept);
        EXPECT_EQ(rbe_snap_ring_count(ring), s.kept.size());
        for (uint32_t t : s.kept)
            EXPECT_EQ(content(ring, t), t);
    }
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 5u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0xFFFFFFF0u);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 20));
    uint64_t size = 7;
    EXPECT_EQ(rbe_snap_ring_peek(ring, 20, &size), nullptr);
    EXPECT_EQ(size, 0u);
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    EXPECT_EQ(ring->cursor, 0u);
    rbe_snap_ring_destroy(ring);
}

// A refused store leaves the buffer with the caller; the ring never frees what it still keeps.
TEST(SnapRing, NeverFreesABufferItStillKeeps) {
    rbe_snap_ring* ring = rbe_snap_ring_create(2);
    void* mine = buffer_of(1);
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, mine, 4), 0);
    EXPECT_EQ(rbe_snap_ring_store(ring, 1, mine, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(ring, 1, nullptr, 4), 0);
    EXPECT_EQ(*static_cast<uint32_t*>(mine), 1u) << "still the caller's and alive";

    ASSERT_EQ(rbe_snap_ring_store(ring, 1, mine, 4), 1);
    // The same buffer stored again under its tick is kept, not freed and then kept.
    ASSERT_EQ(rbe_snap_ring_store(ring, 1, mine, 4), 1);
    EXPECT_EQ(content(ring, 1), 1u);
    // Under another tick it would be kept twice and freed twice: refused.
    EXPECT_EQ(rbe_snap_ring_store(ring, 2, mine, 4), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    rbe_snap_ring_destroy(ring);
}

// The keeping store hands back what it replaces or evicts, alive, instead of freeing it: the
// producer writes its next snapshot there.
TEST(SnapRing, AKeepingStoreHandsBackTheBufferItLetsGo) {
    rbe_snap_ring* ring = rbe_snap_ring_create(2);
    void* released = reinterpret_cast<void*>(1);
    uint64_t size = 99;
    ASSERT_EQ(rbe_snap_ring_store_keep(ring, 1, buffer_of(1), 4, &released, &size), 1);
    EXPECT_EQ(released, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(rbe_snap_ring_store_keep(ring, 2, buffer_of(2), 4, &released, &size), 1);
    EXPECT_EQ(released, nullptr) << "a free slot: nothing let go";
    // Full: the smallest tick is evicted and comes back with its size.
    ASSERT_EQ(rbe_snap_ring_store_keep(ring, 3, buffer_of(3), 4, &released, &size), 1);
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(*static_cast<uint32_t*>(released), 1u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(ticks(ring), (std::vector<uint32_t>{3, 2}));
    // The evicted buffer stored again under a new tick is the producer's to give.
    *static_cast<uint32_t*>(released) = 4;
    void* again = released;
    ASSERT_EQ(rbe_snap_ring_store_keep(ring, 4, again, 4, &released, &size), 1);
    EXPECT_EQ(*static_cast<uint32_t*>(released), 2u) << "tick 2 let go";
    std::free(released);
    // A tick stored again with another buffer hands back the one it held.
    ASSERT_EQ(rbe_snap_ring_store_keep(ring, 4, buffer_of(5), 4, &released, &size), 1);
    EXPECT_EQ(released, again);
    std::free(released);
    // A refused store hands back nothing and leaves the buffer with the caller.
    void* mine = buffer_of(6);
    EXPECT_EQ(rbe_snap_ring_store_keep(ring, 7, mine, 0, &released, &size), 0);
    EXPECT_EQ(released, nullptr);
    std::free(mine);
    EXPECT_EQ(content(ring, 4), 5u);
    EXPECT_EQ(content(ring, 3), 3u);
    rbe_snap_ring_destroy(ring);
}

TEST(SnapRing, SaveAndLoadGoThroughTheCallersFunctions) {
    struct Log {
        uint32_t saved = 0, loaded = 0, loaded_value = 0;
        bool fail_save = false;
    } log;
    rbe_snap_io io{};
    io.user = &log;
    io.save = [](void* user, uint32_t tick, void** data, uint64_t* size) {
        auto* l = static_cast<Log*>(user);
        if (l->fail_save) return 0;
        l->saved = tick;
        *data = buffer_of(tick * 2);
        *size = 4;
        return 1;
    };
    io.load = [](void* user, uint32_t tick, const void* data, uint64_t size) {
        auto* l = static_cast<Log*>(user);
        l->loaded = tick;
        l->loaded_value = size == 4 ? *static_cast<const uint32_t*>(data) : 0;
        return 7;
    };
    rbe_snap_ring* ring = rbe_snap_ring_create(4);
    EXPECT_EQ(rbe_snap_ring_save(ring, 3, &io), 1);
    EXPECT_EQ(log.saved, 3u);
    EXPECT_EQ(rbe_snap_ring_load(ring, 3, &io), 7);
    EXPECT_EQ(log.loaded_value, 6u);
    EXPECT_EQ(rbe_snap_ring_load(ring, 4, &io), 0);
    log.fail_save = true;
    EXPECT_EQ(rbe_snap_ring_save(ring, 4, &io), 0);
    rbe_snap_io no_functions{};
    EXPECT_EQ(rbe_snap_ring_save(ring, 5, &no_functions), 0);
    EXPECT_EQ(rbe_snap_ring_load(ring, 3, &no_functions), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    rbe_snap_ring_destroy(ring);
}
