#pragma once
// The SPU at power-on with the shadow mix off, the interrupt controller and the audio trace
// reset, and helpers that program it through its registers as a guest does.
#include "core/interrupts.h"
#include "core/machine_reset.h"
#include "media/audio_trace.h"
#include "media/spu.h"
#include "media/spu_cd_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace spu_test {

constexpr uint32_t kMainVolL = 0x1F801D80, kMainVolR = 0x1F801D82, kKonLo = 0x1F801D88,
                   kKonHi = 0x1F801D8A, kKoffLo = 0x1F801D8C, kKoffHi = 0x1F801D8E,
                   kPmonLo = 0x1F801D90, kNonLo = 0x1F801D94, kEonLo = 0x1F801D98,
                   kEndxLo = 0x1F801D9C, kRevBase = 0x1F801DA2, kIrqAddr = 0x1F801DA4,
                   kTransferAddr = 0x1F801DA6, kFifo = 0x1F801DA8, kSpuCnt = 0x1F801DAA,
                   kSpuStat = 0x1F801DAE, kCdVolL = 0x1F801DB0, kCdVolR = 0x1F801DB2;

inline uint32_t voice_addr(int v, uint32_t offset) {
    return 0x1F801C00 + 16 * uint32_t(v) + offset;
}

// One 16-byte ADPCM block whose 28 samples are `nibble` (filter 0, shift 12: sample = nibble).
inline std::vector<uint8_t> flat_block(int nibble, uint8_t flags) {
    std::vector<uint8_t> b(16, uint8_t((nibble & 0xF) * 0x11));
    b[0] = 0x0C;
    b[1] = flags;
    return b;
}

} // namespace spu_test

class SpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0); // a setting, which the reset builds the SPU with
        psx_machine_reset();
        audio_trace_init();
    }
    void TearDown() override { unsetenv("PSX_AUDIO_SHADOW"); }

    static void put_ram(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::memcpy(spu_get_ram() + address, bytes.data(), bytes.size());
    }
    static bool irq_line() { return i_stat & (1u << PSX_IRQ_SPU); }
    // A voice programmed with fixed volumes and a start address, not yet keyed on.
    static void setup_voice(int v, uint32_t start, uint16_t pitch, uint16_t adsr1, uint16_t adsr2,
                            uint16_t vol_l = 0x3FFF, uint16_t vol_r = 0x3FFF) {
        using namespace spu_test;
        spu_write(voice_addr(v, 0x0), vol_l);
        spu_write(voice_addr(v, 0x2), vol_r);
        spu_write(voice_addr(v, 0x4), pitch);
        spu_write(voice_addr(v, 0x6), start / 8);
        spu_write(voice_addr(v, 0x8), adsr1);
        spu_write(voice_addr(v, 0xA), adsr2);
    }
    // Main volumes at half and the reverb's work area from `base` (in 8-byte units), its output
    // volumes at a quarter and its 32 registers from reg(k).
    template <class Reg> static void program_reverb(uint16_t base, Reg reg) {
        using namespace spu_test;
        spu_write(kMainVolL, 0x3FFF);
        spu_write(kMainVolR, 0x3FFF);
        spu_write(kRevBase, base);
        spu_write(0x1F801D84, 0x2000);
        spu_write(0x1F801D86, 0x2000);
        for (uint32_t k = 0; k < 32; ++k)
            spu_write(0x1F801DC0 + 2 * k, reg(k));
    }
    static void key_on(int v) {
        spu_write(v < 16 ? spu_test::kKonLo : spu_test::kKonHi, 1u << (v % 16));
    }
    static void key_off(int v) {
        spu_write(v < 16 ? spu_test::kKoffLo : spu_test::kKoffHi, 1u << (v % 16));
    }
    static std::vector<int16_t> render(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        spu_render(out.data(), frames);
        return out;
    }
    static std::vector<SpuEvent> events() {
        std::vector<SpuEvent> e(64);
        e.resize(spu_event_get(e.data(), 64));
        return e;
    }
};
