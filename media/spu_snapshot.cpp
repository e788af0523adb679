// The SPU's 3,120-byte state blob for savestates and digests (one field walk for saving, loading
// and sizing), and the read-only debug views.
#include "media/spu_internal.h"

#include "core/util/crc32.h"
#include "media/spu_cd_audio.h"
#include "platform/state_walk.h"
#include "media/spu_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace Corvane::Spu {
namespace {

constexpr int kVoiceRecord = 106;
constexpr int kVoicesAt = 512;
constexpr int kGlobalsAt = kVoicesAt + SPU_VOICES * kVoiceRecord; // 3056

void walk_sweep(auto& w, SpuSweep& s) {
    w.le(s.level);
    w.le(s.counter);
}

// The blob, field by field: the registers, each voice, then the globals.
void walk(auto& w) {
    for (uint16_t& r : spu_regs)
        w.le(r);
    for (int v = 0; v < SPU_VOICES; ++v) {
        SpuVoice& s = voices[v];
        w.le(s.active);
        w.le(s.cur_addr);
        w.le(s.repeat_addr);
        for (int k = 0; k < 28; ++k)
            w.le(s.block[3 + k]);
        for (int k = 0; k < 3; ++k)
            w.le(s.block[k]);
        w.le(s.sample_idx);
        w.le(s.phase);
        w.le(s.hist1);
        w.le(s.hist2);
        w.le(s.flags);
        w.le(s.env);
        w.le(s.env_counter);
        w.le(s.env_phase);
        walk_sweep(w, sweep_voice_env[v][0]);
        walk_sweep(w, sweep_voice_env[v][1]);
    }
    w.le(transfer_addr);
    w.le(key_on_count);
    w.le(endx_latch);
    w.le(kon_latch);
    w.le(koff_latch);
    w.le(irq_flag);
    w.le(noise_lfsr);
    w.le(noise_timer);
    w.le(rev_cur);
    w.le(rev_phase);
    w.le(rev_in_hold_l);
    w.le(rev_in_hold_r);
    w.le(rev_out_l);
    w.le(rev_out_r);
    w.le(capture_pos);
    walk_sweep(w, sweep_main_env[0]);
    walk_sweep(w, sweep_main_env[1]);
}

uint32_t active_mask() {
    uint32_t m = 0;
    for (int v = 0; v < SPU_VOICES; ++v)
        if (voices[v].active) m |= 1u << v;
    return m;
}

} // namespace
} // namespace Corvane::Spu

using namespace Corvane::Spu;

extern "C" {

int spu_snapshot_bytes(void) {
    return SPU_SNAPSHOT_BYTES;
}

int spu_snapshot_version(void) {
    return SPU_SNAPSHOT_VERSION;
}

void spu_snapshot_write(void* buffer) {
    if (!buffer) return;
    state_walk_save([](auto& w) { walk(w); }, buffer, SPU_SNAPSHOT_BYTES, SPU_SNAPSHOT_VERSION);
}

int spu_snapshot_read(const void* blob, int length) {
    return spu_snapshot_read_version(blob, length, SPU_SNAPSHOT_VERSION);
}

// The length is checked first, so the walk cannot stop part-way.
int spu_snapshot_read_version(const void* blob, int length, int version) {
    if (!blob || length != SPU_SNAPSHOT_BYTES || version < 0 || version > SPU_SNAPSHOT_VERSION)
        return 0;
    if (!state_walk_load([](auto& w) { walk(w); }, blob, size_t(length), uint32_t(version)))
        return 0;
    // A foreign blob must not move the position outside the block.
    for (SpuVoice& s : voices)
        s.sample_idx = s.sample_idx < 0 ? 0 : s.sample_idx > 28 ? 28 : s.sample_idx;
    // Transfer and capture positions index sound RAM directly: keep them inside it.
    transfer_addr &= kRamMask;
    capture_pos &= 0x3FE;
    // Envelope counters count up to bit 15 and the noise timer down from its period; the reverb
    // holds are sums of a few voices. Past those, the next step's arithmetic would overflow.
    const auto bound = [](int32_t& value, int32_t lo, int32_t hi) {
        value = value < lo ? lo : value > hi ? hi : value;
    };
    for (int v = 0; v < SPU_VOICES; ++v) {
        bound(voices[v].env_counter, 0, 0x7FFF);
        bound(sweep_voice_env[v][0].counter, 0, 0x7FFF);
        bound(sweep_voice_env[v][1].counter, 0, 0x7FFF);
    }
    bound(sweep_main_env[0].counter, 0, 0x7FFF);
    bound(sweep_main_env[1].counter, 0, 0x7FFF);
    bound(noise_timer, 0, 0x20000);
    for (int32_t* hold : {&rev_in_hold_l, &rev_in_hold_r, &rev_out_l, &rev_out_r})
        bound(*hold, -(1 << 24), 1 << 24);
    return 1;
}

void spu_snapshot_part_digests(SpuPartDigests* out) {
    if (!out) return;
    *out = SpuPartDigests{};
    static uint8_t* s_blob = nullptr;
    if (!s_blob) s_blob = static_cast<uint8_t*>(std::malloc(SPU_SNAPSHOT_BYTES));
    if (!s_blob) return;
    spu_snapshot_write(s_blob);
    out->regs = ~crc32_update(0xFFFFFFFFu, s_blob, kVoicesAt);
    out->voices = ~crc32_update(0xFFFFFFFFu, s_blob + kVoicesAt, kGlobalsAt - kVoicesAt);
    out->globals = ~crc32_update(0xFFFFFFFFu, s_blob + kGlobalsAt, SPU_SNAPSHOT_BYTES - kGlobalsAt);
}

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    *out = SpuDebugInfo{};
    SpuCdAudioCounters cd;
    spu_cd_audio_counters(&cd);
    out->ctrl = spu_regs[kSpuCnt];
    out->active_mask = active_mask();
    out->main_l = int16_t(current_volume(spu_regs[kMainVolL], sweep_main_env[0]) >> 1);
    out->main_r = int16_t(current_volume(spu_regs[kMainVolR], sweep_main_env[1]) >> 1);
    out->cd_l = int16_t(spu_regs[kCdVolL]);
    out->cd_r = int16_t(spu_regs[kCdVolR]);
    out->key_on_count = key_on_count;
    out->render_frames = render_frames;
    out->nonzero_frames = nonzero_frames;
    out->last_peak = last_peak;
    out->peak = peak;
    out->cd_frames = cd.frame_count;
    out->cd_push_frames = cd.push_frames;
    out->cd_overflow_frames = cd.overflow_frames;
    out->cd_underflow_frames = cd.underflow_frames;
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    *out = SpuGlobalState{};
    out->ctrl = spu_regs[kSpuCnt];
    out->main_l = spu_regs[kMainVolL];
    out->main_r = spu_regs[kMainVolR];
    out->kon = kon_latch & 0xFFFFFF;
    out->koff = koff_latch & 0xFFFFFF;
    out->pmon = reg32(kPmonLo);
    out->non = reg32(kNonLo);
    out->eon = reg32(kEonLo);
    out->endx = endx_latch & 0xFFFFFF;
    out->active_mask = active_mask();
    out->irq_flag = irq_flag;
    out->reverb_on = (spu_regs[kSpuCnt] >> 7) & 1;
    out->irq_addr = uint32_t(spu_regs[kIrqAddr]) * 8;
    out->reverb_mbase = uint32_t(spu_regs[kRevBase]) * 8;
    out->reverb_cur = rev_cur;
    out->capture_pos = capture_pos;
    out->noise_lfsr = noise_lfsr;
    for (int v = 0; v < SPU_VOICES; ++v) {
        if (voice_reg(v, kVVolL) & 0x8000) out->sweep_l_mask |= 1u << v;
        if (voice_reg(v, kVVolR) & 0x8000) out->sweep_r_mask |= 1u << v;
    }
    out->sweep_main = ((spu_regs[kMainVolL] >> 15) & 1) | ((spu_regs[kMainVolR] >> 15) & 1) << 1;
}

void spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
    if (!out) return;
    *out = SpuVoiceState{};
    if (voice >= SPU_VOICES) return;
    const int v = int(voice);
    const SpuVoice& s = voices[v];
    out->active = uint32_t(s.active);
    out->vol_l = voice_reg(v, kVVolL);
    out->vol_r = voice_reg(v, kVVolR);
    out->pitch = voice_reg(v, kVPitch);
    out->start = voice_reg(v, kVStart);
    out->adsr_lo = voice_reg(v, kVAdsr1);
    out->adsr_hi = voice_reg(v, kVAdsr2);
    out->loop = voice_reg(v, kVRepeat);
    out->cur_addr = s.cur_addr;
    out->repeat_addr = s.repeat_addr;
    out->flags = s.flags;
    out->sample_idx = uint8_t(s.sample_idx);
    out->phase = uint16_t(s.phase);
    out->env = s.env;
    out->env_phase = s.env_phase;
    out->vol_cur_l = current_volume(voice_reg(v, kVVolL), sweep_voice_env[v][0]);
    out->vol_cur_r = current_volume(voice_reg(v, kVVolR), sweep_voice_env[v][1]);
}

} // extern "C"
