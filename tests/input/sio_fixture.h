#pragma once
// The port on the guest clock: the clock and interrupt controller at boot, the SIO at power-on,
// no memory cards, and helpers that talk to the port through the I/O map as a guest would
// (every access first catches the devices up to the present).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu/cycle_clock.h"
#include "config/env_switch.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "core/machine_reset.h"
#include "core/cpu/dispatcher.h"
#include "core/lockstep.h"
#include "core/timers.h"
#include "tests/support/temp_dir.h"

namespace sio_test {

constexpr uint32_t kData = 0x1F801040, kStat = 0x1F801044, kMode = 0x1F801048, kCtrl = 0x1F80104A,
                   kBaud = 0x1F80104E, kIStat = 0x1F801070, kIMask = 0x1F801074;
constexpr uint16_t kSelect = 0x0003, kAckIrq = 0x1000, kPort2 = 0x2000, kAckStrobe = 0x0010;
constexpr uint32_t kLine7 = 1u << 7;

struct Wire {
    uint8_t answer;
    bool ack;
};

} // namespace sio_test

class SioTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* v : {"PSX_OXL_CARD_UNSTICK", "PSX_SIO_PAD_SYNC_RX"})
            unsetenv(v);
        psx_env_reset_cache();
        // The frontend's settings, which a machine reset leaves alone.
        sio_set_card_unstick_wanted(false);
        sio_set_legacy_cfg(false);
        sio_set_multitap_analog(false);
        psx_machine_reset();
        psx_devices_service_to_now();
        no_cards();
    }
    void TearDown() override {
        psx_machine_reset();
        no_cards();
        TempDirTest::TearDown();
    }

    static void no_cards() {
        MemcardSlotPaths none{};
        memcard_init_slots("", &none);
    }
    // Card files card1.mcd / card2.mcd in the test's folder; a missing one is created blank.
    void cards(bool card1, bool card2) {
        MemcardSlotPaths p{};
        p.slot[0].enabled = card1;
        p.slot[1].enabled = card2;
        memcard_init_slots(dir().c_str(), &p);
    }
    std::string card_path(int slot) const {
        return (dir() / ("card" + std::to_string(slot + 1) + ".mcd")).string();
    }

    // Guest-side accesses.
    static void ctrl(uint16_t v) { mmio_write16(sio_test::kCtrl, v); }
    static uint16_t ctrl_reg() { return uint16_t(mmio_read16(sio_test::kCtrl)); }
    static uint16_t stat() { return uint16_t(mmio_read16(sio_test::kStat)); }
    static void put(uint8_t b) { mmio_write8(sio_test::kData, b); }
    static uint8_t get() { return uint8_t(mmio_read8(sio_test::kData)); }
    static uint32_t istat() { return mmio_read32(sio_test::kIStat); }
    static void ack_istat7() { mmio_write32(sio_test::kIStat, ~sio_test::kLine7); }
    // Lets guest time pass; the devices are then caught up to it, as a guest's next access would.
    static void wait(uint32_t cycles) {
        psx_advance_cycles(cycles);
        psx_devices_mmio_sync();
    }

    void select(int port) {
        port_ = port;
        ctrl(uint16_t(sio_test::kSelect | sio_test::kAckIrq | (port ? sio_test::kPort2 : 0)));
    }
    void deselect() { ctrl(0); }

    // One byte as a guest with acknowledge interrupts exchanges it: write, wait for the shift,
    // read the answer, wait for the acknowledge delay, and acknowledge interrupt 7 when it came.
    sio_test::Wire exchange(uint8_t b) {
        put(b);
        wait(SIO_SHIFT_CYCLES);
        const uint8_t answer = get();
        wait(SIO_ACK_DELAY_CYCLES);
        const bool ack = (istat() & sio_test::kLine7) != 0;
        if (ack) {
            ack_istat7();
            ctrl(uint16_t(ctrl_reg() | sio_test::kAckStrobe));
        }
        return {answer, ack};
    }
    std::vector<sio_test::Wire> exchange(const std::vector<uint8_t>& bytes) {
        std::vector<sio_test::Wire> out;
        for (uint8_t b : bytes)
            out.push_back(exchange(b));
        return out;
    }
    std::vector<uint8_t> answers(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> out;
        for (const sio_test::Wire& w : exchange(bytes))
            out.push_back(w.answer);
        return out;
    }

    int port_ = 0;
};
