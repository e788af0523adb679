// The SIO snapshot: its size and sections, the lengths it accepts and refuses, resuming a card
// read, the bounds it puts on restored slot and index fields, and the older layout.
#include "sio_fixture.h"

namespace {

using namespace sio_test;

// Takes the port's state as a byte blob, edits single fields at fixed offsets, reads the blob back
// and checks what the port then does. sio_snapshot_write fills a buffer of sio_snapshot_bytes()
// bytes, and sio_snapshot_read returns 1 when it takes a blob and 0 when it refuses one.
// Multi-byte fields are little-endian. A restored blob replaces the live state, so tests can edit
// in situations that the exchanges here would not reach.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(sio_snapshot_bytes());
    sio_snapshot_write(b.data());
    return b;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}

// Byte offsets that follow from packed fields: the 128 data bytes at 51 end at 179, where the
// index starts, and the four bytes at 471 end at 475, the card section's end. A field added or
// resized moves what comes after it.
constexpr size_t kOffCtrl = 6, kOffConnected = 12, kOffSelectedSlot = 17, kOffRespLen = 29,
                 kOffMcState = 38, kOffMcSlot = 42, kOffMcData = 51, kOffMcIdx = 179,
                 kOffPort1 = 185, kOffActiveDevice = 471, kOffBusOwner = 513,
                 kOffBusByteIndex = 517, kOffByteSeq = 537, kOffRumble = 541;

TEST_F(SioTest, SnapshotSizeAndSections) {
    EXPECT_EQ(sio_snapshot_bytes(), 557u);
    SioSnapshotSectionEnds ends{};
    sio_snapshot_section_ends(&ends);
    EXPECT_EQ(ends.header, 10u);
    EXPECT_EQ(ends.pads, 38u);
    EXPECT_EQ(ends.memcard, 475u);
    EXPECT_EQ(ends.protocol, 533u);
    EXPECT_EQ(ends.total, 557u);
}

TEST_F(SioTest, SnapshotFieldsSitAtTheirOffsets) {
    sio_set_pad_connected(1, true);
    select(1);
    const std::vector<uint8_t> b = snapshot();
    // Control is 0x0003 | 0x1000 | 0x2000 = 0x3003, low byte first.
    EXPECT_EQ(b[kOffCtrl] | b[kOffCtrl + 1] << 8, kSelect | kAckIrq | kPort2);
    EXPECT_EQ(b[kOffConnected], 0x02);
    EXPECT_EQ(b[34], 0xFF) << "no type request, sign-extended";
    EXPECT_EQ(b[35], 0xFF);
    EXPECT_EQ(b[kOffPort1 + 142], 0x08) << "port 1's FLAG";
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + kOffRumble, b.begin() + kOffRumble + 12),
              std::vector<uint8_t>(12, 0xFF));
}

TEST_F(SioTest, SnapshotLengthsAcceptedAndRefused) {
    sio_set_pad_connected(0, true);
    std::vector<uint8_t> b = snapshot();
    // The live state has pad 0 alone; claiming both in the blob makes pad 1 show whether the blob
    // was applied.
    b[kOffConnected] = 0x03;
    struct Case {
        uint32_t len;
        bool accepted;
    } cases[] = {{557, true}, {541, true}, {556, false}, {558, false}, {540, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        sio_init();
        sio_set_pad_connected(0, true);
        // The copy stops at the real size, and the resize pads with zeros to reach 558.
        std::vector<uint8_t> blob(b.begin(), b.begin() + std::min<size_t>(c.len, b.size()));
        blob.resize(c.len, 0);
        const std::vector<uint8_t> before = snapshot();
        EXPECT_EQ(sio_snapshot_read(blob.data(), c.len), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(snapshot(), before) << "a refused blob changes nothing";
        }
        EXPECT_EQ(sio_get_pad_connected(1), c.accepted);
    }
    EXPECT_EQ(sio_snapshot_read(nullptr, 557), 0);
}

TEST_F(SioTest, OlderLayoutGetsTheUsualRumbleMap) {
    std::vector<uint8_t> b = snapshot();
    // 541 bytes end exactly where the rumble map starts, so the map cannot come from the blob and
    // is filled in: six bytes per pad.
    ASSERT_EQ(sio_snapshot_read(b.data(), 541), 1);
    const std::vector<uint8_t> after = snapshot();
    const std::vector<uint8_t> map{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + kOffRumble + 6 * p,
                                       after.begin() + kOffRumble + 6 * p + 6),
                  map);
}

TEST_F(SioTest, SnapshotRoundTripResumesACardRead) {
    cards(true, false);
    select(0);
    std::vector<uint8_t> head{0x81, 'R', 0, 0, 0, 0, 0, 0, 0, 0};
    answers(head);
    answers(std::vector<uint8_t>(40, 0)); // 40 of the 128 data bytes
    const std::vector<uint8_t> saved = snapshot();
    EXPECT_EQ(le32(saved, kOffMcState), 10u);
    EXPECT_EQ(le32(saved, kOffMcIdx), 40u);
    EXPECT_EQ(le32(saved, kOffByteSeq), sio_get_seq());

    deselect(); // the machine moves on
    // Wipes the read in progress, so that what follows must come from the blob, the select
    // included.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(snapshot(), saved) << "every field comes back";
    // After 40 of 128, 88 data bytes remain; with the checksum that makes 89: 87 zeros, 0x0E and
    // 0x00.
    std::vector<uint8_t> rest = answers(std::vector<uint8_t>(89, 0));
    std::vector<uint8_t> want(87, 0);
    want.push_back(0x0E); // the last data byte, frame 0's own checksum
    want.push_back(0x00); // the checksum sent after the data
    EXPECT_EQ(rest, want);
    EXPECT_EQ(exchange(0).answer, 'G');
}

TEST_F(SioTest, PadExchangeSetsACardReadAside) {
    cards(true, false);
    sio_set_pad_connected(0, true);
    select(0);
    EXPECT_EQ(answers({0x81, 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0}).back(), 'M');
    // A state with the read in progress but no device owning the port (the guest talked to
    // the pad in between).
    std::vector<uint8_t> b = snapshot();
    // With no owner, the next byte, 0x01, can address the pad. The port is still selected in the
    // blob, so no new select is needed.
    put32(b, kOffActiveDevice, 0);
    ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(answers({0x01, 0x42, 0x00, 0x00, 0x00}),
              (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
    EXPECT_TRUE(sio_card_protocol_active()) << "the read waits, set aside for port 1";
    // The pad owns the port until a deselect, which would drop the read: go back to no owner.
    b = snapshot();
    put32(b, kOffActiveDevice, 0);
    ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(exchange(0).answer, 'C') << "the read continues with data byte 1";
}

// A transaction whose byte count no device reaches is dropped on restore, as a deselect drops
// it; the count once overflowed on the next byte.
TEST_F(SioTest, RestoredTransactionLengthIsBounded) {
    sio_set_pad_connected(0, true);
    select(0);
    EXPECT_EQ(answers({0x01}).size(), 1u);
    const std::vector<uint8_t> good = snapshot();
    ASSERT_EQ(le32(good, kOffBusByteIndex), 1u);
    // One past the bound, the largest signed value, and one that is negative when read as signed.
    for (uint32_t index : {0x10001u, 0x7FFFFFFFu, 0x80000000u}) {
        std::vector<uint8_t> b = good;
        put32(b, kOffBusByteIndex, index);
        ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1) << index;
        const std::vector<uint8_t> now = snapshot();
        EXPECT_EQ(le32(now, kOffBusByteIndex), 0u) << index;
        EXPECT_EQ(le32(now, kOffBusOwner), 0u) << index;
        (void)answers({0x42, 0x00});
    }
    std::vector<uint8_t> b = good;
    put32(b, kOffBusByteIndex, 0x10000);
    ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_EQ(le32(snapshot(), kOffBusByteIndex), 0x10000u) << "the bound itself is kept";
}

TEST_F(SioTest, RestoredSlotAndIndexFieldsAreBounded) {
    sio_set_pad_connected(0, true);
    cards(true, false);
    std::vector<uint8_t> b = snapshot();
    // Slot 7 does not exist. With it goes an answer still to be sent: eight bytes, 0x11 to 0x18,
    // of which the next exchange must return the first.
    put32(b, kOffSelectedSlot, 7);
    put32(b, 13, 2); // the pad answering mid-exchange
    for (int i = 0; i < 8; ++i)
        b[21 + i] = uint8_t(0x11 + i);
    b[kOffRespLen] = 8;
    put32(b, kOffActiveDevice, 1);
    ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1);
    select(0);
    EXPECT_EQ(exchange(0x40).answer, 0x11) << "the answer goes on, no pad's motors addressed";
    EXPECT_EQ(sio_get_pad_rumble(0, nullptr, nullptr), 0);
    deselect();

    b = snapshot();
    put32(b, kOffMcState, 10);
    put32(b, kOffMcSlot, 0);
    // Far beyond the 128 data bytes; the index of the set-aside write below is bad the other way,
    // 0xFFFFFFF0 being -16 as a signed number.
    put32(b, kOffMcIdx, 100000);
    put32(b, kOffPort1, 14);                                    // port 1's set-aside write
    put32(b, kOffPort1 + 4 + 1 + 2 + 1 + 1 + 128, 0xFFFFFFF0u); // its data index
    put32(b, kOffActiveDevice, 2);
    ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_FALSE(sio_card_protocol_active()) << "out-of-range indices start the card over";
    std::vector<uint8_t> c = snapshot();
    EXPECT_EQ(le32(c, kOffMcIdx), 0u);

    b = snapshot();
    // State 4 on a valid slot would be a command in progress; with slot 5 the restore must fall
    // back to idle.
    put32(b, kOffMcSlot, 5);
    put32(b, kOffMcState, 4);
    ASSERT_EQ(sio_snapshot_read(b.data(), uint32_t(b.size())), 1);
    EXPECT_FALSE(sio_card_protocol_active()) << "a card port outside 0..1 is idle";
    (void)kOffMcData;
}

} // namespace
