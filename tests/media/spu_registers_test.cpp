// The SPU's register window, sound RAM through the transfer port and DMA, key on and key off,
// and the interrupt raised when an access touches the IRQ address.
#include "tests/media/spu_fixture.h"

#include "core/io_dispatch.h"

using namespace spu_test;

namespace {

TEST_F(SpuTest, VolumeRegistersSetTheCurrentLevelOrRestartTheSweep) {
    spu_write(voice_addr(5, 0), 0x1234);
    EXPECT_EQ(spu_read(voice_addr(5, 0)), 0x1234u);
    EXPECT_EQ(spu_read(0x1F801E00 + 4 * 5), 0x2468u);
    SpuVoiceState s;
    spu_get_voice_state(5, &s);
    EXPECT_EQ(s.vol_cur_l, 0x2468);
    // Sweep mode keeps the level where it was; reads of the register then give that level.
    spu_write(voice_addr(5, 0), 0x8000);
    EXPECT_EQ(spu_read(voice_addr(5, 0)), 0x2468u);
    EXPECT_EQ(spu_read(0x1F801E00 + 4 * 5), 0x2468u);
    // Main volume: the same rule, and its current value at 0x1F801DB8.
    spu_write(kMainVolR, 0x4001);
    EXPECT_EQ(spu_read(0x1F801DBA), 0x8002u);
    EXPECT_EQ(spu_read(kMainVolR), 0x4001u);
}

TEST_F(SpuTest, ReadsOutsideTheWindowsAreZeroAndWritesThereAreIgnored) {
    for (uint32_t a : {0x1F801E60u, 0x1F801F00u, 0x1F801BFEu}) {
        spu_write(a, 0xFFFF);
        EXPECT_EQ(spu_read(a), 0u) << std::hex << a;
    }
    // Only the low 16 bits of a write count.
    spu_write(voice_addr(0, 4), 0xABCD1234);
    EXPECT_EQ(spu_read(voice_addr(0, 4)), 0x1234u);
}

// A guest's word store reaches both halfword registers it covers, low half at its address.
TEST_F(SpuTest, WordStoresThroughTheBusLandBothHalves) {
    mmio_write32(voice_addr(3, 4), 0x0FFF1000); // pitch, then the start address
    EXPECT_EQ(spu_read(voice_addr(3, 4)), 0x1000u);
    EXPECT_EQ(spu_read(voice_addr(3, 6)), 0x0FFFu);
    mmio_write32(kMainVolL, 0x00003FFF); // main volume left, then right
    EXPECT_EQ(mmio_read16(kMainVolL), 0x3FFFu);
    EXPECT_EQ(mmio_read16(kMainVolR), 0u);
}

TEST_F(SpuTest, KeyOnTakesAlignedAddressesAndRestartsTheVoice) {
    put_ram(0x2000, flat_block(1, 0));
    setup_voice(17, 0x2008, 0x1000, 0x00FF, 0);
    spu_write(voice_addr(17, 0xE), 0x0403); // odd: repeat address loses bit 3
    EXPECT_EQ(spu_read(voice_addr(17, 0xE)), 0x0403u);
    SpuVoiceState s;
    spu_get_voice_state(17, &s);
    EXPECT_EQ(s.repeat_addr, 0x2010u);
    spu_write(kKonHi, 0x0002);
    spu_get_voice_state(17, &s);
    EXPECT_EQ(s.active, 1u);
    EXPECT_EQ(s.cur_addr, 0x2000u); // start register 0x401: bit 0 ignored
    EXPECT_EQ(s.repeat_addr, 0x2010u);
    EXPECT_EQ(s.sample_idx, 28);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.kon, 0x20000u);
    const std::vector<SpuEvent> e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(e[0].v, 17);
    EXPECT_EQ(e[0].pitch, 0x1000);
    EXPECT_EQ(e[0].addr, 0x2000u);
    EXPECT_EQ(e[0].adsr, 0x00FFu);
    EXPECT_EQ(e[0].vol, 0x3FFF3FFFu);
    // Key off of an inactive voice does nothing; of an active one it starts the release.
    key_off(3);
    key_off(17);
    spu_get_voice_state(17, &s);
    EXPECT_EQ(s.env_phase, 3);
    EXPECT_EQ(events().size(), 2u);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.key_on_count, 1u);
    EXPECT_EQ(d.active_mask, 1u << 17);
}

TEST_F(SpuTest, TransferFifoAndDmaMoveWordsAndWrapAtTheEnd) {
    spu_write(kTransferAddr, 0x0100);
    spu_write(kFifo, 0xBEEF);
    spu_write(kFifo, 0x1234);
    const uint8_t* ram = spu_get_ram();
    EXPECT_EQ(ram[0x800], 0xEF);
    EXPECT_EQ(ram[0x801], 0xBE);
    EXPECT_EQ(ram[0x802], 0x34);
    spu_dma_write(0xA1B2C3D4);
    EXPECT_EQ(ram[0x804], 0xD4);
    EXPECT_EQ(ram[0x807], 0xA1);
    spu_write(kTransferAddr, 0x0100);
    EXPECT_EQ(spu_dma_read(), 0x1234BEEFu);
    EXPECT_EQ(spu_dma_read(), 0xA1B2C3D4u);
    EXPECT_EQ(spu_dma_ready(), 1);

    // The last halfword through the port is stored, the address wraps to 0.
    spu_write(kTransferAddr, 0xFFFF);
    spu_write(kFifo, 0x0000); // 0x7FFF8
    spu_write(kFifo, 0x0000);
    spu_write(kFifo, 0x0000);
    spu_write(kFifo, 0x5566); // 0x7FFFE
    EXPECT_EQ(ram[0x7FFFE], 0x66);
    EXPECT_EQ(ram[0x7FFFF], 0x55);
    EXPECT_EQ(spu_dma_read(), 0u) << "the port wrapped to 0";
    // A DMA word at 0x7FFFE would run past the end: dropped, the address becomes 2.
    spu_write(kTransferAddr, 0xFFFF);
    spu_write(kFifo, 0x7777); // 0x7FFF8
    spu_write(kFifo, 0x7777);
    spu_write(kFifo, 0x7777);
    spu_dma_write(0x11223344); // 0x7FFFE: dropped
    EXPECT_EQ(ram[0x7FFFE], 0x66);
    EXPECT_EQ(ram[0x00], 0x00);
    spu_write(kFifo, 0xCAFE);
    EXPECT_EQ(ram[2], 0xFE) << "the address after the dropped word is 2";
    EXPECT_EQ(ram[0], 0x00);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
    uint8_t peek[8] = {};
    EXPECT_EQ(spu_ram_peek(0x7FFFC, peek, 8), 4u);
    EXPECT_EQ(peek[0], 0x77);
    EXPECT_EQ(peek[2], 0x66);
    EXPECT_EQ(spu_ram_peek(0x80000, peek, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
}

// Accesses that touch the programmed unit raise line 9 once until the guest acknowledges.
TEST_F(SpuTest, IrqAddressHitsRaiseOnceUntilAcknowledged) {
    spu_write(kIrqAddr, 0x0200);
    spu_write(kSpuCnt, 0x0040);
    spu_write(kTransferAddr, 0x0FFE / 8); // 0x0FF8
    spu_dma_write(0);                     // 0xFF8-0xFFB: unit 0x1FF only
    spu_dma_write(0);                     // 0xFFC-0xFFF
    EXPECT_FALSE(irq_line());
    // A word at 0xFFE would straddle units 0x1FF and 0x200; the port walks there in halves.
    spu_write(kFifo, 0x1111); // 0x1000: unit 0x200
    EXPECT_TRUE(irq_line());
    EXPECT_EQ(spu_read(kSpuStat) & 0x40, 0x40u);
    std::vector<SpuEvent> e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, SPU_EV_IRQ);
    EXPECT_EQ(e[0].v, 0xFF);
    EXPECT_EQ(e[0].addr, 0x1000u);
    i_stat = 0;
    spu_write(kTransferAddr, 0x0200);
    spu_dma_write(0x12345678);
    EXPECT_FALSE(irq_line()) << "no second interrupt before the acknowledge";
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(spu_get_ram()[0x1000], 0x78) << "the word is still stored";
    // Acknowledge, re-arm: writing the transfer address equal to the IRQ address hits at once.
    spu_write(kSpuCnt, 0x0000);
    EXPECT_EQ(spu_read(kSpuStat) & 0x40, 0u);
    spu_write(kTransferAddr, 0x0300);
    spu_write(kSpuCnt, 0x0040);
    EXPECT_FALSE(irq_line());
    EXPECT_FALSE(irq_line());
    spu_write(kTransferAddr, 0x0200);
    EXPECT_TRUE(irq_line());
}

// A DMA word is checked unit by unit over its four bytes; the transfer port's halves bring the
// address to places a word alone never starts at.
TEST_F(SpuTest, DmaWordsAreCheckedOverEveryUnitTheyTouch) {
    struct Case {
        uint32_t start;
        int halves;
        uint16_t irq_units;
        bool hit;
        uint32_t addr;
    } cases[] = {
        {0x0FF8, 3, 0x200, true, 0x1000}, // 0xFFE-0x1001 covers units 0x1FF and 0x200
        {0x0FF8, 2, 0x200, false, 0},     // 0xFFC-0xFFF stays in unit 0x1FF
        {0x1000, 3, 0x201, true, 0x1008}, // 0x1006-0x1009
        {0x1008, 0, 0x200, false, 0},     // the unit above
        {0x7FFF8, 3, 0x0000, true, 0x0},  // past the end: the unit folds to 0
        {0x7FFF0, 4, 0xFFFF, true, 0x7FFF8},
    };
    for (const Case& c : cases) {
        spu_init();
        i_stat = 0;
        spu_write(kIrqAddr, c.irq_units);
        spu_write(kTransferAddr, c.start / 8);
        spu_write(kSpuCnt, 0x0040);
        for (int k = 0; k < c.halves; ++k)
            spu_write(kFifo, 0);
        ASSERT_FALSE(irq_line()) << std::hex << c.start;
        spu_dma_write(0x01020304);
        EXPECT_EQ(irq_line(), c.hit) << std::hex << c.start << " " << c.halves;
        if (c.hit) {
            ASSERT_EQ(events().size(), 1u);
            EXPECT_EQ(events()[0].addr, c.addr);
        }
    }
}

TEST_F(SpuTest, StatusAndLatchReads) {
    // Enabling the IRQ with the transfer and IRQ addresses both at 0 is itself a hit.
    spu_write(kSpuCnt, 0xC0BF);
    EXPECT_EQ(spu_read(kSpuStat), 0x3Fu | 0x80u) << "SPUCNT bit 5 shows as bit 7";
    spu_write(kSpuCnt, 0xC0FF);
    EXPECT_EQ(spu_read(kSpuStat), 0xFFu);
    EXPECT_TRUE(irq_line());
    spu_write(kEndxLo, 0xFFFF);
    EXPECT_EQ(spu_read(kEndxLo), 0u) << "ENDX writes have no effect";
    spu_write(voice_addr(2, 0xC), 0x4444);
    EXPECT_EQ(spu_read(voice_addr(2, 0xC)), 0u) << "the envelope register reads the level";
    spu_write(0x1F801D90, 0x00F0);
    spu_write(0x1F801D96, 0x0081);
    SpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.pmon, 0xF0u);
    EXPECT_EQ(g.non, 0x00810000u);
    EXPECT_EQ(g.ctrl, 0xC0FF);
    EXPECT_EQ(g.reverb_on, 1);
}

} // namespace
