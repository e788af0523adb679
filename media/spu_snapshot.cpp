// The SPU's 3,120-byte state blob for savestates and digests, and the read-only debug views.
#include "media/spu_internal.h"

#include "core/util/crc32.h"
#include "media/spu_cd_audio.h"

#include <cstdlib>
#include <cstring>

namespace Corvane::Spu {
namespace {

constexpr int kVoiceRecord = 106;
constexpr int kVoicesAt = 512;
constexpr int kGlobalsAt = kVoicesAt + SPU_VOICES * kVoiceRecord; // 3056

// Little-endian field writer and reader over the blob.
struct Out {
    uint8_t* p;
    template <class T> void put(T v) {
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
};
struct In {
    const uint8_t* p;
    template <class T> T get() {
        T v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
};

void put_sweep(Out& o, const SpuSweep& s) {
    o.put(s.level);
    o.put(s.counter);
}
SpuSweep get_sweep(In& in) {
    SpuSweep s;
    s.level = in.get<int16_t>();
    s.counter = in.get<int32_t>();
    return s;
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

void spu_snapshot_write(void* buffer) {
    if (!buffer) return;
    Out o{static_cast<uint8_t*>(buffer)};
    for (uint16_t r : spu_regs)
        o.put(r);
    for (int v = 0; v < SPU_VOICES; ++v) {
        const SpuVoice& s = voices[v];
        o.put(s.active);
        o.put(s.cur_addr);
        o.put(s.repeat_addr);
        for (int k = 0; k < 28; ++k)
            o.put(s.block[3 + k]);
        for (int k = 0; k < 3; ++k)
            o.put(s.block[k]);
        o.put(s.sample_idx);
        o.put(s.phase);
        o.put(s.hist1);
        o.put(s.hist2);
        o.put(s.flags);
        o.put(s.env);
        o.put(s.env_counter);
        o.put(s.env_phase);
        put_sweep(o, sweep_voice_env[v][0]);
        put_sweep(o, sweep_voice_env[v][1]);
    }
    o.put(transfer_addr);
    o.put(key_on_count);
    o.put(endx_latch);
    o.put(kon_latch);
    o.put(koff_latch);
    o.put(irq_flag);
    o.put(noise_lfsr);
    o.put(noise_timer);
    o.put(rev_cur);
    o.put(rev_phase);
    o.put(rev_in_hold_l);
    o.put(rev_in_hold_r);
    o.put(rev_out_l);
    o.put(rev_out_r);
    o.put(capture_pos);
    put_sweep(o, sweep_main_env[0]);
    put_sweep(o, sweep_main_env[1]);
}

int spu_snapshot_read(const void* blob, int length) {
    if (!blob || length != SPU_SNAPSHOT_BYTES) return 0;
    In in{static_cast<const uint8_t*>(blob)};
    for (uint16_t& r : spu_regs)
        r = in.get<uint16_t>();
    for (int v = 0; v < SPU_VOICES; ++v) {
        SpuVoice& s = voices[v];
        s.active = in.get<int32_t>();
        s.cur_addr = in.get<uint32_t>();
        s.repeat_addr = in.get<uint32_t>();
        for (int k = 0; k < 28; ++k)
            s.block[3 + k] = in.get<int16_t>();
        for (int k = 0; k < 3; ++k)
            s.block[k] = in.get<int16_t>();
        // A foreign blob must not move the position outside the block.
        const int32_t idx = in.get<int32_t>();
        s.sample_idx = idx < 0 ? 0 : idx > 28 ? 28 : idx;
        s.phase = in.get<uint32_t>();
        s.hist1 = in.get<int16_t>();
        s.hist2 = in.get<int16_t>();
        s.flags = in.get<uint8_t>();
        s.env = in.get<uint16_t>();
        s.env_counter = in.get<int32_t>();
        s.env_phase = in.get<uint8_t>();
        sweep_voice_env[v][0] = get_sweep(in);
        sweep_voice_env[v][1] = get_sweep(in);
    }
    // Transfer and capture positions index sound RAM directly: keep them inside it.
    transfer_addr = in.get<uint32_t>() & kRamMask;
    key_on_count = in.get<uint32_t>();
    endx_latch = in.get<uint32_t>();
    kon_latch = in.get<uint32_t>();
    koff_latch = in.get<uint32_t>();
    irq_flag = in.get<uint8_t>();
    noise_lfsr = in.get<uint16_t>();
    noise_timer = in.get<int32_t>();
    rev_cur = in.get<uint32_t>();
    rev_phase = in.get<uint8_t>();
    rev_in_hold_l = in.get<int32_t>();
    rev_in_hold_r = in.get<int32_t>();
    rev_out_l = in.get<int32_t>();
    rev_out_r = in.get<int32_t>();
    capture_pos = in.get<uint32_t>() & 0x3FE;
    sweep_main_env[0] = get_sweep(in);
    sweep_main_env[1] = get_sweep(in);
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
