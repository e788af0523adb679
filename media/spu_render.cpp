// The mixer: per output frame the volume sweeps, the 24 voices (ADPCM blocks, 4-point
// interpolation, envelopes, pitch), the CD input, the capture areas, the noise generator and the
// half-rate reverb, then the main volume.
#include "media/spu_internal.h"

#include "media/audio_trace.h"
#include "media/spu_cd_audio.h"

#include <algorithm>
#include <cstring>

namespace Corvane::Spu {
namespace {

constexpr int32_t kFilter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

int16_t s_voice_sum[SPU_SHADOW_TAP_FRAMES * 2];
int16_t s_voice_silence[SPU_SHADOW_TAP_FRAMES * 2];

// The voice-by-voice mix of a call of at most kByVoiceFrames frames: per frame the voices' sums,
// the noise level they read, the outputs of the voice before (pitch modulation) and of this one,
// and voices 1 and 3 for the capture areas.
constexpr int kByVoiceFrames = SPU_SHADOW_TAP_FRAMES;
struct ByVoiceMix {
    int32_t dry_l[kByVoiceFrames], dry_r[kByVoiceFrames];
    int32_t wet_l[kByVoiceFrames], wet_r[kByVoiceFrames];
    int16_t noise[kByVoiceFrames];
    int32_t previous[kByVoiceFrames], current[kByVoiceFrames];
    int32_t capture1[kByVoiceFrames], capture3[kByVoiceFrames];
};
ByVoiceMix s_by_voice;

// Block-end events met voice by voice wait here and go to the ring in the order frame by frame
// mixing gives them: by frame, then voice. A voice fetches at most one block a frame.
struct HeldEvent {
    uint32_t key; // frame << 5 | voice
    uint8_t kind;
    uint32_t addr;
};
HeldEvent s_held[kByVoiceFrames * SPU_VOICES];
uint32_t s_held_count = 0;
bool s_hold_events = false;
uint32_t s_held_frame = 0;

void voice_event(uint8_t kind, int v, uint32_t addr) {
    if (!s_hold_events) {
        append_voice_event(kind, v, addr);
        return;
    }
    if (s_held_count < sizeof s_held / sizeof s_held[0])
        s_held[s_held_count++] = HeldEvent{s_held_frame << 5 | uint32_t(v), kind, addr};
}

// The counter increment of a rate; slower at the top of an exponential rise.
inline int32_t rate_increment(int rate, bool slow_top, int max_rate) {
    const int shift = rate >> 2;
    int32_t inc = rate < 48 ? 0x8000 : (shift - 11 >= 16 ? 0 : 0x8000 >> (shift - 11));
    if (slow_top) {
        if (rate >= 44)
            inc >>= 2;
        else if (rate >= 40)
            inc = 0x4000;
    }
    if (inc == 0 && rate != max_rate) inc = 1;
    return inc;
}

// One tick of the envelope rate rule; returns true and the signed step when the level moves.
// The step is worked out only then: slow rates spend most samples just counting.
inline bool rate_tick(int rate, bool decrease, bool exponential, int32_t level, int max_rate,
                      int32_t& counter, int32_t& step) {
    const int shift = rate >> 2;
    const bool slow_top = exponential && !decrease && level >= 0x6000;
    counter += rate_increment(rate, slow_top, max_rate);
    if (!(counter & 0x8000)) return false;
    counter = 0;
    const int32_t base = decrease ? -8 + (rate & 3) : 7 - (rate & 3);
    step = rate < 44 ? base * (1 << (11 - shift)) : base;
    if (exponential && decrease)
        step = (step * level) >> 15;
    else if (slow_top && rate < 44)
        step >>= rate < 40 ? 2 : 1;
    return true;
}

// Inline for the mixer's per-frame sweeps.
inline __attribute__((always_inline)) void sweep_step(SpuSweep* sweep, uint16_t reg) {
    if (!(reg & 0x8000)) return;
    int32_t level = sweep->level;
    if (reg & 0x1000) level = -level;
    level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    int32_t step = 0;
    if (!rate_tick(reg & 0x7F, reg & 0x2000, reg & 0x4000, level, 127, sweep->counter, step))
        return;
    level += step;
    level = level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
    sweep->level = int16_t((reg & 0x1000) ? -level : level);
}

// A voice's envelope as the steps see it: its level, the rate counter and the phase (0 attack,
// 1 decay, 2 sustain, 3 release).
struct Envelope {
    uint16_t level;
    int32_t counter;
    uint8_t phase;
};

// Inline: voices run it at every sample, mostly to count a slow rate.
inline __attribute__((always_inline)) void envelope_step(Envelope& e, uint16_t adsr1,
                                                         uint16_t adsr2) {
    if (e.phase == 0 && e.level == 0x7FFF) e.phase = 1;
    int32_t step = 0;
    const int32_t env = e.level;
    switch (e.phase) {
    case 0:
        if (rate_tick((adsr1 >> 8) & 0x7F, false, adsr1 & 0x8000, env, 127, e.counter, step)) {
            const uint16_t next = uint16_t(env + step);
            e.level = (next & 0x8000) && !(env & 0x8000) ? 0x7FFF : next;
        }
        break;
    case 1:
        if (rate_tick(((adsr1 >> 4) & 0xF) << 2, true, true, env, 127, e.counter, step)) {
            const int32_t next = env + step;
            e.level = uint16_t(next < 0 ? 0 : next);
            if (e.level < ((adsr1 & 0xF) + 1) * 0x800) e.phase = 2;
        }
        break;
    case 2: {
        const bool decrease = adsr2 & 0x4000;
        if (rate_tick((adsr2 >> 6) & 0x7F, decrease, adsr2 & 0x8000, env, 127, e.counter, step)) {
            const int16_t next = int16_t(uint16_t(env + step));
            e.level = next < 0 ? (decrease ? 0 : 0x7FFF) : uint16_t(next);
        }
        break;
    }
    case 3:
        if (rate_tick((adsr2 & 0x1F) << 2, true, adsr2 & 0x20, env, 124, e.counter, step)) {
            const int32_t next = env + step;
            e.level = uint16_t(next < 0 ? 0 : next);
        }
        break;
    default:
        break;
    }
}

// The counter's increment in one envelope phase, worked out once for the run of samples the
// phase lasts (rate_tick works it out at every sample): below 0x6000 and, for an exponential
// rise, at and above it. Samples whose count does not reach a step need nothing else.
struct PhaseRate {
    int phase; // -1: none worked out yet
    bool top;  // a slower increment applies from level 0x6000 up
    int32_t inc, inc_top;
};

PhaseRate phase_rate(int phase, uint16_t adsr1, uint16_t adsr2) {
    int rate = 0, max_rate = 127;
    bool rise = false; // exponential and increasing
    switch (phase) {
    case 0:
        rate = (adsr1 >> 8) & 0x7F;
        rise = adsr1 & 0x8000;
        break;
    case 1:
        rate = ((adsr1 >> 4) & 0xF) << 2;
        break;
    case 2:
        rate = (adsr2 >> 6) & 0x7F;
        rise = (adsr2 & 0x8000) && !(adsr2 & 0x4000);
        break;
    case 3:
        rate = (adsr2 & 0x1F) << 2;
        max_rate = 124;
        break;
    default:
        return PhaseRate{phase, false, 0, 0};
    }
    return PhaseRate{phase, rise, rate_increment(rate, false, max_rate),
                     rate_increment(rate, rise, max_rate)};
}

// envelope_step through the phase's worked-out increment: the full step only when the count
// reaches it, the phase changes or an attack reaches its top.
inline __attribute__((always_inline)) void envelope_count(Envelope& e, PhaseRate& r, uint16_t adsr1,
                                                          uint16_t adsr2) {
    if (e.phase != r.phase) r = phase_rate(e.phase, adsr1, adsr2);
    if (e.phase > 3) return;
    const int32_t inc = r.top && e.level >= 0x6000 ? r.inc_top : r.inc;
    if (!((e.counter + inc) & 0x8000) && !(e.phase == 0 && e.level == 0x7FFF))
        e.counter += inc;
    else
        envelope_step(e, adsr1, adsr2);
}

inline Envelope envelope_of(const SpuVoice& voice) {
    return Envelope{voice.env, voice.env_counter, voice.env_phase};
}
inline void set_envelope(SpuVoice& voice, const Envelope& e) {
    voice.env = e.level;
    voice.env_counter = e.counter;
    voice.env_phase = e.phase;
}

void fetch_block(int v, SpuVoice& voice) {
    uint32_t address;
    if (voice.flags & 1) {
        address = voice.repeat_addr;
        voice.cur_addr = address;
        if (voice.flags & 2) {
            voice_event(SPU_EV_END_LOOP, v, address);
        } else {
            voice_event(SPU_EV_END_STOP, v, address);
            voice.env_phase = 3;
            voice.env_counter = 0;
            voice.env = 0;
        }
    } else {
        address = voice.cur_addr & kRamMask;
    }
    if (address > 0x7FFF0) address = 0;
    irq_check(address, 16);
    const uint8_t* b = spu_ram + address;
    const uint8_t header = b[0], flag = b[1];
    std::memcpy(voice.block, voice.block + 28, 3 * sizeof(int16_t));
    int shift = header & 0xF;
    if (shift > 12) shift = 12;
    int filter = header >> 4;
    if (filter > 4) filter = 0;
    const int32_t c0 = kFilter[filter][0], c1 = kFilter[filter][1];
    int32_t h1 = voice.hist1, h2 = voice.hist2;
    int16_t* out = voice.block + 3;
    for (int k = 0; k < 14; ++k) {
        const uint8_t byte = b[2 + k];
        // Each nibble sign-extended into bits 12-15, then scaled down by the shift.
        const int32_t lo = int32_t(int16_t(uint16_t(byte << 12))) >> shift;
        const int32_t hi = int32_t(int16_t(uint16_t((byte & 0xF0) << 8))) >> shift;
        const int32_t s0 = clamp16(lo + ((c0 * h1 + c1 * h2 + 32) >> 6));
        const int32_t s1 = clamp16(hi + ((c0 * s0 + c1 * h1 + 32) >> 6));
        h2 = s0;
        h1 = s1;
        out[2 * k] = int16_t(s0);
        out[2 * k + 1] = int16_t(s1);
    }
    voice.hist1 = int16_t(h1);
    voice.hist2 = int16_t(h2);
    if (flag & 4) {
        voice.repeat_addr = address;
        spu_regs[uint32_t(v) * 8 + kVRepeat] = uint16_t(address >> 3);
    }
    voice.flags = flag;
    voice.sample_idx = 0;
    voice.cur_addr = (address + 16) & kRamMask;
    if (flag & 1) endx_latch |= 1u << v;
}

struct CallSetup {
    uint16_t cnt;
    int16_t cd_vol_l, cd_vol_r;
    uint32_t eon, non, pmon;
    bool shadow;
};

// A modulated voice's step: its pitch, taken as signed, scaled by the previous voice's output
// (as 0.0 to 2.0), the sign then dropped, and anything above 0x3FFF made 0x4000.
uint32_t modulated_step(uint16_t pitch, int32_t previous_output) {
    int32_t step = int16_t(pitch);
    step = int32_t((int64_t(step) * (previous_output + 0x8000)) >> 15) & 0xFFFF;
    return step > 0x3FFF ? 0x4000u : uint32_t(step);
}

// One voice's contribution to this frame; returns its enveloped sample.
inline int32_t render_voice(int v, const CallSetup& c, int frame, int32_t previous_output,
                            int32_t& dry_l, int32_t& dry_r, int32_t& wet_l, int32_t& wet_r) {
    SpuVoice& voice = voices[v];
    if (voice.sample_idx > 27) fetch_block(v, voice);
    const int m = voice.sample_idx;
    int32_t raw;
    if (c.non & (1u << v)) {
        raw = int16_t(noise_lfsr);
    } else {
        const int j = (voice.phase >> 4) & 0xFF;
        const int16_t* s = voice.block + m; // s[0] is sample m - 3
        const int16_t* g = spu_gauss_table;
        raw = int16_t(
            (g[0xFF - j] * s[0] + g[0x1FF - j] * s[1] + g[0x100 + j] * s[2] + g[j] * s[3]) >> 15);
    }
    const int16_t vol_l = current_volume(voice_reg(v, kVVolL), sweep_voice_env[v][0]);
    const int16_t vol_r = current_volume(voice_reg(v, kVVolR), sweep_voice_env[v][1]);
    if (c.shadow && frame < SPU_SHADOW_TAP_FRAMES) {
        SpuShadowVoiceTap& t = s_shadow_tap[frame].voice[v];
        const int16_t* smp = voice.block + 3;
        t.s0 = smp[(m > 1 ? m : 1) - 1];
        t.s1 = smp[m];
        t.s2 = smp[(m < 26 ? m : 26) + 1];
        t.s3 = smp[(m < 25 ? m : 25) + 2];
        t.frac = float(voice.phase) * (1.0f / 4096.0f);
        t.env = voice.env;
        t.vol_l = int16_t(vol_l >> 1);
        t.vol_r = int16_t(vol_r >> 1);
        t.valid = 1;
    }
    const int32_t sample = clamp16((raw * int32_t(voice.env)) >> 15);
    Envelope e = envelope_of(voice);
    envelope_step(e, voice_reg(v, kVAdsr1), voice_reg(v, kVAdsr2));
    set_envelope(voice, e);
    if (voice.env_phase == 3 && voice.env == 0) voice.active = 0;
    if (v > 0 && (c.pmon & (1u << v)))
        voice.phase += modulated_step(voice_reg(v, kVPitch), previous_output);
    else
        voice.phase += voice_reg(v, kVPitch) & 0x3FFF;
    // Whole source samples advance the position, never past the end of the block.
    uint32_t whole = voice.phase >> 12;
    const uint32_t room = uint32_t(28 - voice.sample_idx);
    if (whole > room) whole = room;
    voice.sample_idx += int32_t(whole);
    voice.phase -= whole << 12;
    if (sample != 0) {
        const int32_t l = (vol_l * sample) >> 15, r = (vol_r * sample) >> 15;
        dry_l += l;
        dry_r += r;
        if (c.eon & (1u << v)) {
            wet_l += l;
            wet_r += r;
        }
    }
    return sample;
}

// Whether a voice may fetch, within `frames` frames, a block in sound RAM the mix writes: the
// capture areas, and the reverb's work area while the reverb writes. The walk follows the blocks'
// flags as fetch_block does; a voice steps at most four samples a frame.
bool may_read_written_ram(const SpuVoice& voice, int frames, bool reverb_writes) {
    const uint32_t rev_base = uint32_t(spu_regs[kRevBase]) * 8;
    uint32_t cur = voice.cur_addr, repeat = voice.repeat_addr;
    uint8_t flags = voice.flags;
    for (int k = 0, blocks = 4 * frames / 28 + 2; k < blocks; ++k) {
        uint32_t address = (flags & 1) ? repeat : cur & kRamMask;
        if (address > 0x7FFF0) address = 0;
        if (address < 0x1000 || (reverb_writes && address + 16 > rev_base)) return true;
        flags = spu_ram[address + 1];
        if (flags & 4) repeat = address;
        cur = (address + 16) & kRamMask;
    }
    return false;
}

// Mixing voice by voice gives what mixing frame by frame gives when nothing a voice reads
// changes between its frames: no shadow tap, no IRQ address watch (its order of accesses would
// change), and no voice reading sound RAM the call writes.
bool can_mix_by_voice(const CallSetup& c, int frames) {
    if (c.shadow || frames > kByVoiceFrames || (c.cnt & 0x40)) return false;
    for (const SpuVoice& voice : voices)
        if (voice.active && may_read_written_ram(voice, frames, (c.cnt >> 7) & 1)) return false;
    return true;
}

// One voice's frames, its registers held: the same steps as render_voice, frame by frame. The
// voice's running state stays in locals: the mix's stores would otherwise make every frame reload
// it.
void mix_voice(int v, const CallSetup& c, int frames, ByVoiceMix& m) {
    SpuVoice& voice = voices[v];
    if (!voice.active) {
        std::memset(m.current, 0, sizeof(int32_t) * size_t(frames));
        // A silent voice's sweeps still step.
        for (int k = 0; k < 2; ++k) {
            const uint16_t reg = voice_reg(v, k == 0 ? kVVolL : kVVolR);
            if (reg & 0x8000)
                for (int i = 0; i < frames; ++i)
                    sweep_step(&sweep_voice_env[v][k], reg);
        }
        return;
    }
    const uint16_t reg_l = voice_reg(v, kVVolL), reg_r = voice_reg(v, kVVolR);
    const bool sweep_l = reg_l & 0x8000, sweep_r = reg_r & 0x8000;
    const uint16_t adsr1 = voice_reg(v, kVAdsr1), adsr2 = voice_reg(v, kVAdsr2);
    const uint16_t pitch = voice_reg(v, kVPitch);
    const bool noise = c.non & (1u << v), echo = c.eon & (1u << v);
    const bool modulated = v > 0 && (c.pmon & (1u << v));
    const int16_t* g = spu_gauss_table;
    SpuSweep sweep[2] = {sweep_voice_env[v][0], sweep_voice_env[v][1]};
    Envelope e = envelope_of(voice);
    PhaseRate rate{-1, false, 0, 0};
    uint32_t phase = voice.phase;
    int32_t idx = voice.sample_idx;
    int i = 0;
    for (; i < frames; ++i) {
        if (sweep_l) sweep_step(&sweep[0], reg_l);
        if (sweep_r) sweep_step(&sweep[1], reg_r);
        if (idx > 27) {
            voice.phase = phase;
            voice.sample_idx = idx;
            set_envelope(voice, e);
            s_held_frame = uint32_t(i);
            fetch_block(v, voice);
            e = envelope_of(voice);
            idx = voice.sample_idx;
        }
        int32_t raw;
        if (noise) {
            raw = m.noise[i];
        } else {
            const int j = (phase >> 4) & 0xFF;
            const int16_t* smp = voice.block + idx;
            raw = int16_t((g[0xFF - j] * smp[0] + g[0x1FF - j] * smp[1] + g[0x100 + j] * smp[2] +
                           g[j] * smp[3]) >>
                          15);
        }
        const int16_t vol_l = current_volume(reg_l, sweep[0]);
        const int16_t vol_r = current_volume(reg_r, sweep[1]);
        const int32_t sample = clamp16((raw * int32_t(e.level)) >> 15);
        envelope_count(e, rate, adsr1, adsr2);
        phase += modulated ? modulated_step(pitch, m.previous[i]) : pitch & 0x3FFFu;
        uint32_t whole = phase >> 12;
        const uint32_t room = uint32_t(28 - idx);
        if (whole > room) whole = room;
        idx += int32_t(whole);
        phase -= whole << 12;
        m.current[i] = sample;
        if (sample != 0) {
            const int32_t l = (vol_l * sample) >> 15, r = (vol_r * sample) >> 15;
            m.dry_l[i] += l;
            m.dry_r[i] += r;
            if (echo) {
                m.wet_l[i] += l;
                m.wet_r[i] += r;
            }
        }
        if (e.phase == 3 && e.level == 0) {
            voice.active = 0;
            ++i;
            break;
        }
    }
    voice.phase = phase;
    voice.sample_idx = idx;
    set_envelope(voice, e);
    // The frames after the voice went silent: only its sweeps step.
    for (; i < frames; ++i) {
        m.current[i] = 0;
        if (sweep_l) sweep_step(&sweep[0], reg_l);
        if (sweep_r) sweep_step(&sweep[1], reg_r);
    }
    sweep_voice_env[v][0] = sweep[0];
    sweep_voice_env[v][1] = sweep[1];
}

// The voices of a call, voice by voice, into s_by_voice; then its block-end events in order.
void mix_voices(const CallSetup& c, int frames) {
    ByVoiceMix& m = s_by_voice;
    const size_t bytes = sizeof(int32_t) * size_t(frames);
    std::memset(m.dry_l, 0, bytes);
    std::memset(m.dry_r, 0, bytes);
    std::memset(m.wet_l, 0, bytes);
    std::memset(m.wet_r, 0, bytes);
    std::memset(m.previous, 0, bytes);
    std::memset(m.capture1, 0, bytes);
    std::memset(m.capture3, 0, bytes);
    s_held_count = 0;
    s_hold_events = true;
    for (int v = 0; v < SPU_VOICES; ++v) {
        mix_voice(v, c, frames, m);
        if (v == 1) std::memcpy(m.capture1, m.current, bytes);
        if (v == 3) std::memcpy(m.capture3, m.current, bytes);
        std::memcpy(m.previous, m.current, bytes);
    }
    s_hold_events = false;
    std::stable_sort(s_held, s_held + s_held_count,
                     [](const HeldEvent& a, const HeldEvent& b) { return a.key < b.key; });
    for (uint32_t k = 0; k < s_held_count; ++k)
        append_voice_event(s_held[k].kind, int(s_held[k].key & 31), s_held[k].addr);
}

// The noise generator's level at each frame of the call (the voices read it before the frame
// steps it), stepped through the call.
void step_noise(int frames, int32_t noise_step, int32_t noise_period, int16_t* levels) {
    for (int i = 0; i < frames; ++i) {
        levels[i] = int16_t(noise_lfsr);
        noise_timer -= noise_step;
        if (noise_timer < 0) {
            const uint16_t l = noise_lfsr;
            const uint16_t p = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
            noise_lfsr = uint16_t(l << 1 | p);
            noise_timer += noise_period;
            if (noise_timer < 0) noise_timer += noise_period;
        }
    }
}

} // namespace
} // namespace Corvane::Spu

using namespace Corvane::Spu;

extern "C" void sweep_env_step(SpuSweep* sweep, uint16_t reg) {
    sweep_step(sweep, reg);
}

extern "C" void spu_render(int16_t* out, int frames) {
    if (frames < 1 || !out) return;
    CallSetup c;
    c.cnt = spu_regs[kSpuCnt];
    c.cd_vol_l = int16_t(spu_regs[kCdVolL]);
    c.cd_vol_r = int16_t(spu_regs[kCdVolR]);
    c.eon = reg32(kEonLo);
    c.non = reg32(kNonLo);
    c.pmon = reg32(kPmonLo);
    const bool enable = c.cnt & 0x8000;
    const int32_t noise_step = ((c.cnt >> 8) & 3) + 4;
    const int32_t noise_period = 0x20000 >> ((c.cnt >> 10) & 0xF);
    bool any_active = false;
    for (const SpuVoice& v : voices)
        any_active = any_active || v.active;
    any_active = any_active && enable;
    c.shadow = spu_shadow_enabled() != 0;
    s_shadow_tap_on = c.shadow;
    s_shadow_tap_frame = 0;
    const int tap_frames = frames < SPU_SHADOW_TAP_FRAMES ? frames : SPU_SHADOW_TAP_FRAMES;
    if (c.shadow) std::memset(s_shadow_tap, 0, sizeof(SpuShadowFrame) * size_t(tap_frames));
    int32_t call_peak = 0;
    const bool by_voice = enable && any_active && can_mix_by_voice(c, frames);
    if (by_voice) {
        step_noise(frames, noise_step, noise_period, s_by_voice.noise);
        mix_voices(c, frames);
    }

    ReverbPlan reverb{};
    if (enable) reverb_plan(reverb);
    for (int i = 0; i < frames; ++i) {
        const int32_t main_l = current_volume(spu_regs[kMainVolL], sweep_main_env[0]);
        const int32_t main_r = current_volume(spu_regs[kMainVolR], sweep_main_env[1]);
        int32_t left = 0, right = 0;
        if (enable) {
            sweep_env_step(&sweep_main_env[0], spu_regs[kMainVolL]);
            sweep_env_step(&sweep_main_env[1], spu_regs[kMainVolR]);
            int32_t dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
            int32_t capture1 = 0, capture3 = 0;
            if (by_voice) {
                dry_l = s_by_voice.dry_l[i];
                dry_r = s_by_voice.dry_r[i];
                wet_l = s_by_voice.wet_l[i];
                wet_r = s_by_voice.wet_r[i];
                capture1 = s_by_voice.capture1[i];
                capture3 = s_by_voice.capture3[i];
            } else if (any_active) {
                for (int v = 0; v < SPU_VOICES; ++v) {
                    // Most volumes are fixed: test the mode here rather than in a call each.
                    const uint16_t l = voice_reg(v, kVVolL), r = voice_reg(v, kVVolR);
                    if (l & 0x8000) sweep_env_step(&sweep_voice_env[v][0], l);
                    if (r & 0x8000) sweep_env_step(&sweep_voice_env[v][1], r);
                }
                int32_t previous = 0; // the output of the voice before, for pitch modulation
                for (int v = 0; v < SPU_VOICES; ++v) {
                    if (!voices[v].active) {
                        previous = 0;
                        continue;
                    }
                    const int32_t s = render_voice(v, c, i, previous, dry_l, dry_r, wet_l, wet_r);
                    previous = s;
                    if (v == 1) capture1 = s;
                    if (v == 3) capture3 = s;
                }
            }
            if (i < SPU_SHADOW_TAP_FRAMES) {
                s_voice_sum[2 * i] = int16_t(clamp16(dry_l));
                s_voice_sum[2 * i + 1] = int16_t(clamp16(dry_r));
            }
            int16_t cd[2];
            spu_cd_audio_pop(c.cnt, cd);
            if (c.cnt & 1) {
                const int32_t l = (c.cd_vol_l * cd[0]) >> 15, r = (c.cd_vol_r * cd[1]) >> 15;
                dry_l += l;
                dry_r += r;
                if ((c.cnt & 5) == 5) {
                    wet_l += l;
                    wet_r += r;
                }
            }
            ram_store16(capture_pos, cd[0]);
            ram_store16(0x400 + capture_pos, cd[1]);
            ram_store16(0x800 + capture_pos, int16_t(capture1));
            ram_store16(0xC00 + capture_pos, int16_t(capture3));
            capture_pos = (capture_pos + 2) & 0x3FF;
            if (!by_voice) noise_timer -= noise_step;
            if (!by_voice && noise_timer < 0) {
                const uint16_t l = noise_lfsr;
                const uint16_t p = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
                noise_lfsr = uint16_t(l << 1 | p);
                noise_timer += noise_period;
                if (noise_timer < 0) noise_timer += noise_period;
            }
            int32_t rev_l, rev_r;
            if (rev_phase == 0) {
                rev_in_hold_l = wet_l;
                rev_in_hold_r = wet_r;
                rev_phase = 1;
                rev_l = rev_out_l;
                rev_r = rev_out_r;
            } else {
                const int32_t old_l = rev_out_l, old_r = rev_out_r;
                reverb_run(reverb, clamp16((wet_l + rev_in_hold_l) >> 1),
                           clamp16((wet_r + rev_in_hold_r) >> 1), (c.cnt >> 7) & 1);
                rev_phase = 0;
                rev_l = (old_l + rev_out_l) >> 1;
                rev_r = (old_r + rev_out_r) >> 1;
            }
            left = (main_l * clamp16(dry_l + rev_l)) >> 15;
            right = (main_r * clamp16(dry_r + rev_r)) >> 15;
            if (left > 0x7FFE) left = 0x7FFF;
            if (right > 0x7FFE) right = 0x7FFF;
        }
        out[2 * i] = int16_t(left);
        out[2 * i + 1] = int16_t(right);
        const int32_t al = left < 0 ? -left : left, ar = right < 0 ? -right : right;
        const int32_t m = al > ar ? al : ar;
        if (m != 0) nonzero_frames++;
        if (m > call_peak) call_peak = m;
        if (c.shadow && i < SPU_SHADOW_TAP_FRAMES) {
            s_shadow_tap[i].main_l = int16_t(main_l >> 1);
            s_shadow_tap[i].main_r = int16_t(main_r >> 1);
            s_shadow_tap[i].enabled = enable;
            s_shadow_tap_frame = i + 1;
        }
    }

    if (enable) {
        audio_trace_pcm(3, s_voice_sum, tap_frames);
        for (int rest = frames - tap_frames; rest > 0; rest -= 256)
            audio_trace_pcm(3, s_voice_silence, rest < 256 ? rest : 256);
    }
    render_frames += uint64_t(frames);
    last_peak = call_peak;
    if (last_peak > peak) peak = last_peak;
    spu_shadow_process(out, frames);
    audio_trace_pcm(0, out, frames);
}
