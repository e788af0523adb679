// Large zero-filled arrays made on first use: nothing exists before, all zeros after, clear()
// makes the zeros again, and threads racing to the first use all get one block.
#include "platform/lazy_array.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

struct Record {
    uint64_t seq;
    uint32_t value[5];
};

constexpr size_t kRecords = 1 << 20; // 24 MiB: larger than any block the allocator keeps on hand

TEST(LazyArray, MadeOnFirstUseZeroedAndClearedBackToZeros) {
    static platform::LazyArray<Record, kRecords> ring;
    ring.clear();
    EXPECT_FALSE(ring.reserved()); // clearing an array never used makes nothing
    EXPECT_EQ(ring.bytes(), sizeof(Record) * kRecords);

    for (size_t i : {size_t(0), kRecords / 2, kRecords - 1})
        EXPECT_EQ(ring[i].seq, 0u) << i;
    ASSERT_TRUE(ring.reserved());
    for (size_t i = 0; i < kRecords; i += 4099)
        ring[i] = {i + 1, {1, 2, 3, 4, 5}};
    ring[kRecords - 1].value[4] = 9;
    EXPECT_EQ(ring[4099 * 7].seq, 4099u * 7 + 1);
    EXPECT_EQ(ring.end() - ring.begin(), std::ptrdiff_t(kRecords));

    ring.clear();
    EXPECT_TRUE(ring.reserved());
    EXPECT_TRUE(std::all_of(ring.begin(), ring.end(), [](const Record& r) {
        return r.seq == 0 && std::all_of(std::begin(r.value), std::end(r.value),
                                         [](uint32_t v) { return v == 0; });
    }));
}

TEST(LazyArray, ThreadsRacingToFirstUseShareOneBlock) {
    for (int round = 0; round < 20; ++round) {
        auto* ring = new platform::LazyArray<uint64_t, kRecords>();
        std::vector<uint64_t*> seen(8);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] {
                seen[t] = ring->data();
                seen[t][t] = t + 1;
            });
        for (std::thread& thread : threads)
            thread.join();
        for (uint64_t* block : seen)
            EXPECT_EQ(block, seen[0]);
        for (size_t t = 0; t < seen.size(); ++t)
            EXPECT_EQ((*ring)[t], t + 1);
        platform::zero_block_release(ring->data(), ring->bytes());
        delete ring;
    }
}

// A static array as the machine's memories are: zeroed from any offset over any length, with
// the bytes on either side kept, whether the pages go back to the system or are written.
uint8_t s_static_block[64 * 4096 + 100];

TEST(ZeroPages, ZeroesExactlyTheRangeOfAStaticArrayOrAHeapBlock) {
    std::vector<uint8_t> heap(sizeof s_static_block);
    struct Case {
        size_t offset, bytes;
    };
    const Case cases[] = {{0, sizeof s_static_block},
                          {3, 40 * 4096 + 7},
                          {4096, 8 * 4096},
                          {100, 3 * 4096},
                          {17, 1},
                          {5000, 0}};
    for (uint8_t* block : {s_static_block, heap.data()}) {
        for (const Case& c : cases) {
            std::memset(block, 0xA5, sizeof s_static_block);
            platform::zero_pages(block + c.offset, c.bytes);
            size_t wrong = 0;
            for (size_t i = 0; i < sizeof s_static_block; ++i) {
                const bool inside = i >= c.offset && i < c.offset + c.bytes;
                wrong += block[i] != (inside ? 0 : 0xA5);
            }
            EXPECT_EQ(wrong, 0u) << "offset " << c.offset << ", " << c.bytes << " bytes";
        }
    }
}

} // namespace
