// The serial port as the bus reaches it: through the row its folder installs at start-up, and, with
// no row installed, as an absent device that neither answers nor holds anything back.
#include <gtest/gtest.h>

#include "core/bus_devices.h"
#include "core/interrupts.h"
#include "device_io_fixture.h"
#include "input/sio.h"

namespace {

constexpr uint32_t kLine7 = 1u << PSX_IRQ_SIO_PAD;

class BusDeviceRows : public DeviceIoTest {
  protected:
    void TearDown() override { sio_bus_device_install(); }
};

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
    EXPECT_EQ(g_bus_devices.sio.byte_seq(), 0u);
    EXPECT_EQ(g_bus_devices.sio.transfer_active(), 0);
}

} // namespace
