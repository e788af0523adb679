// The card diagnostics fed by the real SIO port: a guest-style sector read through the I/O map
// leaves its summary, and the data byte the guest reads is watched until the guest stores it.
#include "trace/card_data_writes.h"
#include "tests/input/sio_fixture.h"

namespace {

class CardDiagnosticsPortTest : public SioTest {
  protected:
    void SetUp() override {
        SioTest::SetUp();
        card_read_summary_reset();
        card_data_writes_reset();
    }
    void TearDown() override {
        card_read_summary_reset();
        card_data_writes_reset();
        SioTest::TearDown();
    }
};

TEST_F(CardDiagnosticsPortTest, SectorReadLeavesItsSummaryAndWatchesTheDataBytes) {
    cards(true, false);
    select(0);
    // Command, sector 0, then up to the first data byte: a blank card's frame 0 starts "MC".
    const std::vector<uint8_t> head = answers({0x81, 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(head.back(), 'M');
    // The guest keeps the byte it read: that store is the one recorded.
    psx_write_word(0x80001000, 0xABCD0000u | 'M');
    psx_write_byte(0x80001004, 'M'); // once only, until the next byte arrives
    const CardDataWrite* writes = nullptr;
    ASSERT_EQ(card_data_writes_get(&writes, nullptr, nullptr), 1);
    EXPECT_EQ(writes[0].value, 0xABCD0000u | 'M');
    EXPECT_EQ(writes[0].width, 4);
    EXPECT_EQ(writes[0].slot, 0);
    EXPECT_GE(writes[0].card_state, 10);
    EXPECT_LE(writes[0].card_state, 12);

    std::vector<uint8_t> rest(129, 0);
    rest.push_back(0);
    answers(rest);
    deselect();
    const CardReadSummary* table = nullptr;
    ASSERT_EQ(card_read_summary_get(&table), 1);
    EXPECT_EQ(table[0].command, 'R');
    EXPECT_EQ(table[0].sector, 0);
    EXPECT_EQ(table[0].slot, 0);
    EXPECT_EQ(table[0].data[0], 'M');
    EXPECT_EQ(table[0].data[1], 'C');
    // The transfer's checksum: sector bytes and data bytes XORed. A blank card's frame 0 is
    // "MC", zeros, and its own XOR 0x0E in the last byte, so the transfer's comes to 0.
    EXPECT_EQ(table[0].checksum, 0 ^ 0 ^ 'M' ^ 'C' ^ 0x0E);
    EXPECT_EQ(table[0].data_index, 128);
}

} // namespace
