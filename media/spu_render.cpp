// The mixer: per output frame the volume sweeps, the 24 voices (ADPCM blocks, 4-point
// interpolation, envelopes, pitch), the CD input, the capture areas, the noise generator and the
// half-rate reverb, then the main volume.
#include "media/spu_internal.h"

#include "media/audio_trace.h"
#include "media/spu_cd_audio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <emmintrin.h>

namespace Corvane::Spu {
namespace {

constexpr int32_t kFilter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

int16_t s_voice_sum[SPU_SHADOW_TAP_FRAMES * 2];
int16_t s_voice_silence[SPU_SHADOW_TAP_FRAMES * 2];

// The voice-by-voice mix of a call of at most kByVoiceFrames frames: per frame the sums of the
// voices outside the reverb's input (dry) and inside it (wet, which the dry mix takes too), the
// noise level they read, the outputs of the voice before (pitch modulation) and of this one,
// and voices 1 and 3 for the capture areas.
constexpr int kByVoiceFrames = SPU_SHADOW_TAP_FRAMES;
struct ByVoiceMix {
    int32_t dry_l[kByVoiceFrames], dry_r[kByVoiceFrames];
    int32_t wet_l[kByVoiceFrames], wet_r[kByVoiceFrames];
    int16_t noise[kByVoiceFrames];
    int32_t previous[kByVoiceFrames], current[kByVoiceFrames];
    int32_t capture1[kByVoiceFrames], capture3[kByVoiceFrames];
    int16_t vol_l[kByVoiceFrames + 1], vol_r[kByVoiceFrames + 1]; // the voice's volumes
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

// A count of frames that never ends.
constexpr int32_t kNever = 0x7FFFFFFF;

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

// A sweep's level as its steps see it: made positive for a negative phase, within 0-0x7FFF.
inline int32_t sweep_magnitude(const SpuSweep& sweep, uint16_t reg) {
    int32_t level = sweep.level;
    if (reg & 0x1000) level = -level;
    return level < 0 ? 0 : level > 0x7FFF ? 0x7FFF : level;
}

// Inline for the mixer's per-frame sweeps.
inline __attribute__((always_inline)) void sweep_step(SpuSweep* sweep, uint16_t reg) {
    if (!(reg & 0x8000)) return;
    int32_t level = sweep_magnitude(*sweep, reg);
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

inline Envelope envelope_of(const SpuVoice& voice) {
    return Envelope{voice.env, voice.env_counter, voice.env_phase};
}
inline void set_envelope(SpuVoice& voice, const Envelope& e) {
    voice.env = e.level;
    voice.env_counter = e.counter;
    voice.env_phase = e.phase;
}

// A block's 28 nibbles in order (32 written), each sign-extended from bits 12-15 and scaled down
// by the shift. Two copies of every data byte side by side put its low nibble at bits 12-15 by a
// shift left and its high nibble there by a mask.
void block_nibbles(const uint8_t* block, int shift, int16_t* out) {
    const __m128i data =
        _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), 2);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i high = _mm_set1_epi16(int16_t(0xF000));
    for (int half = 0; half < 2; ++half) {
        const __m128i w = half == 0 ? _mm_unpacklo_epi8(data, data) : _mm_unpackhi_epi8(data, data);
        const __m128i lo = _mm_slli_epi16(w, 12), hi = _mm_and_si128(w, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half),
                         _mm_sra_epi16(_mm_unpacklo_epi16(lo, hi), count));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half + 8),
                         _mm_sra_epi16(_mm_unpackhi_epi16(lo, hi), count));
    }
}

// The same nibbles as 32-bit terms of the filter's sum: each taken 64 times (a multiple of 64
// passes the sum's >> 6 whole) with the rounding 32 added. A nibble at the top of a 32-bit lane,
// shifted down 10 places more than the 16-bit one, is 64 times it.
void block_terms(const uint8_t* block, int shift, int32_t* out) {
    const __m128i data =
        _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), 2);
    const __m128i count = _mm_cvtsi32_si128(10 + shift);
    const __m128i high = _mm_set1_epi16(int16_t(0xF000));
    const __m128i zero = _mm_setzero_si128(), rounding = _mm_set1_epi32(32);
    auto put = [&](int at, __m128i top_halves) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                         _mm_add_epi32(_mm_sra_epi32(top_halves, count), rounding));
    };
    auto eight = [&](int at, __m128i nibbles) {
        put(at, _mm_unpacklo_epi16(zero, nibbles));
        put(at + 4, _mm_unpackhi_epi16(zero, nibbles));
    };
    auto sixteen = [&](int at, __m128i w) {
        const __m128i lo = _mm_slli_epi16(w, 12), hi = _mm_and_si128(w, high);
        eight(at, _mm_unpacklo_epi16(lo, hi));
        eight(at + 8, _mm_unpackhi_epi16(lo, hi));
    };
    sixteen(0, _mm_unpacklo_epi8(data, data));
    sixteen(16, _mm_unpackhi_epi8(data, data));
}

// A filtered block's samples from the history h1, h2 (updated), for the filter's two coefficients
// (constants, so that each product is one multiply of its own). Sums almost never leave 16 bits:
// the samples are made without the limits, in wrapping arithmetic, and made again with them only
// when a sum did leave (every later sample then depends on the limited one).
template <int32_t kC0, int32_t kC1>
void filter_block(const uint8_t* block, int shift, int32_t& h1_io, int32_t& h2_io, int16_t* out) {
    int32_t terms[32];
    block_terms(block, shift, terms);
    uint32_t h1 = uint32_t(h1_io), h2 = uint32_t(h2_io), outside = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 28; ++k) {
        // Only the product with the sample just made waits for it: the rest of the sum is made
        // first, and kept whole so that the compiler does not add it in two steps after it.
        uint32_t rest = uint32_t(kC1) * h2 + uint32_t(terms[k]);
        asm("" : "+r"(rest));
        const int32_t s = int32_t(uint32_t(kC0) * h1 + rest) >> 6;
        outside |= uint32_t(s) + 0x8000u;
        h2 = h1;
        h1 = uint32_t(s);
        out[k] = int16_t(s);
    }
    if (__builtin_expect(outside <= 0xFFFF, 1)) {
        h1_io = int32_t(h1);
        h2_io = int32_t(h2);
        return;
    }
    int32_t l1 = h1_io, l2 = h2_io;
    for (int k = 0; k < 28; ++k) {
        const int32_t s = clamp16((kC0 * l1 + kC1 * l2 + terms[k]) >> 6);
        l2 = l1;
        l1 = s;
        out[k] = int16_t(s);
    }
    h1_io = l1;
    h2_io = l2;
}

// filter_block for filter `filter`, one of `kFilters`, each with its coefficients as constants.
template <int... kFilters>
void decode_filtered(int filter, const uint8_t* block, int shift, int32_t& h1, int32_t& h2,
                     int16_t* out, std::integer_sequence<int, kFilters...>) {
    ((filter == kFilters
          ? filter_block<kFilter[kFilters][0], kFilter[kFilters][1]>(block, shift, h1, h2, out)
          : void()),
     ...);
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
    int32_t h1 = voice.hist1, h2 = voice.hist2;
    int16_t* out = voice.block + 3;
    if (filter != 0) {
        decode_filtered(filter, b, shift, h1, h2, out, std::integer_sequence<int, 1, 2, 3, 4>{});
    } else { // no filter: the samples are the nibbles
        int16_t nibbles[32];
        block_nibbles(b, shift, nibbles);
        std::memcpy(out, nibbles, 28 * sizeof(int16_t));
        h1 = nibbles[27];
        h2 = nibbles[26];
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
// flags as fetch_block does, over as many blocks as the voice can reach: its position moves by
// no more than its phase and steps add up to (`max_step` a frame, a modulated step at most four
// samples), and it fetches at most one block a frame (a phase of many samples, carried in a
// foreign state, takes it to a block's end at every frame).
bool may_read_written_ram(const SpuVoice& voice, int frames, uint32_t max_step,
                          bool reverb_writes) {
    const uint32_t rev_base = uint32_t(spu_regs[kRevBase]) * 8;
    uint32_t cur = voice.cur_addr, repeat = voice.repeat_addr;
    uint8_t flags = voice.flags;
    const uint32_t idx = voice.sample_idx < 0    ? 0u
                         : voice.sample_idx > 28 ? 28u
                                                 : uint32_t(voice.sample_idx);
    const uint64_t reach = idx + ((voice.phase + uint64_t(frames) * max_step) >> 12);
    const uint64_t blocks = std::min<uint64_t>(reach / 28, uint64_t(frames)) + 2;
    for (uint64_t k = 0; k < blocks; ++k) {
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
    for (int v = 0; v < SPU_VOICES; ++v) {
        const uint32_t max_step =
            v > 0 && (c.pmon & (1u << v)) ? 0x4000u : voice_reg(v, kVPitch) & 0x3FFFu;
        if (voices[v].active && may_read_written_ram(voices[v], frames, max_step, (c.cnt >> 7) & 1))
            return false;
    }
    return true;
}

// The interpolation weights of each fraction step side by side, oldest sample's first, so that a
// frame reads one row.
struct GaussRow {
    int16_t w[4];
};

const GaussRow* gauss_rows() {
    static const auto rows = [] {
        std::array<GaussRow, 256> r{};
        for (int j = 0; j < 256; ++j)
            r[size_t(j)] = GaussRow{{spu_gauss_table[0xFF - j], spu_gauss_table[0x1FF - j],
                                     spu_gauss_table[0x100 + j], spu_gauss_table[j]}};
        return r;
    }();
    return rows.data();
}

// The four weighted samples' sum, >> 15, as 16 bits: two pairwise multiply-adds. No pair can
// overflow (no weight is -0x8000), and no sum of four can (the weights of a row sum to about
// 0x8000).
inline int32_t interpolate(const GaussRow& row, const int16_t* s) {
    const __m128i p = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.w)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    return int16_t(_mm_cvtsi128_si32(_mm_add_epi32(p, _mm_srli_si128(p, 4))) >> 15);
}

// interpolate for the four frames at positions pos, pos + step, ... pos + 3 * step, as 32-bit
// lanes.
inline __m128i interpolate4(const GaussRow* g, const int16_t* block, uint32_t pos, uint32_t step) {
    auto pairs = [&](uint32_t at) {
        return _mm_madd_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g[(at >> 4) & 0xFF].w)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + (at >> 12))));
    };
    // Each frame's two pair sums side by side, then the first of every pair added to the second.
    const __m128 x = _mm_castsi128_ps(_mm_unpacklo_epi64(pairs(pos), pairs(pos + step)));
    const __m128 y =
        _mm_castsi128_ps(_mm_unpacklo_epi64(pairs(pos + 2 * step), pairs(pos + 3 * step)));
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i second = _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i sum = _mm_srai_epi32(_mm_add_epi32(first, second), 15);
    return _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16); // kept to 16 bits, as interpolate's cast
}

// sums[0-3] += (factors * values) >> 15, the values 16-bit and the factors in the low halves of
// their lanes (the high halves zero): a multiply-add then takes the exact 32-bit products.
inline void add_scaled(int32_t* sums, __m128i values, __m128i factors) {
    __m128i* at = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at),
                                       _mm_srai_epi32(_mm_madd_epi16(values, factors), 15)));
}

// How many frames a sweep only counts before the frame whose count steps it (kNever when it never
// does), and the counter's increment in those frames; as envelope_step's quiet frames.
int32_t sweep_quiet_frames(const SpuSweep& sweep, uint16_t reg, int32_t& inc) {
    const int32_t level = sweep_magnitude(sweep, reg);
    const int rate = reg & 0x7F;
    inc = rate_increment(rate, (reg & 0x4000) && !(reg & 0x2000) && level >= 0x6000, 127);
    if (sweep.counter < 0 || sweep.counter > 0x7FFF) return 0;
    return inc == 0 ? kNever : (0x7FFF - sweep.counter) / inc;
}

// Side `side` of voice v through the call: a sweep's level at each frame (it steps before the
// voice reads it, whether or not the voice sounds). Returns the frame from which the level holds
// to the end of the call (0 for a fixed volume), having written levels[0] up to that frame's.
// A sweep's level holds through the frames that only count, and for good once a step leaves the
// sweep as it found it (a level held at its limit).
int volume_track(int v, int side, int frames, int16_t* levels) {
    const uint16_t reg = voice_reg(v, side == 0 ? kVVolL : kVVolR);
    if (!(reg & 0x8000)) {
        levels[0] = current_volume(reg, sweep_voice_env[v][side]);
        return 0;
    }
    SpuSweep sweep = sweep_voice_env[v][side];
    int i = 0;
    while (i < frames) {
        int32_t inc;
        const int32_t quiet = sweep_quiet_frames(sweep, reg, inc);
        const int n = quiet < frames - i ? quiet : frames - i;
        std::fill(levels + i, levels + i + n, sweep.level);
        sweep.counter += n * inc;
        i += n;
        if (i == frames) break;
        const SpuSweep before = sweep;
        sweep_step(&sweep, reg);
        levels[i] = sweep.level;
        if (sweep.level == before.level && sweep.counter == before.counter) break;
        ++i;
    }
    sweep_voice_env[v][side] = sweep;
    return i;
}

// What one voice's frames read that holds through the call.
struct VoiceRun {
    const int16_t* vol_l;
    const int16_t* vol_r;
    uint16_t pitch;
    bool noise, modulated, echo;
};

// One voice's sample at frame i into the mix: into the dry sums, or the wet ones for a voice the
// reverb takes.
inline __attribute__((always_inline)) void put_sample(ByVoiceMix& m, int i, int32_t sample,
                                                      int32_t vol_l, int32_t vol_r, bool echo) {
    m.current[i] = sample;
    (echo ? m.wet_l : m.dry_l)[i] += (vol_l * sample) >> 15;
    (echo ? m.wet_r : m.dry_r)[i] += (vol_r * sample) >> 15;
}

// The frames of voice v from `i` up to `end` while its envelope level holds, fetching blocks as
// they run out: stops early at a frame that needs a block which ends the voice (its envelope
// changes). Returns the frame it stopped at. kPlain: neither noise nor pitch modulation; kSweeps:
// the volumes change from frame to frame (else both hold).
template <bool kPlain, bool kSweeps>
__attribute__((noinline)) int run_frames(int v, SpuVoice& voice, const VoiceRun& r, int32_t level,
                                         int i, int end, uint32_t& phase_io, int32_t& idx_io,
                                         ByVoiceMix& m) {
    const GaussRow* g = gauss_rows();
    const int16_t* block = voice.block;
    uint32_t phase = phase_io;
    int32_t idx = idx_io;
    const uint32_t step = r.pitch & 0x3FFFu;
    const int32_t fixed_l = r.vol_l[0], fixed_r = r.vol_r[0];
    const bool noise = r.noise, modulated = r.modulated, echo = r.echo;
    // Only a level above 0x8000 (which no envelope step makes) can take a sample past 16 bits.
    const bool wide = level > 0x8000;
    auto frame = [&](int f) {
        const int32_t raw =
            !kPlain && noise ? m.noise[f] : interpolate(g[(phase >> 4) & 0xFF], block + idx);
        const int32_t sample = clamp16((raw * level) >> 15);
        phase += !kPlain && modulated ? modulated_step(r.pitch, m.previous[f]) : step;
        uint32_t whole = phase >> 12;
        const uint32_t room = uint32_t(28 - idx);
        if (whole > room) whole = room;
        idx += int32_t(whole);
        phase -= whole << 12;
        put_sample(m, f, sample, kSweeps ? r.vol_l[f] : fixed_l, kSweeps ? r.vol_r[f] : fixed_r,
                   echo);
    };
    for (;;) {
        if (!kPlain) {
            for (; i < end && idx <= 27; ++i)
                frame(i);
        } else if (i < end && idx <= 27 && phase >= 0x1000) {
            // The first frame of a block may read behind the position (a phase of a sample or more,
            // carried from the block before); from the next one, the position gives the sample.
            frame(i++);
        }
        if (kPlain && i < end && idx <= 27) {
            // Reads at whole samples of the position, which never passes the block's end unheeded:
            // the block ends at the frame that takes it to sample 28 or beyond.
            constexpr uint32_t kBlockEnd = 28u << 12;
            uint32_t pos = uint32_t(idx) << 12 | phase;
            // Four frames at a time while the level is a 16-bit signed factor (every level an
            // envelope step makes), so that its products are those of 16-bit multiply-adds.
            if (level <= 0x7FFF) {
                int32_t* wet_or_dry_l = echo ? m.wet_l : m.dry_l;
                int32_t* wet_or_dry_r = echo ? m.wet_r : m.dry_r;
                const __m128i factor = _mm_set1_epi32(level);
                const __m128i fixed_vol_l = _mm_set1_epi32(uint16_t(fixed_l));
                const __m128i fixed_vol_r = _mm_set1_epi32(uint16_t(fixed_r));
                for (; i + 4 <= end && pos + 3 * step < kBlockEnd; i += 4, pos += 4 * step) {
                    const __m128i sample = _mm_srai_epi32(
                        _mm_madd_epi16(interpolate4(g, block, pos, step), factor), 15);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(m.current + i), sample);
                    __m128i vol_l = fixed_vol_l, vol_r = fixed_vol_r;
                    if (kSweeps) {
                        const __m128i zero = _mm_setzero_si128();
                        vol_l = _mm_unpacklo_epi16(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.vol_l + i)), zero);
                        vol_r = _mm_unpacklo_epi16(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.vol_r + i)), zero);
                    }
                    add_scaled(wet_or_dry_l + i, sample, vol_l);
                    add_scaled(wet_or_dry_r + i, sample, vol_r);
                }
            }
            for (; i < end && pos < kBlockEnd; ++i) {
                const int32_t raw = interpolate(g[(pos >> 4) & 0xFF], block + (pos >> 12));
                pos += step;
                const int32_t sample = (raw * level) >> 15;
                put_sample(m, i, wide ? clamp16(sample) : sample, kSweeps ? r.vol_l[i] : fixed_l,
                           kSweeps ? r.vol_r[i] : fixed_r, echo);
            }
            idx = pos >= kBlockEnd ? 28 : int32_t(pos >> 12);
            phase = pos >= kBlockEnd ? pos - kBlockEnd : pos & 0xFFF;
        }
        if (i >= end || (voice.flags & 3) == 1) break;
        s_held_frame = uint32_t(i);
        fetch_block(v, voice);
        idx = voice.sample_idx;
    }
    phase_io = phase;
    idx_io = idx;
    return i;
}

// How many frames the envelope only counts before the frame whose count steps it (kNever when it
// never does), and the counter's increment in those frames. The step comes at once for an attack
// at its top, and for a counter out of its range (which only the full step handles).
int32_t quiet_frames(const Envelope& e, PhaseRate& r, uint16_t adsr1, uint16_t adsr2,
                     int32_t& inc) {
    inc = 0;
    if (e.phase != r.phase) r = phase_rate(e.phase, adsr1, adsr2);
    if (e.phase > 3) return kNever;
    inc = r.top && e.level >= 0x6000 ? r.inc_top : r.inc;
    if ((e.phase == 0 && e.level == 0x7FFF) || e.counter < 0 || e.counter > 0x7FFF) return 0;
    return inc == 0 ? kNever : (0x7FFF - e.counter) / inc;
}

// One voice's frames, its registers held: the same steps as render_voice. The frames go in runs
// over which the envelope level holds and the block has samples left; the envelope's counting
// frames are added up at the end of each run.
void mix_voice(int v, const CallSetup& c, int frames, ByVoiceMix& m) {
    SpuVoice& voice = voices[v];
    // Frames before `held` read the volumes frame by frame; from it on, both hold.
    const int held_l = volume_track(v, 0, frames, m.vol_l);
    const int held_r = volume_track(v, 1, frames, m.vol_r);
    const int held = held_l > held_r ? held_l : held_r;
    std::fill(m.vol_l + held_l + 1, m.vol_l + held + 1, m.vol_l[held_l]);
    std::fill(m.vol_r + held_r + 1, m.vol_r + held + 1, m.vol_r[held_r]);
    if (!voice.active) {
        std::memset(m.current, 0, sizeof(int32_t) * size_t(frames));
        return;
    }
    const uint16_t adsr1 = voice_reg(v, kVAdsr1), adsr2 = voice_reg(v, kVAdsr2);
    VoiceRun sweeping;
    sweeping.vol_l = m.vol_l;
    sweeping.vol_r = m.vol_r;
    sweeping.pitch = voice_reg(v, kVPitch);
    sweeping.noise = c.non & (1u << v);
    sweeping.echo = c.eon & (1u << v);
    sweeping.modulated = v > 0 && (c.pmon & (1u << v));
    VoiceRun holding = sweeping;
    holding.vol_l = m.vol_l + held;
    holding.vol_r = m.vol_r + held;
    const bool plain = !sweeping.noise && !sweeping.modulated;
    Envelope e = envelope_of(voice);
    PhaseRate rate{-1, false, 0, 0};
    uint32_t phase = voice.phase;
    int32_t idx = voice.sample_idx;
    int i = 0;
    while (i < frames) {
        if (idx > 27) {
            voice.phase = phase;
            voice.sample_idx = idx;
            set_envelope(voice, e);
            s_held_frame = uint32_t(i);
            fetch_block(v, voice);
            e = envelope_of(voice);
            idx = voice.sample_idx;
        }
        int32_t inc;
        const int32_t quiet = quiet_frames(e, rate, adsr1, adsr2, inc);
        // A released voice at zero sounds one more frame, then goes silent.
        int end = frames;
        if (e.phase == 3 && e.level == 0)
            end = i + 1;
        else if (quiet < frames - i)
            end = i + quiet + 1;
        if (i < held && end > held) end = held;
        const int start = i;
        if (i < held)
            i = (plain ? run_frames<true, true> : run_frames<false, true>)(v, voice, sweeping,
                                                                           e.level, i, end, phase,
                                                                           idx, m);
        else
            i = (plain ? run_frames<true, false> : run_frames<false, false>)(v, voice, holding,
                                                                             e.level, i, end, phase,
                                                                             idx, m);
        if (i - start > quiet) {
            e.counter += quiet * inc;
            envelope_step(e, adsr1, adsr2);
        } else {
            e.counter += (i - start) * inc;
        }
        if (e.phase == 3 && e.level == 0) {
            voice.active = 0;
            break;
        }
    }
    voice.phase = phase;
    voice.sample_idx = idx;
    set_envelope(voice, e);
    if (i < frames) std::memset(m.current + i, 0, sizeof(int32_t) * size_t(frames - i));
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
        // Only a modulated voice reads the output of the voice before it.
        if (v + 1 < SPU_VOICES && (c.pmon & (2u << v))) std::memcpy(m.previous, m.current, bytes);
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
                wet_l = s_by_voice.wet_l[i];
                wet_r = s_by_voice.wet_r[i];
                dry_l = s_by_voice.dry_l[i] + wet_l;
                dry_r = s_by_voice.dry_r[i] + wet_r;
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
