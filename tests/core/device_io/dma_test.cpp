// The DMA controller's channels, completion timing and interrupt against scriptable devices.
#include <gtest/gtest.h>

#include "core/dma_diagnostics.h"
#include "core/interrupts.h"
#include "device_io_fixture.h"

namespace {

uint32_t enable_irq(int ch) {
    return 1u << (16 + ch);
}
uint32_t flag(int ch) {
    return 1u << (24 + ch);
}

class DmaTest : public DeviceIoTest {
  protected:
    void SetUp() override {
        DeviceIoTest::SetUp();
        dma_write(PSX_DMA_DPCR, 0x0FFFFFFF); // every channel enabled
        i_stat = 0;
    }
    static uint32_t dicr() { return dma_read(PSX_DMA_DICR); }
    size_t dma_irqs() const {
        size_t n = 0;
        for (const DeviceCall& c : g_fake.irq_raises)
            n += c.a == PSX_IRQ_DMA;
        return n;
    }
};

TEST_F(DmaTest, OrderingTableClearLinksEntriesDownwardsAndRaisesTheFlag) {
    dma_write(PSX_DMA_DICR, enable_irq(6) | kMaster);
    dma_set(6, 0x001000, 4, kBusy | kTrigger | kStepBack);
    EXPECT_EQ(ram_word(0x1000), 0x000FFCu);
    EXPECT_EQ(ram_word(0x0FFC), 0x000FF8u);
    EXPECT_EQ(ram_word(0x0FF8), 0x000FF4u);
    EXPECT_EQ(ram_word(0x0FF4), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x0FF0), 0u);
    EXPECT_EQ(chcr(6) & (kBusy | kTrigger), 0u);
    EXPECT_EQ(madr(6), 0x001000u);
    EXPECT_EQ(dicr() & flag(6), flag(6));
    EXPECT_EQ(dicr() >> 31, 1u);
    EXPECT_EQ(g_fake.irq_raises, (std::vector<DeviceCall>{{"irq", 3, 0x40}}));
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_DMA);
}

TEST_F(DmaTest, OrderingTableClearOfBlockSizeZeroWrites65536Words) {
    set_ram_word(0xC0000, 0xA5A5A5A5);
    dma_set(6, 0x100000, 0, kBusy | kStepBack);
    EXPECT_EQ(ram_word(0x100000), 0x0FFFFCu);
    EXPECT_EQ(ram_word(0x0E0000), 0x0DFFFCu);
    EXPECT_EQ(ram_word(0x0C0004), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x0C0000), 0xA5A5A5A5u);
    EXPECT_EQ(dicr() & flag(6), 0u); // its interrupt is not enabled: no flag
    EXPECT_TRUE(g_fake.irq_raises.empty());
}

TEST_F(DmaTest, OrderingTableClearWrapsAtTheBottomOfRam) {
    dma_set(6, 0x000004, 3, kBusy);
    EXPECT_EQ(ram_word(0x000004), 0x000000u);
    EXPECT_EQ(ram_word(0x000000), 0xFFFFFCu);
    EXPECT_EQ(ram_word(0x1FFFFC), 0xFFFFFFu);
}

TEST_F(DmaTest, LinkedListSendsPayloadsAndCompletesAfterOneCyclePerWord) {
    // Nodes of 2, 0 and 3 payload words at 0x2000, 0x3000, 0x2100.
    set_ram_word(0x2000, 0x02003000);
    set_ram_word(0x2004, 0xAAAA0001);
    set_ram_word(0x2008, 0xAAAA0002);
    set_ram_word(0x3000, 0x00002100);
    set_ram_word(0x2100, 0x03FFFFFF);
    set_ram_word(0x2104, 0xBBBB0001);
    set_ram_word(0x2108, 0xBBBB0002);
    set_ram_word(0x210C, 0xBBBB0003);
    dma_write(PSX_DMA_DICR, enable_irq(2) | kMaster);
    dma_set(2, 0x002000, 0, kBusy | kSync2 | kToDevice);

    EXPECT_EQ(g_fake.gp0_words,
              (std::vector<uint32_t>{0xAAAA0001, 0xAAAA0002, 0xBBBB0001, 0xBBBB0002, 0xBBBB0003}));
    EXPECT_EQ(g_fake.gp0_sources, (std::vector<uint32_t>{0x2004, 0x2008, 0x2104, 0x2108, 0x210C}));
    EXPECT_EQ(g_fake.list_nodes,
              (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 2}, {0x3000, 0}, {0x2100, 3}}));
    EXPECT_EQ(madr(2), 0xFFFFFFu);

    // 5 payload words + 3 headers = 8 cycles.
    EXPECT_EQ(dma_cycles_to_internal_event(), 8u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 8u);
    dma_advance(7);
    EXPECT_EQ(chcr(2) & kBusy, kBusy);
    EXPECT_EQ(dicr() & flag(2), 0u);
    dma_advance(1);
    EXPECT_EQ(chcr(2) & kBusy, 0u);
    EXPECT_EQ(dicr() & flag(2), flag(2));
    EXPECT_EQ(dma_irqs(), 1u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaTest, EndlessLinkedListStopsAfterItsNodeLimit) {
    set_ram_word(0x4000, 0x00004000); // an empty node that links to itself
    dma_set(2, 0x004000, 0, kBusy | kSync2 | kToDevice);
    EXPECT_EQ(g_fake.list_nodes.size(), 0x40001u);
    EXPECT_EQ(madr(2), 0x4000u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0x40001u);
}

TEST_F(DmaTest, GpuBlockTransfersMoveBlocksEitherWay) {
    for (uint32_t i = 0; i < 6; i++)
        set_ram_word(0x5000 + 4 * i, 0xC0DE0000 + i);
    dma_set(2, 0x5000, (3u << 16) | 2, kBusy | kSync1 | kToDevice);
    EXPECT_EQ(g_fake.gp0_words.size(), 6u);
    EXPECT_EQ(g_fake.gp0_words.back(), 0xC0DE0005u);
    EXPECT_EQ(madr(2), 0x5018u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 6u);
    dma_advance(6);
    EXPECT_EQ(chcr(2) & kBusy, 0u);

    // VRAM to RAM, stepping backwards.
    dma_set(2, 0x6008, (1u << 16) | 3, kBusy | kSync1 | kStepBack);
    EXPECT_EQ(ram_word(0x6008), 0x11110000u);
    EXPECT_EQ(ram_word(0x6004), 0x11110001u);
    EXPECT_EQ(ram_word(0x6000), 0x11110002u);
    EXPECT_EQ(madr(2), 0x5FFCu);
}

TEST_F(DmaTest, GpuTransfersThatMoveNothingCompleteAtOnce) {
    dma_write(PSX_DMA_DICR, enable_irq(2) | kMaster);
    dma_set(2, 0x5000, 0x00000010, kBusy | kSync1 | kToDevice); // BA 0
    EXPECT_TRUE(g_fake.gp0_words.empty());
    EXPECT_EQ(chcr(2) & kBusy, 0u);
    EXPECT_EQ(dicr() & flag(2), flag(2));

    dma_set(2, 0x5000, 0x10, kBusy); // GPU to RAM outside sync mode 1
    EXPECT_EQ(chcr(2) & kBusy, 0u);
    EXPECT_EQ(ram_word(0x5000), 0u);
}

TEST_F(DmaTest, SpuTransferCompletesAfter48CyclesPerWord) {
    for (uint32_t i = 0; i < 16; i++)
        set_ram_word(0x8000 + 4 * i, 0x5A000000 + i);
    dma_write(PSX_DMA_DICR, enable_irq(4) | kMaster);
    dma_set(4, 0x8000, (1u << 16) | 16, kBusy | kSync1 | kToDevice);
    ASSERT_EQ(g_fake.spu_written.size(), 16u);
    EXPECT_EQ(g_fake.spu_written[15], 0x5A00000Fu);
    EXPECT_EQ(g_fake.audio_events, (std::vector<DeviceCall>{{"audio", 8, 16}}));
    EXPECT_EQ(madr(4), 0x8040u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 768u);
    dma_advance(767);
    EXPECT_EQ(chcr(4) & kBusy, kBusy);
    dma_advance(1);
    EXPECT_EQ(chcr(4) & kBusy, 0u);
    EXPECT_EQ(dicr() & flag(4), flag(4));

    dma_set(4, 0x9000, 2, kBusy);
    EXPECT_EQ(ram_word(0x9000), 0x55550000u);
    EXPECT_EQ(ram_word(0x9004), 0x55550001u);
    EXPECT_EQ(g_fake.audio_events.back(), (DeviceCall{"audio", 11, 2}));
}

TEST_F(DmaTest, CdromTransferMovesOneWordPerCycleWhileDataIsReady) {
    for (uint32_t i = 0; i < 512; i++)
        g_fake.cdrom_words.push_back(0xCD000000 + i);
    dma_write(PSX_DMA_DICR, enable_irq(3) | kMaster);
    dma_set(3, 0x10000, 0, kBusy | kTrigger);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    EXPECT_EQ(chcr(3) & kTrigger, 0u);
    // With the sector ready nothing is seen before the last word: the next event is the end.
    EXPECT_EQ(dma_cycles_to_internal_event(), 512u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 512u);

    dma_advance(100);
    EXPECT_EQ(g_fake.cdrom_words.size(), 412u);
    EXPECT_EQ(madr(3), 0x10000u + 400);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 412u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 412u);
    dma_advance(411);
    EXPECT_EQ(chcr(3) & kBusy, kBusy);
    dma_advance(1);
    EXPECT_EQ(chcr(3) & kBusy, 0u);
    EXPECT_EQ(dicr() & flag(3), flag(3));
    EXPECT_EQ(ram_word(0x10000), 0xCD000000u);
    EXPECT_EQ(ram_word(0x107FC), 0xCD0001FFu);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    EXPECT_EQ(g_fake.captures,
              (std::vector<DeviceCall>{{"before", 0x10000, 0x800}, {"on", 0x10000, 0x800}}));
}

TEST_F(DmaTest, CdromCyclesAreNotCreditedWhileTheDriveHasNoData) {
    dma_set(3, 0x10000, 8, kBusy);
    dma_advance(50); // nothing ready: no word moves and nothing is banked
    EXPECT_EQ(madr(3), 0x10000u);
    for (uint32_t i = 0; i < 8; i++)
        g_fake.cdrom_words.push_back(i);
    g_fake.cdrom_request = false;
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu); // waits on the drive, not on DMA
    dma_advance(50);
    EXPECT_EQ(madr(3), 0x10000u);
    g_fake.cdrom_request = true;
    dma_advance(1);
    EXPECT_EQ(madr(3), 0x10004u);
    dma_advance(7);
    EXPECT_EQ(chcr(3) & kBusy, 0u);
}

TEST_F(DmaTest, CdromTransferTowardsTheDriveIsDroppedWithoutAFlag) {
    g_fake.cdrom_words.assign(16, 1);
    dma_write(PSX_DMA_DICR, enable_irq(3) | kMaster);
    dma_set(3, 0x10000, 16, kBusy | kTrigger | kToDevice);
    EXPECT_EQ(chcr(3) & (kBusy | kTrigger), 0u);
    dma_advance(100);
    EXPECT_EQ(dicr() & flag(3), 0u);
    EXPECT_EQ(g_fake.cdrom_words.size(), 16u);
    EXPECT_TRUE(g_fake.irq_raises.empty());
}

TEST_F(DmaTest, CdromBlockSizeZeroTakesTheSectorWordCount) {
    g_fake.sector_word_count = 585;
    dma_set(3, 0x20000, 0, kBusy);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].active, 1u);
    EXPECT_EQ(st.ch[3].remaining_words, 585u);
}

TEST_F(DmaTest, MdecInputMovesInBulkWithinTheCycleBudget) {
    for (uint32_t i = 0; i < 64; i++)
        set_ram_word(0x30000 + 4 * i, 0xDEC00000 + i);
    g_fake.mdec_in_capacity = 1000;
    g_fake.mdec_in_chunk = 16;
    dma_write(PSX_DMA_DICR, enable_irq(0) | kMaster);
    dma_set(0, 0x30000, (2u << 16) | 32, kBusy | kSync1 | kToDevice);
    EXPECT_TRUE(g_fake.mdec_in.empty()); // nothing moves inside the register write

    dma_advance(40);
    EXPECT_EQ(g_fake.mdec_in.size(), 40u);
    EXPECT_EQ(g_fake.mdec_bulk_calls, 3u);
    EXPECT_EQ(madr(0), 0x30000u + 160);
    EXPECT_EQ(dma_read(PSX_DMA_BASE + 4), (1u << 16) | 32) << "one block not yet wholly moved";
    dma_advance(24);
    ASSERT_EQ(g_fake.mdec_in.size(), 64u);
    EXPECT_EQ(dma_read(PSX_DMA_BASE + 4), 32u);
    EXPECT_EQ(g_fake.mdec_in[63], 0xDEC0003Fu);
    EXPECT_EQ(chcr(0) & kBusy, 0u);
    EXPECT_EQ(dicr() & flag(0), flag(0));
    EXPECT_EQ(g_fake.mdec_debug, (std::vector<DeviceCall>{{"in_end", 0x30100, 64}}));
}

TEST_F(DmaTest, MdecInputWaitsUnpaidWhileTheDecoderIsBusy) {
    dma_set(0, 0x30000, (1u << 16) | 8, kBusy | kSync1 | kToDevice);
    dma_advance(1000); // the decoder takes nothing: the cycles are not credited
    g_fake.mdec_in_capacity = 100;
    dma_advance(3);
    EXPECT_EQ(g_fake.mdec_in.size(), 3u);
}

TEST_F(DmaTest, MdecInputSteppingBackwardsMovesWordByWord) {
    set_ram_word(0x30008, 1);
    set_ram_word(0x30004, 2);
    g_fake.mdec_in_capacity = 100;
    dma_set(0, 0x30008, 2, kBusy | kToDevice | kStepBack);
    dma_advance(5);
    EXPECT_EQ(g_fake.mdec_in, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(g_fake.mdec_bulk_calls, 0u);
    EXPECT_EQ(chcr(0) & kBusy, 0u);
}

TEST_F(DmaTest, MdecOutputTakesFourteenCyclesPerWord) {
    g_fake.mdec_out = {7, 8, 9};
    dma_set(1, 0x40000, 3, kBusy);
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    dma_advance(27);
    EXPECT_EQ(ram_word(0x40000), 7u);
    EXPECT_EQ(ram_word(0x40004), 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(15);
    EXPECT_EQ(ram_word(0x40008), 9u);
    EXPECT_EQ(chcr(1) & kBusy, 0u);
    EXPECT_EQ(g_fake.mdec_debug, (std::vector<DeviceCall>{{"out_end", 0x4000C, 3}}));
}

TEST_F(DmaTest, MdecChannelInTheWrongDirectionEndsWithoutMovingWords) {
    g_fake.mdec_in_capacity = 100;
    dma_write(PSX_DMA_DICR, enable_irq(0) | kMaster);
    dma_set(0, 0x30000, 4, kBusy); // device to RAM on the input channel
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_TRUE(g_fake.mdec_in.empty());
    EXPECT_EQ(chcr(0) & kBusy, 0u);
    EXPECT_EQ(dicr() & flag(0), flag(0));
}

TEST_F(DmaTest, ClearingTheBusyBitCancelsWithoutAFlag) {
    g_fake.mdec_in_capacity = 100;
    dma_write(PSX_DMA_DICR, enable_irq(0) | kMaster);
    dma_set(0, 0x30000, 64, kBusy | kToDevice);
    dma_advance(10);
    dma_write(PSX_DMA_BASE + 8, kToDevice);
    dma_advance(100);
    EXPECT_EQ(g_fake.mdec_in.size(), 10u);
    EXPECT_EQ(dicr() & flag(0), 0u);
    EXPECT_TRUE(g_fake.irq_raises.empty());
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);

    // A countdown is cancelled the same way.
    dma_set(4, 0x8000, 4, kBusy | kToDevice);
    dma_write(PSX_DMA_BASE + 0x48, 0);
    dma_advance(1000);
    EXPECT_EQ(dicr() & flag(4), 0u);
}

TEST_F(DmaTest, DisabledChannelStaysBusyAndIsNotStartedLater) {
    dma_write(PSX_DMA_DPCR, 0);
    dma_write(PSX_DMA_DICR, enable_irq(6) | kMaster);
    dma_set(6, 0x1000, 4, kBusy | kTrigger);
    EXPECT_EQ(chcr(6) & (kBusy | kTrigger), kBusy | kTrigger);
    EXPECT_EQ(ram_word(0x1000), 0u);
    EXPECT_EQ(madr(6), 0x1000u);
    EXPECT_EQ(dma_read(PSX_DMA_BASE + 0x64), 4u);
    EXPECT_EQ(dicr() & flag(6), 0u);
    dma_write(PSX_DMA_DPCR, 0x0FFFFFFF);
    EXPECT_EQ(ram_word(0x1000), 0u);
    // Only a CHCR write that covers the busy bit starts it.
    dma_write_masked(PSX_DMA_BASE + 0x68, 0, 0xFF);
    EXPECT_EQ(ram_word(0x1000), 0u);
    dma_write(PSX_DMA_BASE + 0x68, kBusy);
    EXPECT_EQ(ram_word(0x1000), 0xFFCu);
}

TEST_F(DmaTest, DicrInterruptRisesOnlyOnTheEdgeOfBit31) {
    // Leave flag 26 pending with the master off.
    dma_write(PSX_DMA_DICR, enable_irq(2));
    dma_set(2, 0, 0x10, kBusy | kSync1 | kToDevice); // BA 0: completes at once, flag, no IRQ
    dma_write(PSX_DMA_DICR, enable_irq(2) | kMaster);
    dma_set(2, 0, 0x10, kBusy | kSync1 | kToDevice);
    ASSERT_EQ(dicr() & 0x7F000000, flag(2));
    dma_write(PSX_DMA_DICR, 0); // keeps the flag, clears the enables
    g_fake.irq_raises.clear();

    dma_write(PSX_DMA_DICR, 0x00800000);
    EXPECT_EQ(g_fake.irq_raises, (std::vector<DeviceCall>{{"irq", 3, 0x04}}));
    dma_write(PSX_DMA_DICR, 0x00800000);
    EXPECT_EQ(g_fake.irq_raises.size(), 1u);
    dma_write(PSX_DMA_DICR, 0x04800000);
    EXPECT_EQ(dicr(), 0x00800000u);
    dma_write(PSX_DMA_DICR, 0x04000000);
    EXPECT_EQ(dicr(), 0u);
    EXPECT_EQ(g_fake.irq_raises.size(), 1u);

    // The force bit raises by itself and keeps bit 31 up.
    dma_write(PSX_DMA_DICR, 1u << 15);
    EXPECT_EQ(g_fake.irq_raises.size(), 2u);
    EXPECT_EQ(dicr() >> 31, 1u);
}

// Block-synchronised transfers count their block count down to 0 and leave the block size; the
// words of a transfer started at once leave BCR as written.
TEST_F(DmaTest, BlockCountReadsBackCountedDown) {
    struct Case {
        int ch;
        uint32_t bcr, chcr, after;
    };
    const Case cases[] = {
        {2, 0x00010001, kBusy | kSync1 | kToDevice, 0x00000001},
        {2, 0x00030002, kBusy | kSync1 | kToDevice, 0x00000002},
        {2, 0x00020004, kBusy | kSync1, 0x00000004},
        {4, 0x00040010, kBusy | kSync1 | kToDevice, 0x00000010},
        {5, 0x00000004, kBusy, 0x00000004},
        {6, 0x00000004, kBusy | kTrigger, 0x00000004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.ch << " BCR 0x" << std::hex << c.bcr);
        dma_set(c.ch, 0x8000, c.bcr, c.chcr);
        dma_advance(0x10000);
        EXPECT_EQ(chcr(c.ch) & kBusy, 0u);
        EXPECT_EQ(mmio_read32(PSX_DMA_BASE + 0x10 * c.ch + 4), c.after);
    }
}

// A linked list ends at the first next pointer with bit 23 set, which MADR then holds.
TEST_F(DmaTest, LinkedListEndsOnAnyPointerWithBit23) {
    for (uint32_t end : {0x800000u, 0x800001u, 0xFFFFF0u, 0xFFFFFFu}) {
        SCOPED_TRACE(::testing::Message() << std::hex << end);
        fake_devices_reset();
        set_ram_word(0x2000, 0x01000000 | end);
        set_ram_word(0x2004, 0xAAAA0001);
        dma_set(2, 0x002000, 0, kBusy | kSync2 | kToDevice);
        EXPECT_EQ(g_fake.list_nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 1}}));
        EXPECT_EQ(g_fake.gp0_words, (std::vector<uint32_t>{0xAAAA0001}));
        EXPECT_EQ(mmio_read32(PSX_DMA_BASE + 0x20), end);
        dma_advance(100);
    }
}

TEST_F(DmaTest, AddressReadsBackWith24Bits) {
    mmio_write32(PSX_DMA_BASE + 0x20, 0x80123456);
    EXPECT_EQ(mmio_read32(PSX_DMA_BASE + 0x20), 0x00123456u);
    mmio_write16(PSX_DMA_BASE + 0x22, 0xFFFF);
    EXPECT_EQ(mmio_read32(PSX_DMA_BASE + 0x20), 0x00FF3456u);
    // It advances as the words move: a block transfer leaves it past the last word.
    set_ram_word(0x5000, 1);
    dma_set(2, 0x80005000, (2u << 16) | 2, kBusy | kSync1 | kToDevice);
    EXPECT_EQ(mmio_read32(PSX_DMA_BASE + 0x20), 0x5010u);
}

// The channel's own enable sets its flag whether or not the master enable is on; the master
// enable turns flags into bit 31 and the interrupt. Bits 6-14 always read 0.
TEST_F(DmaTest, DicrFlagsFollowTheChannelEnableAndBit31TheMaster) {
    mmio_write32(PSX_DMA_DICR, enable_irq(6) | 0xFFFF);
    EXPECT_EQ(mmio_read32(PSX_DMA_DICR), 0x80000000u | enable_irq(6) | 0x803F)
        << "bits 0-5 and the force bit are kept";
    mmio_write32(PSX_DMA_DICR, enable_irq(6));
    g_fake.irq_raises.clear();
    dma_set(6, 0x1000, 4, kBusy | kTrigger);
    EXPECT_EQ(mmio_read32(PSX_DMA_DICR), enable_irq(6) | flag(6));
    EXPECT_EQ(dma_irqs(), 0u);
    dma_set(5, 0x1000, 4, kBusy); // its enable is off: no flag
    EXPECT_EQ(mmio_read32(PSX_DMA_DICR), enable_irq(6) | flag(6));
    mmio_write32(PSX_DMA_DICR, enable_irq(6) | kMaster);
    EXPECT_EQ(mmio_read32(PSX_DMA_DICR), 0x80000000u | kMaster | enable_irq(6) | flag(6));
    EXPECT_EQ(dma_irqs(), 1u);
    mmio_write32(PSX_DMA_DICR, kMaster | flag(6)); // acknowledged by writing 1
    EXPECT_EQ(mmio_read32(PSX_DMA_DICR), kMaster);
}

TEST_F(DmaTest, RegistersReadBackAndUnknownOnesAreOpen) {
    dma_set(5, 0x123, 0x456, 0x789);
    EXPECT_EQ(dma_read(0x1F8010D0), 0x123u);
    EXPECT_EQ(dma_read(0x1F8010D4), 0x456u);
    EXPECT_EQ(dma_read(0x1F8010D8), 0x789u);
    EXPECT_EQ(dma_read(0x1F8010DC), 0u);
    EXPECT_EQ(dma_get_dpcr(), 0x0FFFFFFFu);
    EXPECT_EQ(psx_io_dispatch_stats()->openbus_reads, 0u);
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    EXPECT_EQ(psx_io_dispatch_stats()->openbus_reads, 1u);
    dma_write(0x1F8010DC, 1);
    EXPECT_EQ(psx_io_dispatch_stats()->openbus_writes, 0u);
    dma_write(0x1F8010F8, 1);
    dma_write(0x1F8010FC, 1);
    EXPECT_EQ(psx_io_dispatch_stats()->openbus_writes, 2u);
}

TEST_F(DmaTest, ExpansionChannelReadsOrZeroesAndCompletesAtOnce) {
    set_ram_word(0x7000, 0x1234);
    set_ram_word(0x7004, 0x5678);
    dma_set(5, 0x7000, 2, kBusy);
    EXPECT_EQ(ram_word(0x7000), 0u);
    EXPECT_EQ(ram_word(0x7004), 0u);
    EXPECT_EQ(madr(5), 0x7008u);
    EXPECT_EQ(chcr(5) & kBusy, 0u);
}

TEST_F(DmaTest, QueriesHonourTheMaskAndTheEnables) {
    dma_set(4, 0x8000, 2, kBusy | kToDevice); // 96 cycles
    EXPECT_EQ(dma_cycles_to_irq(~(1u << 3)), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 96u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFFFFFFFF), 0xFFFFFFFFu);
    dma_write(PSX_DMA_DICR, enable_irq(4) | kMaster);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFFFFFFFF), 96u);
}

TEST_F(DmaTest, OverlongTransferHaltsWithTheRegistersInTheReason) {
    EXPECT_EXIT(dma_set(4, 0x8000, (9u << 16) | 0xFFFF, kBusy | kSync1 | kToDevice),
                ::testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x8FFF7 words \\(MADR=0x00008000 "
                "BCR=0x0009FFFF CHCR=0x01000201\\)");
    EXPECT_EQ(read_file_bytes(dir() / "psx_crash.txt"),
              "DMA ch4 insane transfer length 0x8FFF7 words (MADR=0x00008000 BCR=0x0009FFFF "
              "CHCR=0x01000201)\n");
}

TEST_F(DmaTest, LongestAllowedTransferRuns) {
    dma_set(5, 0, (8u << 16) | 0, kBusy | kSync1); // 8 × 0x10000 = 0x80000 words
    EXPECT_EQ(chcr(5) & kBusy, 0u);
}

TEST_F(DmaTest, SnapshotRoundTripsAndRefusesOtherLengths) {
    g_fake.mdec_in_capacity = 0;
    dma_write(PSX_DMA_DICR, enable_irq(4) | kMaster | 0x3F);
    dma_set(0, 0x30000, 64, kBusy | kToDevice);
    dma_set(3, 0x10000, 512, kBusy);
    dma_set(4, 0x8000, 3, kBusy | kToDevice);
    dma_advance(5);
    ASSERT_EQ(dma_snapshot_bytes(), 209u);
    std::vector<uint8_t> a(209), b(209, 0xEE);
    dma_snapshot_write(a.data());

    EXPECT_EQ(dma_snapshot_read(a.data(), 208), 0);
    std::vector<uint8_t> same(209);
    dma_snapshot_write(same.data());
    EXPECT_EQ(same, a);
    EXPECT_EQ(dma_snapshot_read(nullptr, 209), 0);

    dma_init();
    dma_snapshot_write(b.data());
    EXPECT_NE(b, a);
    EXPECT_EQ(dma_snapshot_read(a.data(), 209), 1);
    dma_snapshot_write(b.data());
    EXPECT_EQ(b, a);
    // The layout is fixed: DPCR at 84, the SPU countdown record at 146 + 4 × 9.
    EXPECT_EQ(a[84], 0xFF);
    EXPECT_EQ(a[146 + 36], 1);
    EXPECT_EQ(a[146 + 36 + 5], 144 - 5);
    // The restored countdown still runs out.
    dma_advance(139);
    EXPECT_EQ(dicr() & flag(4), flag(4));
}

// Images the controller could not have written are refused with nothing changed. Offsets are
// the layout's: DICR at 88; the CD-ROM transfer record at 128 (active, started, words asked
// for, words left, cycles, start); the completion records from 146, 9 bytes each.
TEST_F(DmaTest, SnapshotRefusesFieldsTheControllerCannotHold) {
    g_fake.mdec_in_capacity = 0;
    dma_write(PSX_DMA_DICR, enable_irq(4) | kMaster | 0x3F);
    dma_set(3, 0x10000, 512, kBusy);
    dma_set(4, 0x8000, 3, kBusy | kToDevice);
    dma_advance(5);
    std::vector<uint8_t> good(209);
    dma_snapshot_write(good.data());
    ASSERT_EQ(good[128], 1) << "the CD-ROM transfer is under way";
    struct Corruption {
        size_t offset;
        uint32_t value;
        int width;
        const char* what;
    };
    const Corruption cases[] = {
        {88, 0x00000100u, 4, "reserved DICR bit 8"},
        {88, 0x80000000u, 4, "DICR bit 31, computed on read"},
        {128, 2, 1, "active flag 2"},
        {129, 7, 1, "started flag 7"},
        {134, 513, 4, "more words left than asked for"},
        {142, 0x200000, 4, "start past the end of RAM"},
        {142, 0x10002, 4, "start not on a word"},
        {146 + 9 * 4, 2, 1, "completion pending flag 2"},
    };
    for (const Corruption& c : cases) {
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < c.width; ++i)
            bad[c.offset + size_t(i)] = uint8_t(c.value >> (8 * i));
        dma_init();
        std::vector<uint8_t> before(209), after(209);
        dma_snapshot_write(before.data());
        EXPECT_EQ(dma_snapshot_read(bad.data(), 209), 0) << c.what;
        dma_snapshot_write(after.data());
        EXPECT_EQ(after, before) << c.what;
    }
    EXPECT_EQ(dma_snapshot_read(good.data(), 209), 1);
}

} // namespace
