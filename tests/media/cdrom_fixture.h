#pragma once
// A machine for driving the CD-ROM controller on the guest clock: memory, the clock and the
// interrupt controller at boot, DMA idle, the SPU's CD input empty, the drive reset with the
// speed policy at its defaults, and helpers that talk to the registers as a guest does.
#include "core/cpu/cycle_clock.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "media/audio_trace.h"
#include "media/cdrom.h"
#include "media/cdrom_internal.h"
#include "media/spu_cd_audio.h"
#include "core/machine_reset.h"
#include "core/cpu/dispatcher.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "tests/core/memory_fixture.h"
#include "tests/media/disc_images.h"

#include "media/cdrom_diagnostics.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

class CdromTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        psx_machine_reset();
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        cdrom::g_savestate_cd_boost_vblanks = 0;
        cdrom_trace_set_recording(0); // as a run without the debug server
        const uint8_t unity[4] = {0x80, 0, 0, 0x80};
        std::memcpy(cdrom::g_cd.cd_pending_vol, unity, 4);
        std::memcpy(cdrom::g_cd.cd_decode_vol, unity, 4);
        mount(nullptr);
        audio_trace_init();
    }
    void TearDown() override {
        mount(nullptr);
        cdrom_trace_set_recording(0);
        MemoryTest::TearDown();
    }

    // Mounts an image (null: empties the drive), resetting the controller.
    void mount(const char* path) {
        if (cdrom::g_cd.iso) {
            iso_close(cdrom::g_cd.iso);
            cdrom::g_cd.iso = nullptr;
        }
        cdrom_init(path);
    }
    // A 2,048-byte-sector image of `sectors` patterned sectors in the temporary directory.
    std::string write_iso(uint32_t sectors, const std::string& name = "disc.iso") {
        write_file(name, disc_test::cooked_sectors(sectors));
        return (dir() / name).string();
    }

    // Register accesses go through the bus, as a guest's do.
    void reg(uint32_t offset, uint32_t value) { mmio_write8(0x1F801800u + offset, value); }
    uint8_t reg(uint32_t offset) { return uint8_t(mmio_read8(0x1F801800u + offset)); }

    void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        reg(0, 0);
        for (uint8_t p : params)
            reg(2, p);
        reg(1, cmd);
    }
    // A command whose first answer must be INT3, acknowledged.
    void simple(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        command(cmd, params);
        EXPECT_EQ(flag(), 3) << "command " << int(cmd);
        ack();
    }
    void setloc(int32_t lba) {
        const int a = lba + 150;
        simple(0x02, {cdrom::int_to_bcd(a / 4500), cdrom::int_to_bcd(a / 75 % 60),
                      cdrom::int_to_bcd(a % 75)});
    }
    uint8_t flag() {
        reg(0, 1);
        const uint8_t f = reg(3) & 7;
        reg(0, 0);
        return f;
    }
    void ack(uint8_t bits = 0x1F) {
        reg(0, 1);
        reg(3, bits);
        reg(0, 0);
        i_stat &= ~(1u << PSX_IRQ_CDROM);
    }
    std::vector<uint8_t> response() {
        std::vector<uint8_t> out;
        while (reg(0) & 0x20)
            out.push_back(reg(1));
        return out;
    }
    bool line() const { return i_stat & (1u << PSX_IRQ_CDROM); }

    uint64_t clock() const { return psx_cycle_count; }
    // Runs the device catch-up forward by n cycles. The deadline is taken again first, as the
    // next bus access would, so that an event the last access scheduled is met on its cycle.
    void run(uint64_t n) {
        psx_devices_mmio_sync();
        while (n) {
            const uint32_t step = n > 0x40000000u ? 0x40000000u : uint32_t(n);
            psx_advance_cycles(step);
            n -= step;
        }
    }
    // Runs until the CD-ROM line rises; returns the cycles that took, or ~0 after `limit`.
    uint64_t run_until_line(uint64_t limit = 200000000) {
        const uint64_t start = clock();
        while (!line()) {
            if (clock() - start > limit) return ~uint64_t(0);
            run(100);
        }
        return clock() - start;
    }
};
