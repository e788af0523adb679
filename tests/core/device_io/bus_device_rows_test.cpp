// The devices as the bus reaches them: through the rows their folders install at start-up, and,
// with no row installed, as absent devices that neither answer nor hold anything back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/bus_devices.h"
#include "core/interrupts.h"
#include "device_io_fixture.h"
#include "frontend/machine_layers.h"

namespace {

constexpr uint32_t kLine7 = 1u << PSX_IRQ_SIO_PAD;

class BusDeviceRows : public DeviceIoTest {
  protected:
    void TearDown() override { machine_layers_install(); }
};

int width_read(int width, uint32_t address) {
    return int(width == 32   ? mmio_read32(address)
               : width == 16 ? mmio_read16(address)
                             : mmio_read8(address));
}
void width_write(int width, uint32_t address, uint32_t value) {
    if (width == 32)
        mmio_write32(address, value);
    else if (width == 16)
        mmio_write16(address, value);
    else
        mmio_write8(address, value);
}

void remove_gpu_and_media_rows() {
    psx_bus_gpu_install(nullptr);
    psx_bus_cdrom_install(nullptr);
    psx_bus_spu_install(nullptr);
    psx_bus_mdec_install(nullptr);
}

TEST_F(BusDeviceRows, TheSerialPortIsOnTheBusFromStartUpAndAbsentWithoutItsRow) {
    // Start-up installed the port's own functions (here the recording stand-ins).
    i_mask = 0;
    EXPECT_EQ(mmio_read16(0x1F80104A), (0xA0000000u + 0x1F80104Au) & 0xFFFF);
    mmio_write8(0x1F801040, 0x42);
    const std::vector<DeviceCall> routed = {{"sio_read", 0x1F80104A, 0},
                                            {"sio_write", 0x1F801040, 0x42}};
    EXPECT_EQ(g_fake.calls, routed);

    psx_bus_sio_install(nullptr);
    fake_devices_reset();
    g_fake.hold_imask_bit7 = true; // would keep line 7 unmasked if the port were asked
    struct Access {
        int width;
        uint32_t address;
    };
    for (const Access& a : {Access{32, 0x1F801040}, Access{32, 0x1F801044}, Access{16, 0x1F80104A},
                            Access{16, 0x1F80104E}, Access{8, 0x1F801040}, Access{8, 0x1F801054}}) {
        SCOPED_TRACE(a.address);
        const uint32_t v = a.width == 32   ? mmio_read32(a.address)
                           : a.width == 16 ? mmio_read16(a.address)
                                           : mmio_read8(a.address);
        EXPECT_EQ(v, 0u);
        mmio_write16(a.address & ~1u, 0xFFFF);
        mmio_write8(a.address, 0xFF);
    }
    mmio_write32(0x1F801074, kLine7);
    mmio_write32(0x1F801074, 0);
    (void)mmio_read32(0x1F801070); // an I_STAT read ticks the port first: nothing to tick
    EXPECT_EQ(i_mask & kLine7, 0u) << "nothing holds line 7 unmasked";
    EXPECT_TRUE(g_fake.calls.empty()) << g_fake.calls.size() << " calls reached the port";
    EXPECT_EQ(g_bus_devices.sio.cycles_to_irq(0x7FF), 0xFFFFFFFFu);
    EXPECT_EQ(g_bus_devices.sio.holds_frame(0), 0) << "no port holds a frame back";
}

} // namespace

namespace {

// Without their rows the GPU, the CD-ROM controller, the SPU and the MDEC read as 0 at every width,
// take no write, and their DMA channels move nothing to or from them: block and linked-list
// transfers towards the GPU and the SPU run out against nothing, while channel 3 and channel 0
// wait for a request that never comes.
TEST_F(BusDeviceRows, TheGpuAndTheMediaDevicesAreAbsentWithoutTheirRows) {
    remove_gpu_and_media_rows();
    struct Access {
        int width;
        uint32_t address;
    };
    for (const Access& a :
         {Access{32, 0x1F801810}, Access{32, 0x1F801814}, Access{16, 0x1F801816},
          Access{8, 0x1F801800}, Access{8, 0x1F801803}, Access{32, 0x1F801820},
          Access{32, 0x1F801824}, Access{16, 0x1F801826}, Access{16, 0x1F801C00},
          Access{16, 0x1F801DAA}, Access{32, 0x1F801DA8}, Access{8, 0x1F801DAE}}) {
        SCOPED_TRACE(::testing::Message() << a.width << "-bit 0x" << std::hex << a.address);
        EXPECT_EQ(width_read(a.width, a.address), 0);
        width_write(a.width, a.address, 0xFFFFFFFFu);
    }

    dma_write(PSX_DMA_DPCR, 0x0FFFFFFF);
    for (uint32_t i = 0; i < 8; i++)
        set_ram_word(0x5000 + 4 * i, 0xC0DE0000 + i);
    set_ram_word(0x6000, 0x02FFFFFF); // one node of two words, then the end
    dma_set(2, 0x5000, (2u << 16) | 4, kBusy | kSync1 | kToDevice);
    dma_advance(8);
    dma_set(2, 0x6000, 0, kBusy | kSync2 | kToDevice);
    dma_advance(8);
    EXPECT_EQ(chcr(2) & kBusy, 0u) << "a transfer towards no GPU still ends";
    dma_set(4, 0x5000, (1u << 16) | 8, kBusy | kSync1 | kToDevice);
    dma_advance(8 * 48);
    EXPECT_EQ(chcr(4) & kBusy, 0u) << "a transfer towards no SPU still ends";
    dma_set(3, 0x7000, 0, kBusy | kTrigger);
    dma_set(0, 0x5000, (1u << 16) | 8, kBusy | kSync1 | kToDevice);
    dma_advance(2000);
    EXPECT_EQ(madr(3), 0x7000u) << "no drive, no data";
    EXPECT_EQ(madr(0), 0x5000u) << "no decoder, no request";
    EXPECT_EQ(ram_word(0x7000), 0u);

    EXPECT_TRUE(g_fake.calls.empty()) << g_fake.calls.size() << " register calls reached a device";
    EXPECT_TRUE(g_fake.gp0_words.empty());
    EXPECT_TRUE(g_fake.list_nodes.empty());
    EXPECT_TRUE(g_fake.spu_written.empty());
    EXPECT_TRUE(g_fake.audio_events.empty());
    EXPECT_TRUE(g_fake.mdec_in.empty());
    EXPECT_TRUE(g_fake.mdec_debug.empty());
    EXPECT_EQ(g_bus_devices.cdrom.cycles_to_irq(0x7FF), 0xFFFFFFFFu);
    EXPECT_EQ(g_bus_devices.cdrom.setloc_lba(), -1);
    EXPECT_EQ(g_bus_devices.cdrom.load_in_progress(), 0);
}

// With no GPU on the bus the root counters still count a beam: the documented NTSC one of a GPU
// at power-on (263 lines of 3,413 video cycles, 10 video cycles a dot at 256 pixels, a display
// range of 2,560 video cycles closing each line after its blank, 240 displayed lines), the same
// counts the GPU's own row gives after its reset.
TEST_F(BusDeviceRows, TheRootCountersCountThePowerOnBeamWithOrWithoutTheGpu) {
    constexpr double kVideoCyclesPerCpuCycle = 263.0 * 3413.0 / double(PSX_VBLANK_PERIOD_CYCLES);
    const struct {
        const char* what;
        int timer;
        uint32_t mode;
        uint32_t cycles;
        uint32_t expected;
    } cases[] = {
        {"dot clock", 0, 0x100, 10000, uint32_t(std::floor(10000 * kVideoCyclesPerCpuCycle / 10))},
        {"horizontal blanks", 1, 0x100, PSX_VBLANK_PERIOD_CYCLES, 263},
        // Two lines' display ranges and the third line's after its 853-cycle blank.
        {"paused in each horizontal blank", 0, 0x001, 5000,
         uint32_t(std::floor(2 * 2560 / kVideoCyclesPerCpuCycle +
                             (5000 - (2 * 3413 + 853) / kVideoCyclesPerCpuCycle)))},
        {"lines outside the vertical blank", 1, 0x101, PSX_VBLANK_PERIOD_CYCLES, 240},
    };
    for (const auto& c : cases) {
        for (bool with_gpu : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.what << (with_gpu ? ", GPU row" : ", no GPU"));
            machine_layers_install();
            psx_machine_reset();
            if (!with_gpu) remove_gpu_and_media_rows();
            timers_write(PSX_TIMERS_BASE + 0x10 * c.timer + 8, 0);
            timers_write(PSX_TIMERS_BASE + 0x10 * c.timer + 4, c.mode);
            for (uint32_t done = 0; done < c.cycles;) {
                const uint32_t n = std::min(250u, c.cycles - done);
                timers_advance(n);
                done += n;
                interrupts_set_cycles_since_vblank(done);
            }
            uint16_t counter[3], target[3];
            uint32_t mode[3], irq_line[3], frac[3];
            timers_get_snapshot(counter, mode, target, irq_line, frac);
            EXPECT_EQ(counter[c.timer], c.expected);
        }
    }
}

} // namespace
