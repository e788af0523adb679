#pragma once
// A machine with fresh memory, clock, interrupt controller, root counters and DMA, and the
// scriptable devices cleared.
#include "core/dma.h"
#include "core/cpu/generated_contract.h"
#include "core/io_dispatch.h"
#include "fake_devices.h"
#include "core/machine_reset.h"
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "memory_fixture.h"

// Register bits as the guest writes them.
constexpr uint32_t kBusy = 1u << 24;
constexpr uint32_t kTrigger = 1u << 28;
constexpr uint32_t kToDevice = 1u << 0;
constexpr uint32_t kStepBack = 1u << 1;
constexpr uint32_t kSync1 = 1u << 9;
constexpr uint32_t kSync2 = 2u << 9;
constexpr uint32_t kMaster = 1u << 23;

class DeviceIoTest : public MemoryTest {
  protected:
    void SetUp() override {
        MemoryTest::SetUp();
        psx_machine_reset();
        fake_devices_reset();
    }

    static uint32_t ram_word(uint32_t offset) {
        uint32_t v;
        memcpy(&v, ram + offset, 4);
        return v;
    }
    static void set_ram_word(uint32_t offset, uint32_t v) { memcpy(ram + offset, &v, 4); }

    // Register helpers in the guest's own terms.
    static void dma_set(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
        dma_write(PSX_DMA_BASE + 0x10 * ch, madr);
        dma_write(PSX_DMA_BASE + 0x10 * ch + 4, bcr);
        dma_write(PSX_DMA_BASE + 0x10 * ch + 8, chcr);
    }
    static uint32_t madr(int ch) { return dma_read(PSX_DMA_BASE + 0x10 * ch); }
    static uint32_t chcr(int ch) { return dma_read(PSX_DMA_BASE + 0x10 * ch + 8); }
};
