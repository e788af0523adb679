// The routing of the I/O range, row by row and width by width.
#include <gtest/gtest.h>

#include "core/interrupts.h"
#include "core/timers.h"
#include "debug/debug_cpu.h"
#include "device_io_fixture.h"

namespace {

constexpr uint32_t kBase = 0xA0000000; // fake register reads answer kBase + address

uint32_t io_read(int width, uint32_t a) {
    return width == 32 ? mmio_read32(a) : width == 16 ? mmio_read16(a) : mmio_read8(a);
}
// The value goes on unmasked at each width, so a row can pass 0xCAFEF00D to a narrow write and
// show that only its low bits reach the device.
void io_write(int width, uint32_t a, uint32_t v) {
    if (width == 32)
        mmio_write32(a, v);
    else if (width == 16)
        mmio_write16(a, v);
    else
        mmio_write8(a, v);
}

class IoDispatchTest : public DeviceIoTest {
  protected:
    // Gives the plain registers known contents before each test. The fakes are reset last, so
    // anything the seeding recorded is gone and the script is back at its defaults.
    void SetUp() override {
        DeviceIoTest::SetUp();
        // No byte value occurs twice in the sixteen words, so a wrong lane or index shows. Entry 1
        // becomes 0x11213141, which the read table expects at 0x1F801004.
        for (uint32_t i = 0; i < 16; i++)
            psx_io_dispatch()->mem_ctrl[i] = 0x10203040u + i * 0x01010101u;
        psx_io_dispatch()->ram_size_reg = 0x00000B88;
        i_stat = 0x0000052D;
        i_mask = 0x000006F1;
        dma_write(0x1F801080, 0x00123456);                // MADR0
        dma_write(0x1F8010A8, 0x00000200);                // CHCR2, not started
        dma_write(PSX_DMA_DICR, (1u << 15) | (1u << 23)); // forced: bit 31 reads set
        timers_write(0x1F801108, 0x1234);                 // timer 0 target
        fake_devices_reset();
    }
};

// One access and what it must cause. calls is compared whole, so an empty list asserts that no
// recorded register call was made.
struct ReadRow {
    int width;
    uint32_t address;
    uint32_t expected;
    std::vector<DeviceCall> calls;
    bool open; // counted as an open-bus read
};

std::ostream& operator<<(std::ostream& os, const ReadRow& r) {
    return os << r.width << "-bit read of 0x" << std::hex << r.address;
}

// Where a narrow read reaches a device at an aligned address, the expected value is the lane cut
// from that answer: the byte read of 0x1F801045 reads the SIO at 0x1F801044, gets 0xBF801044 and
// returns byte 1, 0x10. A zero result alone doesn't mean open bus, since 0x1F801041 and 0x1F802041
// return 0 without being counted.
TEST_F(IoDispatchTest, ReadsRouteByAddressAndWidth) {
    const uint32_t dicr = 0x80000000u | (1u << 15) | (1u << 23);
    // Each I_STAT read in the table is expected to tick the SIO once with zero cycles, whereas
    // I_MASK reads make no call.
    const DeviceCall tick{"sio_tick", 0, 0};
    const std::vector<ReadRow> rows = {
        {32, 0x1F801004, 0x11213141, {}, false},
        {16, 0x1F801006, 0x1121, {}, false},
        {8, 0x1F801007, 0x11, {}, false},
        {32, 0x1F801044, kBase + 0x1F801044, {{"sio_read", 0x1F801044}}, false},
        {16, 0x1F80104A, (kBase + 0x1F80104A) & 0xFFFF, {{"sio_read", 0x1F80104A}}, false},
        {8, 0x1F801045, ((kBase + 0x1F801044) >> 8) & 0xFF, {{"sio_read", 0x1F801044}}, false},
        {8, 0x1F80104B, ((kBase + 0x1F80104A) >> 8) & 0xFF, {{"sio_read", 0x1F80104A}}, false},
        {16, 0x1F801046, (kBase + 0x1F801044) >> 16, {{"sio_read", 0x1F801044}}, false},
        {8, 0x1F801041, 0, {}, false},
        {8, 0x1F801054, 0, {}, true},
        {32, 0x1F801060, 0xB88, {}, false},
        {16, 0x1F801060, 0xB88, {}, false},
        {8, 0x1F801061, 0x0B, {}, false},
        {32, 0x1F801070, 0x52D, {tick}, false},
        {16, 0x1F801070, 0x52D, {tick}, false},
        {16, 0x1F801072, 0, {tick}, false},
        {8, 0x1F801071, 0x05, {tick}, false},
        {32, 0x1F801074, 0x6F1, {}, false},
        {16, 0x1F801074, 0x6F1, {}, false},
        {8, 0x1F801075, 0x06, {}, false},
        {32, 0x1F8010A8, 0x200, {}, false},
        {16, 0x1F8010F6, dicr >> 16, {}, false},
        {8, 0x1F801081, 0x34, {}, false},
        {32, 0x1F8010F8, 0, {}, true},
        {32, 0x1F801108, 0x1234, {}, false},
        {16, 0x1F801108, 0x1234, {}, false},
        {8, 0x1F801108, 0, {}, true},
        {32, 0x1F801801, (kBase + 0x1F801801) & 0xFF, {{"cdrom_read", 0x1F801801}}, false},
        {16, 0x1F801800, 0, {}, true},
        {8, 0x1F801803, (kBase + 0x1F801803) & 0xFF, {{"cdrom_read", 0x1F801803}}, false},
        {32, 0x1F801810, 0x11110000, {}, false},
        {16, 0x1F801810, 0, {}, true},
        {8, 0x1F801810, 0, {}, true},
        {32, 0x1F801814, kBase, {{"gpustat", 0}}, false},
        {16, 0x1F801814, 0, {}, true},
        {32, 0x1F801824, kBase + 0x1F801824, {{"mdec_read", 0x1F801824}}, false},
        {16, 0x1F801826, (kBase + 0x1F801824) >> 16, {{"mdec_read", 0x1F801824}}, false},
        {8, 0x1F801821, ((kBase + 0x1F801820) >> 8) & 0xFF, {{"mdec_read", 0x1F801820}}, false},
        {32, 0x1F801C04, (kBase + 0x1F801C04) & 0xFFFF, {{"spu_read", 0x1F801C04}}, false},
        {16, 0x1F801DAA, (kBase + 0x1F801DAA) & 0xFFFF, {{"spu_read", 0x1F801DAA}}, false},
        {8, 0x1F801C00, 0, {}, true},
        {32, 0x1F802000, 0, {}, false},
        {16, 0x1F802040, 0, {}, true},
        {8, 0x1F802041, 0, {}, false},
        {32, 0x1F801064, 0, {}, true},
        {32, 0x1F801130, 0, {}, true},
        {8, 0x1F803000, 0, {}, true},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        fake_devices_reset();
        // The counter runs on through the table, so only its change during this one access is
        // compared.
        const uint64_t open_before = psx_io_dispatch_stats()->openbus_reads;
        EXPECT_EQ(io_read(row.width, row.address), row.expected);
        EXPECT_EQ(g_fake.calls, row.calls);
        EXPECT_EQ(psx_io_dispatch_stats()->openbus_reads - open_before, row.open ? 1u : 0u);
    }
}

struct WriteRow {
    int width;
    uint32_t address;
    uint32_t value;
    std::vector<DeviceCall> calls;
    bool open;
};

std::ostream& operator<<(std::ostream& os, const WriteRow& r) {
    return os << r.width << "-bit write of 0x" << std::hex << r.value << " to 0x" << r.address;
}

// A narrow write may need a read first to fill the other lanes. The byte write at 0x1F80104B reads
// 0xBF80104A, keeps 0x4A & 0xAF = 0x0A, puts 0x30 in byte 1 and writes 0x300A to 0x1F80104A. A
// word write to the SPU instead becomes two halfword writes, low half first.
TEST_F(IoDispatchTest, DeviceWritesRouteByAddressAndWidth) {
    // What the fake answers for the MDEC read, 0xBF801824. Writing 0xBEEF to the upper half
    // therefore sends 0xBEEF1824, and writing 0x7A to byte 1 sends 0xBF807A24.
    const uint32_t mdec_status = kBase + 0x1F801824;
    const std::vector<WriteRow> rows = {
        {32, 0x1F801048, 0xCAFEF00D, {{"sio_write", 0x1F801048, 0xCAFEF00D}}, false},
        {16, 0x1F80104A, 0xCAFEF00D, {{"sio_write", 0x1F80104A, 0xF00D}}, false},
        {8, 0x1F801059, 0xCAFEF00D, {{"sio_write", 0x1F801058, 0x0D}}, false},
        {8, 0x1F801040, 0x81, {{"sio_write", 0x1F801040, 0x81}}, false},
        {8, 0x1F801041, 0x81, {}, false},
        {8, 0x1F801045, 0x81, {}, false},
        {8,
         0x1F80104B,
         0x30,
         {{"sio_read", 0x1F80104A},
          {"sio_write", 0x1F80104A, ((kBase + 0x1F80104A) & 0xAF) | 0x3000}}, // strobes dropped
         false},
        {32, 0x1F801802, 0x1FF, {{"cdrom_write", 0x1F801802, 0x1FF}}, false},
        {16, 0x1F801802, 0x1FF, {}, true},
        {8, 0x1F801803, 0x1FF, {{"cdrom_write", 0x1F801803, 0xFF}}, false},
        {32, 0x1F801814, 0x08000001, {{"gp1", 0x08000001}}, false},
        {16, 0x1F801814, 0x0001, {}, true},
        {8, 0x1F801810, 0x01, {}, true},
        {32, 0x1F801820, 0x30000001, {{"mdec_write", 0x1F801820, 0x30000001}}, false},
        {16,
         0x1F801826,
         0xBEEF,
         {{"mdec_read", 0x1F801824},
          {"mdec_write", 0x1F801824, (mdec_status & 0xFFFF) | 0xBEEF0000}},
         false},
        {8,
         0x1F801825,
         0x7A,
         {{"mdec_read", 0x1F801824},
          {"mdec_write", 0x1F801824, (mdec_status & 0xFFFF00FF) | 0x7A00}},
         false},
        {32,
         0x1F801D80,
         0x12345678,
         {{"spu_write", 0x1F801D80, 0x5678}, {"spu_write", 0x1F801D82, 0x1234}},
         false},
        {16, 0x1F801D82, 0x12345678, {{"spu_write", 0x1F801D82, 0x5678}}, false},
        {8, 0x1F801D82, 0x78, {}, true},
        {32, 0x1F802000, 0x1, {}, false},
        {16, 0x1F802002, 0x1, {}, true},
        {8, 0x1F802041, 0x1, {}, false},
        {32, 0x1F801068, 0x1, {}, true},
        {16, 0x1F801140, 0x1, {}, true},
        {32, 0x1F8010FC, 0x1, {}, true},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << row);
        fake_devices_reset();
        const uint64_t open_before = psx_io_dispatch_stats()->openbus_writes;
        io_write(row.width, row.address, row.value);
        EXPECT_EQ(g_fake.calls, row.calls);
        EXPECT_EQ(psx_io_dispatch_stats()->openbus_writes - open_before, row.open ? 1u : 0u);
    }
}

TEST_F(IoDispatchTest, PlainRegistersStoreAndMergeByLane) {
    // The word goes from 0xAABBCCDD to 0x1122CCDD to 0x1122CC33, as each narrow write replaces
    // only its own lane. Offset 8 at four bytes a register is index 2.
    mmio_write32(0x1F801008, 0xAABBCCDD);
    mmio_write16(0x1F80100A, 0x1122);
    mmio_write8(0x1F801008, 0x33);
    EXPECT_EQ(psx_io_dispatch()->mem_ctrl[2], 0x1122CC33u);
    mmio_write32(0x1F801060, 0x00000B88);
    // Byte 3 first gives 0x7F000B88, then the lower half gives 0x7F000999 without disturbing it.
    mmio_write8(0x1F801063, 0x7F);
    mmio_write16(0x1F801060, 0x0999);
    EXPECT_EQ(psx_io_dispatch()->ram_size_reg, 0x7F000999u);
    EXPECT_EQ(mmio_read32(0x1F801060), 0x7F000999u);
    EXPECT_EQ(psx_io_dispatch_stats()->openbus_writes, 0u);
}

TEST_F(IoDispatchTest, DmaAndTimerRegistersMergeNarrowWrites) {
    mmio_write32(0x1F801090, 0x00112233); // MADR1
    mmio_write16(0x1F801092, 0x0044);
    mmio_write8(0x1F801091, 0x55);
    EXPECT_EQ(dma_read(0x1F801090), 0x00445533u);

    mmio_write16(0x1F801118, 0x0180); // timer 1 target
    // Byte 0 has to survive: 0x0180 becomes 0x0280, not 0x0200.
    mmio_write8(0x1F801119, 0x02);    // byte 1 by read-modify-write
    EXPECT_EQ(timers_read(0x1F801118), 0x0280u);
    mmio_write32(0x1F801118, 0x0300);
    EXPECT_EQ(mmio_read16(0x1F801118), 0x0300u);
}

TEST_F(IoDispatchTest, TimerByteWriteKeepsTheModesOtherBytes) {
    timers_write(0x1F801114, 0x58); // timer 1: reset on target, interrupts on target, repeat
    mmio_write8(0x1F801115, 0x01);  // clock source bit in byte 1
    // 0x58 with bit 8 added is 0x158; losing the low byte would give 0x100. The mask leaves out
    // the status flags from bit 10 up, which the timer sets itself.
    EXPECT_EQ(timers_read(0x1F801114) & 0x3FF, 0x158u);
}

TEST_F(IoDispatchTest, GpuDataWritesNameTheirSource) {
    mmio_write32(0x1F801810, 0xE1000000);
    EXPECT_EQ(g_fake.gp0_words, std::vector<uint32_t>{0xE1000000});
    EXPECT_EQ(g_fake.gp0_sources, std::vector<uint32_t>{0x1F801810});

    // The BIOS's GP0 feeder: register 4 points one word past the word it stored.
    CPUState cpu{};
    // The expected source is this value less 4, without the segment bits: 0x80012344 becomes
    // 0x12340.
    cpu.gpr[4] = 0x80012344;
    debug_cpu_ptr = &cpu;
    g_debug_last_store_pc = 0xBFC38B1C;
    mmio_write32(0x1F801810, 0x02000000);
    // The pointer must not outlive the local cpu. With it null, the source falls back to the
    // port's own address, though the store PC is unchanged.
    debug_cpu_ptr = nullptr;
    mmio_write32(0x1F801810, 0x03000000);
    EXPECT_EQ(g_fake.gp0_sources, (std::vector<uint32_t>{0x1F801810, 0x12340, 0x1F801810}));
}

TEST_F(IoDispatchTest, EveryAccessSyncsAndCounts) {
    // The three accesses are expected to add 3 hits apiece, 9 in all. They include an ignored
    // write and an open-bus read, which must count as well.
    psx_io_dispatch()->shadow_mmio_watch = 3;
    mmio_read32(0x1F801070);
    mmio_write8(0x1F802041, 0);
    mmio_read16(0x1F801810);
    EXPECT_EQ(psx_io_dispatch()->mmio_access_count, 3u);
    EXPECT_EQ(psx_io_dispatch_stats()->shadow_mmio_hits, 9u);
}

TEST_F(IoDispatchTest, IStatAcknowledgesOnlyWithZeros) {
    i_stat = 0x5;
    // The written value is ANDed into I_STAT: 0x5 & 0xFFFFFFFE leaves 0x4. Clearing bit 0 is what
    // counts as a vblank acknowledge, so the all-ones write below leaves the count at 1.
    mmio_write32(0x1F801070, 0xFFFFFFFE);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(psx_io_dispatch_stats()->vblank_ack_count, 1u);
    mmio_write32(0x1F801070, 0xFFFFFFFF);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(psx_io_dispatch_stats()->vblank_ack_count, 1u);

    // The upper halfword holds no interrupt bits; ones elsewhere protect the lower half.
    i_stat = 0x7FF;
    mmio_write16(0x1F801072, 0x0001);
    EXPECT_EQ(i_stat, 0x7FFu);
    mmio_write16(0x1F801070, 0xFFFB);
    EXPECT_EQ(i_stat, 0x7FBu);
    mmio_write8(0x1F801071, 0x00);
    EXPECT_EQ(i_stat, 0x0FBu);
    mmio_write8(0x1F801070, 0xFE);
    EXPECT_EQ(i_stat, 0x0FAu);
    EXPECT_EQ(psx_io_dispatch_stats()->vblank_ack_count, 2u);

    // Bits 11 and up are never cleared by the guest.
    i_stat = 0x80000001u;
    mmio_write32(0x1F801070, 0);
    EXPECT_EQ(i_stat, 0x80000000u);
}

TEST_F(IoDispatchTest, IMaskWritesKeepElevenBitsAndTheirLanes) {
    mmio_write32(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(i_mask, 0x7FFu);
    i_mask = 0x0FF;
    mmio_write8(0x1F801075, 0x12);
    EXPECT_EQ(i_mask, 0x2FFu); // bit 9 from 0x12, bits 8 and 10 clear, low byte untouched
    mmio_write16(0x1F801076, 0xFFFF);
    EXPECT_EQ(i_mask, 0x2FFu);
    mmio_write16(0x1F801074, 0x0001);
    EXPECT_EQ(i_mask, 0x001u);
    // The hook gets the old mask, then the new one. Only the newest call is looked at, so those of
    // earlier writes don't matter.
    EXPECT_EQ(g_fake.calls.back(), (DeviceCall{"card_handoff", 0x2FF, 0x001}));
}

TEST_F(IoDispatchTest, StuckCardHoldsTheSioInterruptUnmasked) {
    i_mask = 0x81;
    i_stat = 0;
    g_fake.hold_imask_bit7 = true;
    const uint32_t clears = memory_get_imask_bit7_clear_count();
    // This write would drop bit 7. While the hold is on, the bit stays in the mask and bit 7 of
    // I_STAT is raised as well.
    mmio_write32(0x1F801074, 0x01);
    EXPECT_EQ(i_mask, 0x81u);
    EXPECT_EQ(i_stat, 0x80u);
    g_fake.hold_imask_bit7 = false;
    mmio_write32(0x1F801074, 0x01);
    EXPECT_EQ(i_mask, 0x01u);
    // One clear in total: the held write left bit 7 set and must not be counted.
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clears + 1);
}

TEST_F(IoDispatchTest, IMaskTraceRingRecordsAndWraps) {
    uint32_t next0 = 0, count0 = 0;
    // The ring and its counters may already hold entries from other tests, so everything below is
    // measured from these starting values.
    memory_get_imask_trace(&next0, &count0);
    const uint32_t set0 = memory_get_imask_bit7_set_count();
    const uint32_t clear0 = memory_get_imask_bit7_clear_count();

    i_mask = 0;
    psx_dispatcher()->current_func_addr = 0x80012000;
    g_debug_last_store_pc = 0x80012010;
    mmio_write8(0x1F801074, 0x80);
    uint32_t next = 0, count = 0;
    const ImaskTraceEntry* ring = memory_get_imask_trace(&next, &count);
    // next is the slot the coming entry goes into, so the write above landed at next0. Check it
    // before the loop, whose last write wraps round to this same slot.
    const ImaskTraceEntry& e = ring[next0];
    EXPECT_EQ(e.old_mask, 0u);
    EXPECT_EQ(e.new_mask, 0x80u);
    EXPECT_EQ(e.func, 0x80012000u);
    EXPECT_EQ(e.store_pc, 0x80012010u);
    EXPECT_EQ(e.width_bits, 8);
    EXPECT_EQ(e.bit7_set, 1);
    EXPECT_EQ(e.bit7_clear, 0);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);

    // Multiplication binds tighter than ^, so odd i writes 0 and even i writes 0x80. The mask
    // starts at 0x80, so every write flips bit 7, and half of them clear it as long as the ring
    // size is even.
    for (int i = 1; i < PSX_IMASK_TRACE_SIZE + 1; i++)
        mmio_write32(0x1F801074, 0x80 * (i & 1) ^ 0x80);
    memory_get_imask_trace(&next, &count);
    // One entry more than the ring holds leaves next one past its start, while count keeps the
    // full total.
    EXPECT_EQ(count, count0 + PSX_IMASK_TRACE_SIZE + 1);
    EXPECT_EQ(next, (next0 + 1) % PSX_IMASK_TRACE_SIZE);
    EXPECT_EQ(memory_get_imask_bit7_clear_count() - clear0, uint32_t(PSX_IMASK_TRACE_SIZE / 2));
}

} // namespace
