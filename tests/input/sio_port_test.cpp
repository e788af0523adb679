// The port on the guest clock: byte shift and acknowledge delays, the one-byte transmit buffer,
// gating, reset, the card acknowledge held back by an unacknowledged interrupt, the event
// look-ahead and the pad synchronous mode.
#include "sio_fixture.h"

namespace {

using namespace sio_test;

// Drives the serial port register by register and checks status bits, answers and interrupt 7 on
// the exact cycle. A byte written to the data register passes two deadlines: the shift, after
// which the answer can be read, and the acknowledge delay, after which the interrupt is raised.
// Two latches then hold that interrupt, one in JOY_STAT cleared by the control strobe and one in
// I_STAT cleared by its own write, and a guest has to clear both. Reading JOY_STAT has side
// effects, so checks that must not disturb it use sio_peek_stat.
TEST_F(SioTest, PadReadAsAGuestPerformsIt) {
    sio_set_pad_connected(0, true);
    // Buttons are active low and go out low byte first: 0xBFF7 is answered as 0xF7, then 0xBF.
    sio_set_pad_state_slot(0, 0xBFF7); // start and cross held
    select(0);
    const uint8_t sent[] = {0x01, 0x42, 0x00, 0x00, 0x00};
    const uint8_t expect[] = {0xFF, 0x41, 0x5A, 0xF7, 0xBF};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const bool last = i == 4;
        put(sent[i]);
        wait(SIO_SHIFT_CYCLES - 1);
        EXPECT_EQ(stat() & 0x0002, 0) << "no answer before the byte has shifted";
        wait(1);
        EXPECT_NE(stat() & 0x0002, 0);
        EXPECT_EQ(get(), expect[i]);
        wait(SIO_ACK_DELAY_CYCLES - 1);
        EXPECT_EQ(istat() & kLine7, 0u);
        wait(1);
        EXPECT_EQ((istat() & kLine7) != 0, !last) << "every byte but the last is acknowledged";
        if (last) break;
        // The acknowledge line is seen by exactly two reads of JOY_STAT.
        EXPECT_NE(stat() & 0x0080, 0);
        // The reads themselves use the line up, so an extra stat() added in this stretch would
        // change the result.
        EXPECT_NE(stat() & 0x0280, 0);
        EXPECT_EQ(stat() & 0x0080, 0);
        ack_istat7();
        // The strobe is added to the current control value; written alone it would drop the select
        // and the interrupt enable.
        ctrl(uint16_t(ctrl_reg() | kAckStrobe));
        EXPECT_EQ(stat() & 0x0200, 0) << "the acknowledge strobe clears the interrupt bit";
    }
}

TEST_F(SioTest, SecondByteWaitsInTheBufferAndAThirdIsLost) {
    sio_set_pad_connected(0, true);
    select(0);
    SioPaceState before{}, after{};
    sio_get_pace_state(&before);
    put(0x01);
    put(0x42);
    put(0x00);
    sio_get_pace_state(&after);
    EXPECT_EQ(after.tx_writes_buffered - before.tx_writes_buffered, 1u);
    EXPECT_EQ(after.tx_writes_dropped_busy - before.tx_writes_dropped_busy, 1u);
    wait(SIO_SHIFT_CYCLES);
    EXPECT_EQ(get(), 0xFF);
    // The second shift starts when the first ends, not at its own write, so its answer is ready
    // two full shifts after the first write.
    wait(SIO_SHIFT_CYCLES - 1);
    EXPECT_EQ(stat() & 0x0002, 0) << "the buffered byte shifts after the first one";
    wait(1);
    EXPECT_EQ(get(), 0x41) << "the second byte reached the pad as its command";
    sio_get_pace_state(&after);
    EXPECT_EQ(after.tx_buffer_promoted - before.tx_buffer_promoted, 1u);
}

TEST_F(SioTest, WriteWithTransmitDisabledChangesOnlyTheCounters) {
    sio_set_pad_connected(0, true);
    ctrl(0x0002); // selected, transmit disabled
    const int gated = sio_get_tx_gated(), writes = sio_get_tx_writes();
    const uint16_t st = sio_peek_stat();
    put(0x01);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    EXPECT_EQ(sio_get_tx_writes(), writes + 1);
    EXPECT_EQ(sio_get_last_ctrl_on_tx(), 0x0002);
    EXPECT_EQ(sio_peek_stat(), st);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu) << "nothing is shifting";
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    EXPECT_EQ(istat() & kLine7, 0u);
}

TEST_F(SioTest, ResetLeavesControlZeroAndStatusReady) {
    sio_set_pad_connected(0, true);
    select(0);
    put(0x01);
    // Mode, baud rate and a byte in flight give the reset something to clear.
    mmio_write16(kMode, 0x000D);
    mmio_write16(kBaud, 0x0088);
    EXPECT_EQ(mmio_read16(kMode), 0x000Du);
    // Bit 6 is the reset. It wins over the select and interrupt bits in the same write: control
    // reads back 0, so the port must be selected again below.
    ctrl(0x0040 | kSelect | kAckIrq);
    EXPECT_EQ(ctrl_reg(), 0);
    EXPECT_EQ(stat(), 0x0005);
    EXPECT_EQ(mmio_read16(kMode), 0u);
    EXPECT_EQ(mmio_read16(kBaud), 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu) << "the shift in flight was dropped";
    select(0);
    EXPECT_EQ(exchange(0x01).answer, 0xFF);
    EXPECT_EQ(exchange(0x42).answer, 0x41) << "the pad starts a fresh exchange";
}

TEST_F(SioTest, CardAcknowledgeWaitsForTheGuestToClearLine7) {
    cards(true, false);
    select(0);
    put(0x81);
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    ASSERT_NE(istat() & kLine7, 0u);
    ctrl(uint16_t(ctrl_reg() | kAckStrobe)); // the port is acknowledged, I_STAT is not
    // The second byte's acknowledge comes due with I_STAT bit 7 still set from the first, which is
    // what holds a card interrupt back.
    put('R');
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    EXPECT_EQ(get(), 0x08);
    EXPECT_EQ(stat() & 0x0280, 0x0080) << "the line is up, the interrupt held back";
    for (int i = 0; i < 5; ++i) {
        wait(SIO_ACK_RETRY_CYCLES);
        EXPECT_EQ(sio_peek_stat() & 0x0200, 0) << "still held at retry " << i;
    }
    ack_istat7();
    EXPECT_EQ(istat() & kLine7, 0u);
    // Clearing the bit does not deliver the interrupt by itself; the port looks again at its next
    // retry, at most one retry period later.
    wait(SIO_ACK_RETRY_CYCLES);
    EXPECT_NE(istat() & kLine7, 0u) << "delivered at the next retry";
    EXPECT_NE(sio_peek_stat() & 0x0200, 0);
}

TEST_F(SioTest, CardExchangeLeavesAnotherDevicesInterruptPending) {
    constexpr uint32_t kSpuLine = 1u << PSX_IRQ_SPU;
    cards(true, false);
    psx_irq_raise(PSX_IRQ_SPU, 0);
    select(0);
    const std::vector<Wire> wires = exchange({0x81, 'R', 0x00, 0x00});
    for (const Wire& w : wires)
        EXPECT_TRUE(w.ack);
    EXPECT_EQ(istat() & kSpuLine, kSpuLine) << "the SPU's interrupt is the guest's to acknowledge";
    deselect();
    EXPECT_EQ(istat() & kSpuLine, kSpuLine);
}

// Each byte and halfword store lands in the register and lane its address names, and leaves
// the register's other byte and the other registers alone.
TEST_F(SioTest, NarrowStoresReachTheRegisterAndLaneTheyAddress) {
    // One store and the three registers expected after it. Example: byte 0x20 to kCtrl + 1 turns
    // the base value 0x1001 into 0x2001. Rows that store to status, to kData + 1 or to 0x1F80104C
    // expect the base values unchanged.
    struct Row {
        int width;
        uint32_t address;
        uint32_t value;
        uint16_t mode, ctrl, baud;
    };
    constexpr uint16_t kMode0 = 0x004D, kCtrl0 = 0x1001, kBaud0 = 0x0088; // transmit enabled
    const Row rows[] = {
        {8, kMode, 0x0E, 0x000E, kCtrl0, kBaud0},
        {8, kMode + 1, 0x01, 0x014D, kCtrl0, kBaud0},
        {8, kCtrl, 0x02, kMode0, 0x1002, kBaud0},
        {8, kCtrl + 1, 0x20, kMode0, 0x2001, kBaud0},
        {8, kBaud, 0x44, kMode0, kCtrl0, 0x0044},
        {8, kBaud + 1, 0x01, kMode0, kCtrl0, 0x0188},
        {16, kCtrl, 0x2002, kMode0, 0x2002, kBaud0},
        {16, kBaud, 0x00A0, kMode0, kCtrl0, 0x00A0},
        {8, kStat, 0xFF, kMode0, kCtrl0, kBaud0},
        {8, kStat + 1, 0xFF, kMode0, kCtrl0, kBaud0},
        {16, kStat + 2, 0xFFFF, kMode0, kCtrl0, kBaud0},
        {8, kData + 1, 0xFF, kMode0, kCtrl0, kBaud0},
        {8, 0x1F80104C, 0xFF, kMode0, kCtrl0, kBaud0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.width << "-bit store to 0x" << std::hex << r.address);
        // Starts over for each row, so one row's store cannot carry into the next.
        sio_init();
        mmio_write16(kMode, kMode0);
        mmio_write16(kCtrl, kCtrl0);
        mmio_write16(kBaud, kBaud0);
        if (r.width == 8)
            mmio_write8(r.address, r.value);
        else
            mmio_write16(r.address, r.value);
        EXPECT_EQ(mmio_read16(kMode), r.mode);
        EXPECT_EQ(mmio_read16(kCtrl), r.ctrl);
        EXPECT_EQ(mmio_read16(kBaud), r.baud);
        EXPECT_EQ(sio_peek_stat(), 0x0005u) << "no byte was sent";
    }
}

TEST_F(SioTest, ByteStoreToOneHalfOfControlDoesNotRepeatItsAcknowledge) {
    sio_set_pad_connected(0, true);
    select(0);
    put(0x01);
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    // The strobe, 0x0010, sits in the low half of control. The later byte store touches just the
    // high half, so the port must not merge it with a remembered strobe and clear the second
    // byte's interrupt.
    ctrl(uint16_t(ctrl_reg() | kAckStrobe));
    ack_istat7();
    put(0x42);
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    ASSERT_NE(sio_peek_stat() & 0x0200, 0);
    mmio_write8(kCtrl + 1, uint8_t((kAckIrq | kPort2) >> 8));
    EXPECT_NE(sio_peek_stat() & 0x0200, 0) << "the earlier acknowledge strobe acted again";
    EXPECT_EQ(ctrl_reg() & 0xFF00, kAckIrq | kPort2);
}

// Byte and halfword loads return the lane of the register their address names.
TEST_F(SioTest, NarrowLoadsReturnTheLaneTheyAddress) {
    sio_set_pad_connected(0, true);
    mmio_write16(kMode, 0x014D);
    mmio_write16(kBaud, 0x0288);
    select(0);
    put(0x01);
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    // 0x0287 is 0x0200 interrupt, 0x0080 acknowledge line, 0x0002 answer waiting and 0x0005
    // transmitter ready. The byte rows below expect it split into 0x87 and 0x02.
    ASSERT_EQ(sio_peek_stat(), 0x0287u) << "answer waiting, line and interrupt up";
    struct Row {
        int width;
        uint32_t address;
        uint32_t expected;
    };
    // The kStat byte comes first because status reads use up the acknowledge line; later in the
    // list bit 7 could already be gone from 0x87.
    const Row rows[] = {
        {8, kStat, 0x87},     {8, kStat + 1, 0x02}, {8, kStat + 2, 0x00}, {16, kStat + 2, 0x0},
        {8, kMode, 0x4D},     {8, kMode + 1, 0x01}, {8, kCtrl, 0x03},     {8, kCtrl + 1, 0x10},
        {8, kBaud, 0x88},     {8, kBaud + 1, 0x02}, {8, kData + 1, 0x00}, {8, kData + 3, 0x00},
        {8, 0x1F80104D, 0x0}, {16, kCtrl, 0x1003},  {16, kMode, 0x014D},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.width << "-bit load of 0x" << std::hex << r.address);
        EXPECT_EQ(r.width == 8 ? mmio_read8(r.address) : mmio_read16(r.address), r.expected);
    }
    EXPECT_NE(sio_peek_stat() & 0x0002, 0) << "the received byte is still waiting";
    EXPECT_EQ(mmio_read8(kData), 0xFFu);
    EXPECT_EQ(sio_peek_stat() & 0x0002, 0);
}

TEST_F(SioTest, PadAcknowledgeIsNotHeldBack) {
    sio_set_pad_connected(0, true);
    select(0);
    put(0x01);
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    ASSERT_NE(istat() & kLine7, 0u);
    // I_STAT bit 7 stays set here. In the same position a card's acknowledge waits for it; a pad's
    // goes ahead.
    ctrl(uint16_t(ctrl_reg() | kAckStrobe));
    put(0x42);
    wait(SIO_SHIFT_CYCLES + SIO_ACK_DELAY_CYCLES);
    EXPECT_NE(sio_peek_stat() & 0x0200, 0) << "raised although I_STAT bit 7 was still set";
}

TEST_F(SioTest, LookAheadFollowsTheNextEventAndTheMask) {
    sio_set_pad_connected(0, true);
    select(0);
    put(0x01);
    // The look-ahead counts to the next port event, here the end of the shift, even though the
    // interrupt itself comes only after the acknowledge delay.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(SIO_SHIFT_CYCLES));
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu) << "mask bit 7 clear";
    wait(100);
    mmio_read16(kStat);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(SIO_SHIFT_CYCLES - 100));
    wait(SIO_SHIFT_CYCLES - 100);
    mmio_read16(kStat);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(SIO_ACK_DELAY_CYCLES));
    wait(SIO_ACK_DELAY_CYCLES);
    mmio_read16(kStat);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    EXPECT_GT(sio_get_advance_with_work(), 0u);
}

TEST_F(SioTest, PadSynchronousModeAnswersAtTheWrite) {
    setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
    psx_env_reset_cache();
    sio_set_pad_connected(0, true);
    select(0);
    put(0x01);
    // No wait before the read: in this mode the answer is there as soon as the write returns,
    // while the acknowledge below still takes its own time.
    EXPECT_EQ(get(), 0xFF);
    put(0x42);
    EXPECT_EQ(get(), 0x41) << "the exchange happened at the write";
    wait(SIO_SYNC_ACK_CYCLES - 1);
    EXPECT_EQ(istat() & kLine7, 0u);
    wait(1);
    EXPECT_NE(istat() & kLine7, 0u);
    SioCardArmAudit audit{};
    sio_get_card_arm_audit(&audit);
    EXPECT_GE(audit.pad[1], 2u) << "both bytes armed an acknowledge";
    unsetenv("PSX_SIO_PAD_SYNC_RX");
    psx_env_reset_cache();
}

// Literal byte streams of the documented exchanges, as a check of the model's own reading.
TEST_F(SioTest, DocumentedStreamsByteForByte) {
    cards(true, false);
    select(0);
    std::vector<uint8_t> read{0x81, 'R', 0, 0, 0, 0, 0, 0, 0, 0};
    read.insert(read.end(), 130, 0);
    const std::vector<uint8_t> got = answers(read);
    // Ten header answers, then the 128 data bytes of frame 0: 'M', 'C', 125 zeros and their XOR,
    // 0x4D ^ 0x43 = 0x0E. The checksum sent next also covers the two address bytes: 0 ^ 0 ^ 0x0E ^
    // 0x0E = 0x00.
    std::vector<uint8_t> want{0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00, 'M', 'C'};
    want.insert(want.end(), 125, 0);
    want.insert(want.end(), {0x0E, 0x00, 'G'});
    EXPECT_EQ(got, want);
    deselect();
    select(0);
    // The second answer is FLAG: 0x08 for the read above, 0x00 here.
    EXPECT_EQ(answers({0x81, 'S', 0, 0, 0, 0, 0, 0}),
              (std::vector<uint8_t>{0xFF, 0x00, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}))
        << "FLAG reads 0 after the first command";
}

} // namespace
