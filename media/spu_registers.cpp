// The SPU as the guest sees it: the register window, sound RAM through the transfer port and DMA
// channel 4, key on and key off, and the interrupt raised when an access touches the IRQ address.
#include "media/spu_internal.h"

#include "core/interrupts.h"
#include "core/session_values.h"
#include "media/audio_trace.h"
#include "media/media_bus_devices.h"
#include "media/spu_cd_audio.h"
#include "platform/lazy_array.h"

#include <cstddef>
#include <cstring>

namespace Corvane::Spu {

uint8_t spu_ram[SPU_RAM_BYTES];
uint16_t spu_regs[256];
SpuVoice voices[SPU_VOICES];
SpuSweep sweep_voice_env[SPU_VOICES][2];
SpuSweep sweep_main_env[2];
uint32_t transfer_addr;
uint8_t irq_flag;
uint32_t kon_latch, koff_latch, endx_latch;
uint32_t key_on_count;
uint16_t noise_lfsr;
int32_t noise_timer;
uint32_t capture_pos;
uint32_t rev_cur;
uint8_t rev_phase;
int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
uint64_t render_frames, nonzero_frames;
int32_t last_peak, peak;

namespace {

platform::LazyArray<SpuEvent, SPU_EVENT_RING> s_events;
uint32_t s_event_idx;
uint64_t s_event_seq;

void key_on(int v) {
    SpuVoice& voice = voices[v];
    // Everything after repeat_addr starts over: the envelope begins its attack at level 0.
    std::memset(&voice.block, 0, sizeof(SpuVoice) - offsetof(SpuVoice, block));
    voice.active = 1;
    voice.cur_addr = uint32_t(voice_reg(v, kVStart) & 0xFFFE) * 8;
    voice.repeat_addr = uint32_t(voice_reg(v, kVRepeat) & 0xFFFE) * 8;
    voice.sample_idx = 28;
    key_on_count++;
    endx_latch &= ~(1u << v);
    append_voice_event(SPU_EV_KEYON, v, voice.cur_addr);
}

void key_off(int v) {
    SpuVoice& voice = voices[v];
    if (!voice.active) return;
    append_voice_event(SPU_EV_KEYOFF, v, voice.cur_addr);
    voice.env_phase = 3;
    voice.env_counter = 0;
}

void write_volume(uint16_t value, SpuSweep& sweep) {
    if (!(value & 0x8000)) sweep.level = int16_t(uint16_t(value << 1));
    sweep.counter = 0;
}

} // namespace

void append_event(uint8_t kind, uint8_t v, uint16_t pitch, uint32_t addr, uint32_t adsr,
                  uint32_t vol) {
    SpuEvent& e = s_events[s_event_idx & (SPU_EVENT_RING - 1)];
    e.seq = s_event_seq;
    e.frame = uint32_t(psx_frame_count());
    e.kind = kind;
    e.v = v;
    e.pitch = pitch;
    e.addr = addr;
    e.adsr = adsr;
    e.vol = vol;
    s_event_seq++;
    s_event_idx++;
}

void append_voice_event(uint8_t kind, int v, uint32_t addr) {
    append_event(kind, uint8_t(v), voice_reg(v, kVPitch), addr,
                 uint32_t(voice_reg(v, kVAdsr2)) << 16 | voice_reg(v, kVAdsr1),
                 uint32_t(voice_reg(v, kVVolR)) << 16 | voice_reg(v, kVVolL));
}

void irq_scan(uint32_t a, uint32_t n) {
    a &= kRamMask;
    const uint16_t target = spu_regs[kIrqAddr];
    for (uint32_t u = a >> 3, last = (a + n - 1) >> 3; u <= last; ++u) {
        if (uint16_t(u) != target) continue;
        if (!irq_flag) {
            // A word at the very end reaches one unit past sound RAM, which is unit 0 again.
            const uint32_t at = (u * 8) & kRamMask;
            irq_flag = 1;
            psx_irq_raise(PSX_IRQ_SPU, at);
            append_event(SPU_EV_IRQ, 0xFF, 0, at, 0, 0);
        }
        return;
    }
}

} // namespace Corvane::Spu

using namespace Corvane::Spu;

extern "C" {

void spu_init(void) {
    spu_bus_device_install();
    platform::zero_pages(spu_ram, sizeof spu_ram);
    std::memset(spu_regs, 0, sizeof spu_regs);
    std::memset(voices, 0, sizeof voices);
    std::memset(sweep_voice_env, 0, sizeof sweep_voice_env);
    std::memset(sweep_main_env, 0, sizeof sweep_main_env);
    spu_event_reset();
    transfer_addr = 0;
    key_on_count = 0;
    render_frames = nonzero_frames = 0;
    last_peak = peak = 0;
    kon_latch = koff_latch = endx_latch = 0;
    irq_flag = 0;
    noise_lfsr = 0;
    noise_timer = 0;
    rev_cur = 0;
    rev_phase = 0;
    rev_in_hold_l = rev_in_hold_r = rev_out_l = rev_out_r = 0;
    capture_pos = 0;
    spu_cd_audio_reset();
    s_shadow_tap_on = 0;
    s_shadow_tap_frame = 0;
    spu_shadow_reset();
}

uint32_t spu_read(uint32_t address) {
    if (address >= 0x1F801E00 && address < 0x1F801E60) {
        const int v = int((address - 0x1F801E00) / 4);
        const int side = (address >> 1) & 1;
        return uint16_t(current_volume(voice_reg(v, side), sweep_voice_env[v][side]));
    }
    if (address < kRegBase || address > 0x1F801DFF) return 0;
    const uint32_t i = (address - kRegBase) / 2;
    switch (i) {
    case kCurMainL:
    case kCurMainR:
        return uint16_t(
            current_volume(spu_regs[i - kCurMainL + kMainVolL], sweep_main_env[i - kCurMainL]));
    case kSpuStat: {
        const uint32_t cnt = spu_regs[kSpuCnt];
        return (cnt & 0x3F) | uint32_t(irq_flag) << 6 | ((cnt >> 5) & 1) << 7 |
               (capture_pos & 0x200) << 2;
    }
    case kMainVolL:
    case kMainVolR:
        return (spu_regs[i] & 0x8000) ? uint16_t(sweep_main_env[i - kMainVolL].level) : spu_regs[i];
    case kEndxLo:
        return endx_latch & 0xFFFF;
    case kEndxHi:
        return (endx_latch >> 16) & 0xFF;
    default:
        break;
    }
    if (i < SPU_VOICES * 8) {
        const int v = int(i / 8);
        const uint32_t off = i % 8;
        if (off == kVVolL || off == kVVolR)
            return (spu_regs[i] & 0x8000) ? uint16_t(sweep_voice_env[v][off].level) : spu_regs[i];
        if (off == kVEnv) return voices[v].env;
    }
    return spu_regs[i];
}

void spu_write(uint32_t address, uint32_t value) {
    if (address < kRegBase || address > 0x1F801DFF) return;
    const uint16_t val = uint16_t(value);
    audio_trace_event(1, int(address), val);
    const uint32_t i = (address - kRegBase) / 2;
    spu_regs[i] = val;
    if (i < SPU_VOICES * 8) {
        const int v = int(i / 8);
        const uint32_t off = i % 8;
        if (off == kVRepeat) voices[v].repeat_addr = (uint32_t(val) * 8) & 0x7FFF0;
        if (off == kVVolL || off == kVVolR) write_volume(val, sweep_voice_env[v][off]);
        return;
    }
    switch (i) {
    case kMainVolL:
    case kMainVolR:
        write_volume(val, sweep_main_env[i - kMainVolL]);
        break;
    case kKonLo:
    case kKonHi: {
        const int first = i == kKonLo ? 0 : 16;
        kon_latch = i == kKonLo ? (kon_latch & 0xFFFF0000u) | val
                                : (kon_latch & 0xFFFFu) | uint32_t(val) << 16;
        for (int k = 0; k < 16 && first + k < SPU_VOICES; ++k)
            if (val & (1u << k)) key_on(first + k);
        break;
    }
    case kKoffLo:
    case kKoffHi: {
        const int first = i == kKoffLo ? 0 : 16;
        koff_latch = i == kKoffLo ? (koff_latch & 0xFFFF0000u) | val
                                  : (koff_latch & 0xFFFFu) | uint32_t(val) << 16;
        for (int k = 0; k < 16 && first + k < SPU_VOICES; ++k)
            if (val & (1u << k)) key_off(first + k);
        break;
    }
    case kRevBase:
        rev_cur = uint32_t(val) * 8;
        break;
    case kIrqAddr:
        irq_check(transfer_addr, 2);
        break;
    case kTransferAddr:
        transfer_addr = uint32_t(val) * 8;
        if ((spu_regs[kSpuCnt] & 0x40) && val == spu_regs[kIrqAddr] && !irq_flag) {
            irq_flag = 1;
            psx_irq_raise(PSX_IRQ_SPU, transfer_addr);
            append_event(SPU_EV_IRQ, 0xFF, 0, transfer_addr, 0, 0);
        }
        break;
    case kTransferFifo:
        irq_check(transfer_addr, 2);
        if (transfer_addr + 1 <= kRamMask) {
            spu_ram[transfer_addr] = uint8_t(val);
            spu_ram[transfer_addr + 1] = uint8_t(val >> 8);
        }
        transfer_addr = (transfer_addr + 2) & kRamMask;
        break;
    case kSpuCnt:
        if (!(val & 0x40))
            irq_flag = 0;
        else
            irq_check(transfer_addr, 2);
        break;
    default:
        break;
    }
}

void spu_dma_write(uint32_t word) {
    irq_check(transfer_addr, 4);
    if (transfer_addr + 3 <= kRamMask) std::memcpy(spu_ram + transfer_addr, &word, 4);
    transfer_addr = (transfer_addr + 4) & kRamMask;
}

uint32_t spu_dma_read(void) {
    irq_check(transfer_addr, 4);
    uint32_t word = 0;
    if (transfer_addr + 3 <= kRamMask) std::memcpy(&word, spu_ram + transfer_addr, 4);
    transfer_addr = (transfer_addr + 4) & kRamMask;
    return word;
}

int spu_dma_ready(void) {
    return 1;
}

uint8_t* spu_get_ram(void) {
    return spu_ram;
}
uint8_t* spu_get_ram_ptr(void) {
    return spu_ram;
}
uint32_t spu_get_ram_bytes(void) {
    return SPU_RAM_BYTES;
}

uint32_t spu_ram_peek(uint32_t address, void* destination, uint32_t length) {
    if (address > kRamMask || !destination) return 0;
    if (length > SPU_RAM_BYTES - address) length = SPU_RAM_BYTES - address;
    std::memcpy(destination, spu_ram + address, length);
    return length;
}

uint64_t spu_event_total(void) {
    return s_event_seq;
}

uint32_t spu_event_get(SpuEvent* out, uint32_t max) {
    if (!out || max == 0) return 0;
    uint64_t n = s_event_seq;
    if (n > max) n = max;
    if (n > SPU_EVENT_RING) n = SPU_EVENT_RING;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = s_events[(s_event_idx - uint32_t(n) + k) & (SPU_EVENT_RING - 1)];
    return uint32_t(n);
}

void spu_event_reset(void) {
    s_event_idx = 0;
    s_event_seq = 0;
    s_events.clear();
}

} // extern "C"
