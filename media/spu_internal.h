#pragma once
// The SPU state shared by its own files: registers, RAM, voices, sweeps, latches, the reverb and
// the statistics. Everything is process-wide and touched only on the emulation thread.
#include <cstdint>
#include <cstring>

#include "media/spu.h"

namespace Corvane::Spu {

struct SpuSweep {
    int16_t level;
    int32_t counter;
};

struct SpuVoice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    // prev_tail (samples 25-27 of the previous block, the interpolation history) in entries 0-2,
    // then the 28 decoded samples of the current block, so that sample k is block[3 + k].
    int16_t block[31];
    int32_t sample_idx;
    uint32_t phase;
    int16_t hist1, hist2;
    uint8_t flags;
    uint16_t env;
    int32_t env_counter;
    uint8_t env_phase;
};

constexpr uint32_t kRegBase = 0x1F801C00;
constexpr uint32_t kRamMask = 0x7FFFF;

// Register indices (address - 0x1F801C00) / 2.
enum Reg : uint32_t {
    kMainVolL = 0xC0,
    kMainVolR = 0xC1,
    kRevVolL = 0xC2,
    kRevVolR = 0xC3,
    kKonLo = 0xC4,
    kKonHi = 0xC5,
    kKoffLo = 0xC6,
    kKoffHi = 0xC7,
    kPmonLo = 0xC8,
    kNonLo = 0xCA,
    kEonLo = 0xCC,
    kEndxLo = 0xCE,
    kEndxHi = 0xCF,
    kRevBase = 0xD1,
    kIrqAddr = 0xD2,
    kTransferAddr = 0xD3,
    kTransferFifo = 0xD4,
    kSpuCnt = 0xD5,
    kTransferCtrl = 0xD6,
    kSpuStat = 0xD7,
    kCdVolL = 0xD8,
    kCdVolR = 0xD9,
    kCurMainL = 0xDC,
    kCurMainR = 0xDD,
    kRevConfig = 0xE0,
};

// Voice register offsets in halfwords.
enum VoiceReg : uint32_t {
    kVVolL = 0,
    kVVolR = 1,
    kVPitch = 2,
    kVStart = 3,
    kVAdsr1 = 4,
    kVAdsr2 = 5,
    kVEnv = 6,
    kVRepeat = 7
};

extern uint8_t spu_ram[SPU_RAM_BYTES];
extern uint16_t spu_regs[256];
extern SpuVoice voices[SPU_VOICES];
extern SpuSweep sweep_voice_env[SPU_VOICES][2];
extern SpuSweep sweep_main_env[2];
extern uint32_t transfer_addr;
extern uint8_t irq_flag;
extern uint32_t kon_latch, koff_latch, endx_latch;
extern uint32_t key_on_count;
extern uint16_t noise_lfsr;
extern int32_t noise_timer;
extern uint32_t capture_pos;
extern uint32_t rev_cur;
extern uint8_t rev_phase;
extern int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
extern uint64_t render_frames, nonzero_frames;
extern int32_t last_peak, peak;

extern const int16_t spu_gauss_table[512];

inline uint16_t voice_reg(int v, uint32_t offset) {
    return spu_regs[uint32_t(v) * 8 + offset];
}
inline uint32_t reg32(uint32_t lo_index) {
    return spu_regs[lo_index] | uint32_t(spu_regs[lo_index + 1]) << 16;
}
inline int32_t clamp16(int32_t x) {
    return x < -0x8000 ? -0x8000 : x > 0x7FFF ? 0x7FFF : x;
}
// The volume a register gives now: its sweep level in sweep mode, else the register doubled.
inline int16_t current_volume(uint16_t value, const SpuSweep& sweep) {
    return (value & 0x8000) ? sweep.level : int16_t(uint16_t(value << 1));
}

// IRQ-address check of an access of `n` bytes at byte address `a` (only while SPUCNT bit 6 is
// set, so the test comes first and the scan stays out of line).
void irq_scan(uint32_t a, uint32_t n);
inline void irq_check(uint32_t a, uint32_t n) {
    if (spu_regs[kSpuCnt] & 0x40) irq_scan(a, n);
}
void append_event(uint8_t kind, uint8_t v, uint16_t pitch, uint32_t addr, uint32_t adsr,
                  uint32_t vol);
void append_voice_event(uint8_t kind, int v, uint32_t addr);
// 16-bit sample store and load in sound RAM (little-endian, as the host's halfwords) with their
// IRQ checks.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sound RAM samples are host halfwords");
inline void ram_store16(uint32_t a, int16_t value) {
    a &= 0x7FFFE;
    irq_check(a, 2);
    std::memcpy(spu_ram + a, &value, sizeof value);
}
inline int16_t ram_load16(uint32_t a) {
    a &= 0x7FFFE;
    irq_check(a, 2);
    int16_t value;
    std::memcpy(&value, spu_ram + a, sizeof value);
    return value;
}

// The reverb's registers for a mix call (they hold through it): the work area, the volumes and
// each tap's distance from the current position, folded into the work area once rather than at
// every step.
struct ReverbPlan {
    uint32_t base, size;
    bool watch; // the IRQ address watch is on
    int32_t iir, wall, apf1, apf2, lin, rin, out_l, out_r;
    int32_t comb[4];
    uint32_t offset[28];
    // The offsets as positions from near_from up to (not including) near_to see them: less the
    // area's size for the taps that pass its end.
    uint32_t near[28];
    uint32_t near_from, near_to;
};
void reverb_plan(ReverbPlan& plan);
void reverb_run(ReverbPlan& plan, int in_l, int in_r, int enable);
// One step with the registers as they are now.
void reverb_step(int in_l, int in_r, int enable);

// The shadow tap's per-call state, set by the mixer.
extern SpuShadowFrame s_shadow_tap[SPU_SHADOW_TAP_FRAMES];
extern int32_t s_shadow_tap_frame;
extern uint32_t s_shadow_tap_on;

} // namespace Corvane::Spu

extern "C" void sweep_env_step(Corvane::Spu::SpuSweep* sweep, uint16_t reg);
