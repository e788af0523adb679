// The whole-machine reset: every part the savestate image carries back to where a reset leaves
// it, the registers as a guest reads them at power-on, and what was chosen rather than powered
// on left alone.
#include "core/machine_reset.h"
#include "core/scheduler.h"
#include "core/session_values.h"
#include "media/cdrom_internal.h"
#include "state_fixture.h"
#include "tests/media/disc_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MachineReset = StateTest;

// Whatever was moved, and in whichever order, the image of the machine after a reset is the image
// of a machine just reset: no part the image carries keeps anything from before.
TEST_F(MachineReset, UndoesEveryDisturbanceOfTheMachine) {
    psx_machine_reset();
    const Digests power_on = digests();
    const std::vector<uint8_t> image = save();
    for (uint32_t seed : {1u, 0x155u, 0x2A7u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        perturb(seed);
        perturb(seed * 3 + 1);
        ASSERT_FALSE(digests() == power_on) << "the disturbance changed nothing";
        psx_machine_reset();
        EXPECT_EQ(digests(), power_on);
        EXPECT_TRUE(save() == image) << "the savestate image differs";
    }
}

// The registers a guest reads first, at their power-on values.
TEST_F(MachineReset, RegistersReadAsAtPowerOn) {
    perturb(0x77);
    psx_machine_reset();
    const struct {
        const char* name;
        uint32_t address;
        int width;
        uint32_t value;
    } registers[] = {
        {"I_STAT", 0x1F801070, 32, 0},
        {"I_MASK", 0x1F801074, 32, 0},
        {"DPCR", 0x1F8010F0, 32, 0x07654321},
        {"DICR", 0x1F8010F4, 32, 0},
        {"GPUSTAT", 0x1F801814, 32, 0x14800000},     // display off, ready for commands and DMA
        {"MDEC status", 0x1F801824, 32, 0x8604FFFF}, // no output, no parameter, 15-bit, block 4
        {"timer 0 counter", 0x1F801100, 16, 0},
        {"timer 1 target", 0x1F801118, 16, 0},
        {"SPUCNT", 0x1F801DAA, 16, 0},
        {"main volume left", 0x1F801D80, 16, 0},
        {"JOY_STAT", 0x1F801044, 16, 0x0005}, // transmit ready and finished
        {"JOY_CTRL", 0x1F80104A, 16, 0},
    };
    for (const auto& r : registers) {
        const uint32_t got = r.width == 32 ? psx_read_word(r.address) : psx_read_half(r.address);
        EXPECT_EQ(got, r.value) << r.name;
    }
    EXPECT_EQ(cpu.pc, uint32_t(PSX_RESET_VECTOR));
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], uint32_t(PSX_SR_BOOT));
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u);
    EXPECT_EQ(psx_get_cycle_count(), 0u);
}

// The attached record is reset in place and stays attached: CAUSE.IP2 follows the interrupt
// controller and the bus sees its SR.
TEST_F(MachineReset, TheAttachedCpuRecordStaysAttached) {
    cpu.cop0[PSX_COP0_SR] = 0x10000; // cache isolated
    psx_machine_reset();
    ASSERT_EQ(psx_machine_cpu(), &cpu);
    psx_write_word(0x1F801074, 1u << PSX_IRQ_VBLANK);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    EXPECT_NE(cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0u);
    psx_write_word(0x80001000u, 0x12345678u);
    EXPECT_EQ(psx_read_word(0x80001000u), 0x12345678u) << "a store went to the isolated cache";
}

// What was chosen, not powered on, stays: the BIOS image, the disc in the drive, the settings.
TEST_F(MachineReset, KeepsTheBiosTheDiscAndTheSettings) {
    write_file("disc.iso", disc_test::cooked_sectors(32));
    cdrom_init((dir() / "disc.iso").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    std::vector<uint8_t> rom(bios_rom, bios_rom + PSX_BIOS_SIZE);
    g_overlay_region_floor = 0x80000;
    psx_hle_scheduler_set_default(0);
    psx_machine_reset();
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_TRUE(std::memcmp(rom.data(), bios_rom, PSX_BIOS_SIZE) == 0);
    EXPECT_EQ(g_overlay_region_floor, 0x80000u);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    psx_hle_scheduler_set_default(1);
    g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
    iso_close(cdrom::g_cd.iso);
    cdrom::g_cd.iso = nullptr;
    cdrom_init(nullptr);
}

} // namespace
