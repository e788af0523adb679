// The DMA controller's diagnostic records: trace ring, CD-ROM transfer history, CD DMA log and
// the register view.
#include <gtest/gtest.h>

#include "core/dma_diagnostics.h"
#include "core/interrupts.h"
#include "device_io_fixture.h"
#include "core/session_values.h"

namespace {

class DmaDiagnosticsTest : public DeviceIoTest {
  protected:
    void SetUp() override {
        DeviceIoTest::SetUp();
        dma_write(PSX_DMA_DPCR, 0x0FFFFFFF);
        dma_debug_clear_trace();
        i_stat = 0;
    }
    // One completed channel-3 transfer of `words` words into RAM at `addr`.
    static void cd_transfer(uint32_t addr, uint32_t words, uint32_t chcr_extra = 0) {
        for (uint32_t i = 0; i < words; i++)
            g_fake.cdrom_words.push_back(0xCD000000 + i);
        dma_set(3, addr, words, kBusy | chcr_extra);
        dma_advance(words);
    }
    static const DmaTraceEntry& trace_at(uint64_t seq) {
        const DmaTraceEntry* ring = nullptr;
        dma_debug_get_trace(&ring);
        return ring[seq % PSX_DMA_TRACE_SIZE];
    }
    static const CdDmaHistoryEntry& history_at(uint64_t seq) {
        const CdDmaHistoryEntry* ring = nullptr;
        dma_debug_get_cdrom_history(&ring);
        return ring[seq % PSX_CDROM_DMA_HISTORY_SIZE];
    }
};

TEST_F(DmaDiagnosticsTest, TraceRecordsStartWriteAndCompletion) {
    psx_set_frame_count(0x100000007ull);
    psx_dispatcher()->current_func_addr = 0x80020000;
    g_debug_last_store_pc = 0x80020040;
    dma_write(PSX_DMA_DICR, (1u << 22) | (1u << 23));
    dma_set(6, 0x1000, 4, kBusy | kTrigger);
    psx_set_frame_count(0);
    ASSERT_EQ(dma_debug_get_trace(nullptr), 3u);

    const DmaTraceEntry& w = trace_at(0);
    EXPECT_EQ(w.kind, uint32_t(PSX_DMA_TRACE_DICR_WRITE));
    EXPECT_EQ(w.frame, 7u);
    EXPECT_EQ(w.ch, -1);
    EXPECT_EQ(w.reg_addr, 0x1F8010F4u);
    EXPECT_EQ(w.value, (1u << 22) | (1u << 23));
    EXPECT_EQ(w.mask, 0xFFFFFFFFu);
    EXPECT_EQ(w.dicr_before, 0u);
    EXPECT_EQ(w.dicr_after, (1u << 22) | (1u << 23));
    EXPECT_EQ(w.func, 0x80020000u);
    EXPECT_EQ(w.pc, 0x80020040u);

    const DmaTraceEntry& s = trace_at(1);
    EXPECT_EQ(s.kind, uint32_t(PSX_DMA_TRACE_START));
    EXPECT_EQ(s.ch, 6);
    EXPECT_EQ(s.words, 4u);
    EXPECT_EQ(s.madr, 0x1000u);
    EXPECT_EQ(s.bcr, 4u);
    EXPECT_EQ(s.chcr, kBusy); // the trigger bit is already cleared
    EXPECT_EQ(s.dpcr, 0x0FFFFFFFu);
    EXPECT_EQ(s.dicr_before, s.dicr_after);

    const DmaTraceEntry& c = trace_at(2);
    EXPECT_EQ(c.kind, uint32_t(PSX_DMA_TRACE_COMPLETE));
    EXPECT_EQ(c.seq, 2u);
    EXPECT_EQ(c.chcr, 0u);
    EXPECT_EQ(c.words, 0u);
    EXPECT_EQ(c.dicr_before >> 31, 0u);
    EXPECT_EQ(c.dicr_after, 0x80000000u | (1u << 30) | (1u << 22) | (1u << 23));
    EXPECT_EQ(c.i_stat_before, 0u);
    EXPECT_EQ(c.i_stat_after, 1u << PSX_IRQ_DMA);
}

TEST_F(DmaDiagnosticsTest, TraceRingWrapsBySequence) {
    for (int i = 0; i < PSX_DMA_TRACE_SIZE + 1; i++)
        dma_write(PSX_DMA_DICR, 0);
    EXPECT_EQ(dma_debug_get_trace(nullptr), uint64_t(PSX_DMA_TRACE_SIZE) + 1);
    const DmaTraceEntry* ring = nullptr;
    dma_debug_get_trace(&ring);
    EXPECT_EQ(ring[0].seq, uint64_t(PSX_DMA_TRACE_SIZE));
    EXPECT_EQ(ring[1].seq, 1u);
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
    EXPECT_EQ(ring[0].seq, 0u);
}

TEST_F(DmaDiagnosticsTest, HistoryKeepsFirstAndLastSixteenWords) {
    g_fake.snapshot.last_sector_lba = 1234;
    g_fake.snapshot.sector_size = 2048;
    g_fake.snapshot.sector_available = 1;
    g_fake.snapshot.mode = 0x80;
    const uint64_t seq = dma_debug_get_cdrom_history(nullptr);
    cd_transfer(0x20000, 40);
    ASSERT_EQ(dma_debug_get_cdrom_history(nullptr), seq + 1);

    const CdDmaHistoryEntry& e = history_at(seq);
    EXPECT_EQ(e.seq, seq);
    EXPECT_EQ(e.completed, 1);
    EXPECT_EQ(e.requested_words, 40u);
    EXPECT_EQ(e.moved_words, 40u);
    EXPECT_EQ(e.start_addr, 0x20000u);
    EXPECT_EQ(e.final_addr, 0x20000u + 160);
    EXPECT_EQ(e.lba, 1234u);
    EXPECT_EQ(e.sector_size, 2048u);
    EXPECT_EQ(e.mode, 0x80); // the last sector's mode byte is 0: the Setmode register
    EXPECT_EQ(e.sector_read_pos_start, 0u);
    EXPECT_EQ(e.sector_read_pos_end, 160u);
    EXPECT_EQ(e.sector_available_start, 1);
    EXPECT_EQ(e.sector_available_end, 0);
    EXPECT_EQ(e.bcr, 40u);
    EXPECT_EQ(e.chcr, kBusy);
    ASSERT_EQ(e.first_count, 16);
    ASSERT_EQ(e.last_count, 16);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(e.first_words[i], 0xCD000000 + i);
        EXPECT_EQ(e.last_words[i], 0xCD000000 + 24 + i);
    }
}

TEST_F(DmaDiagnosticsTest, CancelledTransferIsStoredIncomplete) {
    const uint64_t seq = dma_debug_get_cdrom_history(nullptr);
    g_fake.cdrom_words.assign(3, 0x77);
    dma_set(3, 0x20000, 10, kBusy);
    dma_advance(10); // only three words arrive
    dma_write(PSX_DMA_BASE + 0x38, 0);
    const CdDmaHistoryEntry& e = history_at(seq);
    EXPECT_EQ(e.completed, 0);
    EXPECT_EQ(e.moved_words, 3u);
    EXPECT_EQ(e.final_addr, 0x2000Cu);
    EXPECT_EQ(e.first_count, 3);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaDiagnosticsTest, LogRecordsForwardLoadsBelowTheCeiling) {
    const uint32_t total0 = cd_dma_log_get_total();
    cd_transfer(0x20000, 8); // no Setloc yet: not logged
    EXPECT_EQ(cd_dma_log_get_total(), total0);
    g_fake.setloc_lba = 500;
    cd_transfer(0x20000, 8);
    cd_transfer(0x1C0000, 8);           // top of RAM: not logged
    cd_transfer(0x30000, 8, kStepBack); // backwards: not logged
    cd_transfer(0x1FFFF0, 8);           // wraps past the end: not logged (above the ceiling)
    g_fake.setloc_lba = 501;
    cd_transfer(0x1BFFF8, 8); // just below the ceiling
    ASSERT_EQ(cd_dma_log_get_total(), total0 + 2);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(total0, &lba, &dest, &size);
    EXPECT_EQ(lba, 500);
    EXPECT_EQ(dest, 0x20000u);
    EXPECT_EQ(size, 32u);
    cd_dma_log_get_entry(total0 + 1, &lba, &dest, &size);
    EXPECT_EQ(lba, 501);
    EXPECT_EQ(size, 32u);
}

// Runs last among the log tests in this program: it fills the never-cleared log past its size.
TEST_F(DmaDiagnosticsTest, LogLookupsBeforeAndAfterTheRingWraps) {
    g_fake.setloc_lba = 9;
    int32_t lba = 0;
    uint32_t dest = 0xABCD, size = 0xABCD;
    // Before the ring wraps, every entry written is still there, the first one included.
    if (cd_dma_log_get_total() == 0) cd_transfer(0x20000, 1);
    ASSERT_LT(cd_dma_log_get_total(), uint32_t(PSX_CD_DMA_LOG_SIZE));
    cd_dma_log_get_entry(0, &lba, &dest, &size);
    EXPECT_GE(lba, 0);
    lba = 0;
    dest = size = 0xABCD;
    cd_dma_log_get_entry(cd_dma_log_get_total(), &lba, &dest, &size);
    EXPECT_EQ(lba, -1);
    EXPECT_EQ(dest, 0xABCDu);

    while (cd_dma_log_get_total() < 70000)
        cd_transfer(0x20000 + 4 * (cd_dma_log_get_total() & 0xFF), 1);
    cd_dma_log_get_entry(4000, &lba, &dest, &size);
    EXPECT_EQ(lba, -1);
    cd_dma_log_get_entry(4464, &lba, &dest, &size);
    EXPECT_EQ(lba, 9);
    EXPECT_EQ(dest, 0x20000u + 4 * (4464 & 0xFF));
    EXPECT_EQ(size, 4u);
}

TEST_F(DmaDiagnosticsTest, DebugStateShowsAsyncAndCountdownProgress) {
    g_fake.cdrom_words.assign(2, 1);
    dma_set(3, 0x20000, 10, kBusy);
    dma_advance(5);
    dma_set(4, 0x8000, 2, kBusy | kToDevice);
    DmaDebugState st{};
    dma_debug_get_state(&st);
    dma_debug_get_state(nullptr);
    EXPECT_EQ(st.dpcr, 0x0FFFFFFFu);
    EXPECT_EQ(st.ch[3].active, 1u);
    EXPECT_EQ(st.ch[3].remaining_words, 8u);
    EXPECT_EQ(st.ch[3].cycles_accum, 3u);
    EXPECT_EQ(st.ch[3].madr, 0x20008u);
    EXPECT_EQ(st.ch[4].active, 1u);
    EXPECT_EQ(st.ch[4].remaining_words, 2u);
    EXPECT_EQ(st.ch[4].cycles_accum, 96u);
    EXPECT_EQ(st.ch[6].active, 0u);
}

TEST_F(DmaDiagnosticsTest, InitClearsTraceAndHistoryButNotTheLog) {
    g_fake.setloc_lba = 3;
    cd_transfer(0x20000, 4);
    const uint32_t total = cd_dma_log_get_total();
    dma_init();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u);
    EXPECT_EQ(cd_dma_log_get_total(), total);
    EXPECT_EQ(dma_get_dpcr(), 0x07654321u);
    EXPECT_EQ(dma_get_dicr(), 0u);
}

} // namespace
