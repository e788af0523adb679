// Memory-card read diagnostics: the read summary table and the one-byte data-write watch.
#include "core/trace_stamp_now.h"
#include "core/memory.h"
#include "trace/card_data_writes.h"

#include <gtest/gtest.h>

namespace {

class CardDiagnosticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        card_read_summary_reset();
        card_data_writes_reset();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(CardDiagnosticsTest, ReadSummaryKeepsTheFirst32) {
    uint8_t data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = uint8_t(0xA0 + i);
    card_read_summary_set_dest(0x80100000); // nothing to set yet
    for (int i = 0; i < 33; ++i)
        card_read_summary_record(uint8_t(i & 1), 'R', uint16_t(i), uint8_t(i ^ 0x5A), 0x80,
                                 i == 1 ? nullptr : data, psx_trace_stamp_now());
    card_read_summary_set_dest(0x80100000);
    const CardReadSummary* table = nullptr;
    ASSERT_EQ(card_read_summary_get(&table), 32);
    EXPECT_EQ(table[31].sector, 31);
    EXPECT_EQ(table[31].seq, 31u);
    EXPECT_EQ(table[31].dest, 0x80100000u);
    EXPECT_EQ(table[30].dest, 0u);
    EXPECT_EQ(table[0].data[15], 0xAF);
    EXPECT_EQ(table[1].data[0], 0);
    EXPECT_EQ(table[5].command, 'R');
    EXPECT_EQ(table[5].slot, 1);
    EXPECT_EQ(table[5].checksum, 5 ^ 0x5A);
}

TEST_F(CardDiagnosticsTest, WatchRecordsTheNextStoreOfTheDeliveredByte) {
    struct Case {
        uint32_t value, width;
        int recorded;
    };
    // One watch per case: the byte 0x41 delivered, then one store.
    const Case cases[] = {{0x12345641, 4, 1}, {0x41, 1, 1}, {0x4100, 2, 0}, {0x0141, 2, 1}};
    for (const Case& c : cases) {
        card_data_writes_arm(0x41, 7, 12, 1);
        EXPECT_EQ(card_data_writes_check(0x1000, c.value, c.width, psx_trace_stamp_now()),
                  c.recorded)
            << c.value;
    }
    // Disarmed after a recorded store until the next byte.
    EXPECT_EQ(card_data_writes_check(0x1004, 0x41, 1, psx_trace_stamp_now()), 0);
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    uint32_t next = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &total, &next), 3);
    EXPECT_EQ(ring[0].value, 0x12345641u);
    EXPECT_EQ(ring[0].width, 4);
    EXPECT_EQ(ring[0].card_state, 7);
    EXPECT_EQ(ring[0].data_index, 12);
    EXPECT_EQ(ring[0].slot, 1);
    EXPECT_EQ(ring[2].seq, 2u);
    // A reset also drops a pending watch.
    card_data_writes_arm(0x41, 7, 12, 1);
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x1000, 0x41, 1, psx_trace_stamp_now()), 0);
}

TEST_F(CardDiagnosticsTest, GuestStoresReachTheWatch) {
    card_data_writes_arm(0x5A, 3, 9, 0);
    psx_write_byte(0x80001000, 0x11);
    psx_write_half(0x80001002, 0x335A);
    const CardDataWrite* ring = nullptr;
    ASSERT_EQ(card_data_writes_get(&ring, nullptr, nullptr), 1);
    EXPECT_EQ(ring[0].address & 0x1FFFFF, 0x1002u);
    EXPECT_EQ(ring[0].value, 0x335Au);
    EXPECT_EQ(ring[0].width, 2);
}

TEST_F(CardDiagnosticsTest, RingWrapsAt4096) {
    for (int i = 0; i < 5000; ++i) {
        card_data_writes_arm(uint8_t(i), 1, 0, 0);
        ASSERT_EQ(card_data_writes_check(uint32_t(i) * 4, uint32_t(i), 4, psx_trace_stamp_now()),
                  1);
    }
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    uint32_t next = 0;
    EXPECT_EQ(card_data_writes_get(&ring, &total, &next), 4096);
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(next, 904u);
    EXPECT_EQ(ring[903].seq, 4999u);
    EXPECT_EQ(ring[904].seq, 904u);
}

} // namespace
