// Hunks decoded ahead on worker threads: the same bytes and errors as chd_read, whatever the
// order of reads and the number of workers, and the hunks after an in-order run already decoded.
#include "chd_fixtures.h"

#include "media/chd/chd.h"
#include "media/chd/chd_read_ahead.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct ReadAheadChdCloser {
    void operator()(ChdFile* f) const { chd_close(f); }
};
using ReadAheadChdPtr = std::unique_ptr<ChdFile, ReadAheadChdCloser>;

ReadAheadChdPtr open_read_ahead_chd(const fs::path& path) {
    ChdFile* f = nullptr;
    EXPECT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &f), CHDERR_NONE) << path;
    return ReadAheadChdPtr(f);
}

// What chd_read gives for one hunk, from a file of its own.
struct Reference {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<ChdError> errors;
};

Reference reference(const fs::path& path) {
    ReadAheadChdPtr chd = open_read_ahead_chd(path);
    Reference r;
    const ChdHeader* h = chd_get_header(chd.get());
    for (uint32_t i = 0; i < h->hunk_count; ++i) {
        r.bytes.emplace_back(h->hunk_bytes);
        r.errors.push_back(chd_read(chd.get(), i, r.bytes.back().data()));
    }
    return r;
}

// Reads `order` through a read-ahead of `workers` threads and checks every answer against
// chd_read's.
void expect_same_as_plain_reads(const fs::path& path, const std::vector<uint32_t>& order,
                                unsigned workers, const std::string& what) {
    const Reference ref = reference(path);
    ReadAheadChdPtr chd = open_read_ahead_chd(path);
    ChdReadAhead ahead(chd.get(), workers);
    const uint32_t hunk_bytes = chd_get_header(chd.get())->hunk_bytes;
    for (size_t n = 0; n < order.size(); ++n) {
        const uint32_t i = order[n];
        ChdError err = CHDERR_INVALID_DATA;
        const uint8_t* got = ahead.hunk(i, err);
        ASSERT_EQ(err, ref.errors[i]) << what << ", read " << n << ", hunk " << i;
        if (err != CHDERR_NONE) {
            EXPECT_EQ(got, nullptr) << what << ", hunk " << i;
            continue;
        }
        ASSERT_NE(got, nullptr) << what << ", hunk " << i;
        ASSERT_EQ(std::memcmp(got, ref.bytes[i].data(), hunk_bytes), 0)
            << what << ", read " << n << ", hunk " << i;
    }
}

struct Order {
    const char* name;
    std::vector<uint32_t> (*make)(uint32_t hunks);
};

const Order kOrders[] = {
    {"in order",
     [](uint32_t n) {
         std::vector<uint32_t> v(n);
         for (uint32_t i = 0; i < n; ++i)
             v[i] = i;
         return v;
     }},
    {"in order twice, each hunk asked twice",
     [](uint32_t n) {
         std::vector<uint32_t> v;
         for (int pass = 0; pass < 2; ++pass)
             for (uint32_t i = 0; i < n; ++i)
                 v.insert(v.end(), {i, i});
         return v;
     }},
    {"backwards",
     [](uint32_t n) {
         std::vector<uint32_t> v(n);
         for (uint32_t i = 0; i < n; ++i)
             v[i] = n - 1 - i;
         return v;
     }},
    // Short runs that start behind, inside and past what the previous run queued.
    {"runs that jump",
     [](uint32_t n) {
         std::vector<uint32_t> v;
         uint32_t seed = 12345;
         for (int run = 0; run < 40; ++run) {
             seed = seed * 1103515245u + 12345u;
             const uint32_t start = (seed >> 8) % n;
             const uint32_t length = 1 + (seed >> 20) % 9;
             for (uint32_t i = start; i < n && i < start + length; ++i)
                 v.push_back(i);
         }
         return v;
     }},
};

class ChdReadAheadTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ChdReadAheadTest, EveryOrderAndWorkerCountGivesChdReadsBytes) {
    const fs::path path = disc_fixture_dir() / (std::string(GetParam()) + ".chd");
    uint32_t hunks = 0;
    {
        ReadAheadChdPtr chd = open_read_ahead_chd(path);
        ASSERT_TRUE(chd);
        hunks = chd_get_header(chd.get())->hunk_count;
    }
    ASSERT_GT(hunks, 16u); // enough for the window to wrap around the cache several times
    for (const Order& o : kOrders)
        for (unsigned workers : {0u, 1u, 3u})
            expect_same_as_plain_reads(path, o.make(hunks), workers,
                                       std::string(o.name) + ", " + std::to_string(workers) +
                                           " workers");
}

INSTANTIATE_TEST_SUITE_P(Discs, ChdReadAheadTest,
                         ::testing::Values("psx/default", "psx/none", "psx/cdzl", "psx/cdfl",
                                           "mode1/cdlz"),
                         [](const auto& info) { return fixture_test_name(info.param); });

// Two hunks in order queue the next ones; a reader that jumps queues nothing, and without
// workers nothing is decoded ahead. What is queued depends on the reads alone, so waiting for
// the workers makes the cache's contents exact.
TEST(ChdReadAhead, AnInOrderRunHasTheNextHunksDecodedBeforeTheyAreAsked) {
    ReadAheadChdPtr chd = open_read_ahead_chd(disc_fixture_dir() / "psx/default.chd");
    ASSERT_TRUE(chd);
    ASSERT_GT(chd_get_header(chd.get())->hunk_count, 60u);
    ChdError err = CHDERR_NONE;
    {
        ChdReadAhead ahead(chd.get(), 2); // four hunks ahead
        ASSERT_NE(ahead.hunk(10, err), nullptr);
        ahead.wait_idle();
        EXPECT_EQ(ahead.scheduled(), 0u);
        EXPECT_FALSE(ahead.cached(11));
        ASSERT_NE(ahead.hunk(11, err), nullptr);
        ahead.wait_idle();
        EXPECT_EQ(ahead.scheduled(), 4u);
        for (uint32_t h = 12; h <= 15; ++h)
            EXPECT_TRUE(ahead.cached(h)) << h;
        EXPECT_FALSE(ahead.cached(16));
        // The next hunk in order moves the window by one.
        ASSERT_NE(ahead.hunk(12, err), nullptr);
        ahead.wait_idle();
        EXPECT_EQ(ahead.scheduled(), 5u);
        EXPECT_TRUE(ahead.cached(16));
        // A jump queues nothing; the run that follows it starts a new window.
        ASSERT_NE(ahead.hunk(50, err), nullptr);
        ahead.wait_idle();
        EXPECT_EQ(ahead.scheduled(), 5u);
        EXPECT_FALSE(ahead.cached(51));
        ASSERT_NE(ahead.hunk(51, err), nullptr);
        ahead.wait_idle();
        EXPECT_EQ(ahead.scheduled(), 9u);
        EXPECT_TRUE(ahead.cached(55));
    }
    ChdReadAhead alone(chd.get(), 0);
    for (uint32_t h = 0; h < 8; ++h)
        ASSERT_NE(alone.hunk(h, err), nullptr);
    alone.wait_idle();
    EXPECT_EQ(alone.scheduled(), 0u);
    EXPECT_FALSE(alone.cached(8));
}

class ChdReadAheadDamageTest : public TempDirTest {};

// A hunk that does not decode gives chd_read's error whether a worker or the reader decoded it,
// is not kept (asked again, it is decoded again), and leaves the hunks after it readable.
TEST_F(ChdReadAheadDamageTest, ADamagedHunkFailsAloneAndIsNotKept) {
    std::vector<uint8_t> b = read_binary_file(disc_fixture_dir() / "psx/cdzl.chd");
    b[b.size() / 3] ^= 0xFF;
    b[b.size() / 3 + 1] ^= 0xFF;
    const fs::path path = dir() / "damaged.chd";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    const Reference ref = reference(path);
    const auto bad = std::find_if(ref.errors.begin(), ref.errors.end(),
                                  [](ChdError e) { return e != CHDERR_NONE; });
    ASSERT_NE(bad, ref.errors.end());
    const uint32_t bad_hunk = uint32_t(bad - ref.errors.begin());
    ASSERT_GT(bad_hunk, 2u);
    ASSERT_LT(bad_hunk + 1, ref.errors.size());

    const uint32_t hunks = uint32_t(ref.errors.size());
    std::vector<uint32_t> order = kOrders[0].make(hunks);
    // The damaged hunk again right after its failure, then the run goes on past it.
    order.insert(order.begin() + bad_hunk + 1, {bad_hunk, bad_hunk + 1, bad_hunk + 2});
    for (unsigned workers : {0u, 3u})
        expect_same_as_plain_reads(path, order, workers, std::to_string(workers) + " workers");

    // Decoded ahead by a worker, the failure waits in the cache for the reader.
    ReadAheadChdPtr chd = open_read_ahead_chd(path);
    ChdReadAhead ahead(chd.get(), 2);
    ChdError err = CHDERR_NONE;
    ASSERT_NE(ahead.hunk(bad_hunk - 2, err), nullptr);
    ASSERT_NE(ahead.hunk(bad_hunk - 1, err), nullptr);
    ahead.wait_idle();
    EXPECT_FALSE(ahead.cached(bad_hunk));
    EXPECT_EQ(ahead.cached(bad_hunk + 1), ref.errors[bad_hunk + 1] == CHDERR_NONE);
    EXPECT_EQ(ahead.hunk(bad_hunk, err), nullptr);
    EXPECT_EQ(err, *bad);
    EXPECT_EQ(ahead.hunk(bad_hunk, err), nullptr);
    EXPECT_EQ(err, *bad);
}

} // namespace
