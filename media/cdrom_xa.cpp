// XA-ADPCM audio sectors: decoded here (4-bit and 8-bit samples, mono or stereo, 37.8 or 18.9
// kHz), resampled to 44.1 kHz and pushed into the SPU's CD input.
#include "media/audio_trace.h"
#include "media/cdrom_internal.h"
#include "media/spu_cd_audio.h"

#include <cstring>

namespace cdrom {

namespace {

// Turns one raw XA sector into 44.1 kHz stereo sound. xa_play_sector reads file, channel and
// coding from the subheader, drops the filter history when one of them differs from the running
// stream, then decodes, resamples, applies the volume and pushes the result. The history in g_cd
// ties sectors together: each starts its prediction from the last two samples of the one before,
// so the sectors of a stream must come in order.
constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
constexpr int kSamplesPerUnit = 28;
// Stereo frames from the fullest sector, 4-bit mono: 18 groups * 8 units * 28 samples = 4032.
constexpr int kMaxDecoded = 4032;
// The same 4032 frames at 18.9 kHz: 4032 * 44100 / 18900 = 9408.
constexpr int kMaxOutput = 9408;
constexpr int kOutRate = 44100;
// Prediction weights in 64ths for the previous sample (kK0) and the one before it (kK1), indexed
// by the unit's filter number.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

struct Channel {
    int32_t old, older;
};

int16_t clamp16(int32_t v) {
    return int16_t(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

bool eight_bit(uint8_t coding) {
    return ((coding >> 4) & 3) == 1;
}

// One sound unit of 28 samples, written every `stride` samples from out.
void decode_unit(const uint8_t* group, int unit, bool eight, Channel& ch, int16_t* out,
                 int stride) {
    const uint8_t header = group[4 + unit];
    const int range = header & 0x0F;
    const int filter = (header >> 4) & 3;
    const int base = eight ? 8 : 12;
    // A larger range means a quieter unit: a 4-bit unit with range 4 shifts by 8, so nibble 7
    // becomes 1792. From range 12 up (8 for 8-bit) the shift stays 0.
    const int shift = range < base ? base - range : 0;
    for (int j = 0; j < kSamplesPerUnit; ++j) {
        int32_t raw;
        if (eight) {
            raw = int8_t(group[16 + 4 * j + unit]);
        } else {
            // Units are interleaved: each 4-byte row holds one sample of every unit, the even unit
            // in the low nibble and the odd one in the high nibble.
            const uint8_t byte = group[16 + 4 * j + unit / 2];
            const int nibble = (unit & 1) ? byte >> 4 : byte & 0x0F;
            raw = nibble >= 8 ? nibble - 16 : nibble;
        }
        // The sample is scaled by a left shift of its signed value (no bits below it).
        int32_t s = int32_t(uint32_t(raw) << shift);
        // Adding 32 rounds the division by 64: filter 1 after a sample of 1000 adds (60000 + 32)
        // >> 6 = 938.
        s += (ch.old * kK0[filter] + ch.older * kK1[filter] + 32) >> 6;
        const int16_t v = clamp16(s);
        // The history takes the clamped value, so an overshoot does not feed into later
        // predictions.
        ch.older = ch.old;
        ch.old = v;
        out[j * stride] = v;
    }
}

// Decodes a sector's 2,304 audio bytes into interleaved stereo frames; returns the frame count.
int decode_sector(const uint8_t* audio, uint8_t coding, int16_t* frames) {
    const bool stereo = coding & 1;
    const bool eight = eight_bit(coding);
    const int units = eight ? 4 : 8;
    Channel left{g_cd.xa_hist_l[0], g_cd.xa_hist_l[1]};
    Channel right{g_cd.xa_hist_r[0], g_cd.xa_hist_r[1]};
    int n = 0;
    for (int g = 0; g < kGroups; ++g) {
        const uint8_t* group = audio + g * kGroupBytes;
        if (stereo) {
            for (int u = 0; u < units; u += 2) {
                // Even units are left and odd units right, each with its own history, written to
                // alternate slots of the same frames.
                decode_unit(group, u, eight, left, frames + 2 * n, 2);
                decode_unit(group, u + 1, eight, right, frames + 2 * n + 1, 2);
                n += kSamplesPerUnit;
            }
        } else {
            for (int u = 0; u < units; ++u) {
                decode_unit(group, u, eight, left, frames + 2 * n, 2);
                for (int j = 0; j < kSamplesPerUnit; ++j)
                    frames[2 * (n + j) + 1] = frames[2 * (n + j)];
                n += kSamplesPerUnit;
            }
        }
    }
    // Mono runs through the left history alone; both sides are saved equal.
    if (!stereo) right = left;
    g_cd.xa_hist_l[0] = left.old;
    g_cd.xa_hist_l[1] = left.older;
    g_cd.xa_hist_r[0] = right.old;
    g_cd.xa_hist_r[1] = right.older;
    return n;
}

// Interpolates linearly, with v as the position between two frames in 44100ths. At 37800 Hz 6
// frames become 7, at 18900 Hz 3 become 7. Sectors decode to 1008, 2016 or 4032 frames, all
// multiples of 6, so v ends at 0 and no position has to carry over to the next sector.
int resample(const int16_t* in, int count, int rate, int16_t* out) {
    int w = 0, v = 0, m = 0;
    while (w < count && m < kMaxOutput) {
        // The last frame has no successor here and is held.
        const int w2 = w + 1 < count ? w + 1 : w;
        for (int c = 0; c < 2; ++c) {
            // The difference times v can pass the 32-bit range, hence the 64-bit product.
            const int32_t a = in[2 * w + c], b = in[2 * w2 + c];
            out[2 * m + c] = int16_t(a + int32_t(int64_t(b - a) * v / kOutRate));
        }
        ++m;
        v += rate;
        while (v >= kOutRate) {
            v -= kOutRate;
            ++w;
        }
    }
    return m;
}

// Runs of silent frames longer than 63 are worth a note in the audio trace.
void note_silence(const int16_t* frames, int count, int32_t lba, uint32_t after_resample) {
    int run_start = -1;
    // Runs one step past the end so that a run reaching the last frame is closed too.
    for (int i = 0; i <= count; ++i) {
        const bool silent = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
        if (silent && run_start < 0) run_start = i;
        if (!silent && run_start >= 0) {
            const int length = i - run_start;
            if (length > 63) {
                const uint32_t len = uint32_t(length < 0x3FFF ? length : 0x3FFF);
                // Length sits in bits 0 to 13, start in bits 14 to 27, and bit 28 marks resampled
                // sound: 100 frames from frame 200 give 0x320064.
                audio_trace_event(
                    9, lba, len | ((uint32_t(run_start) << 14) & 0x0FFFC000u) | after_resample);
            }
            run_start = -1;
        }
    }
}

} // namespace

void reset_xa_decoder() {
    g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = 0;
    g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
    g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 0xFF;
    g_cd.xa_stream_active = 0;
}

// Accepts rate and sample-size codes 0 and 1; the decoding below would take a higher rate code for
// 18.9 kHz.
bool xa_supported(uint8_t coding) {
    const int rate = (coding >> 2) & 3;
    const int bits = (coding >> 4) & 3;
    return rate <= 1 && bits <= 1;
}

void xa_play_sector(const uint8_t* raw, int32_t lba) {
    const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
    const bool same = g_cd.xa_stream_active && file == g_cd.xa_stream_file &&
                      channel == g_cd.xa_stream_channel && coding == g_cd.xa_stream_coding;
    if (!same) {
        // Must come before the new identity is stored, since it overwrites those fields as well.
        reset_xa_decoder();
        g_cd.xa_stream_file = file;
        g_cd.xa_stream_channel = channel;
        g_cd.xa_stream_coding = coding;
        g_cd.xa_stream_active = 1;
    }
    // Static buffers, so only one call may run at a time.
    static int16_t decoded[kMaxDecoded * 2];
    static int16_t out[kMaxOutput * 2];
    // The audio starts after 12 sync, 4 header and 8 subheader bytes.
    const int n = decode_sector(raw + 24, coding, decoded);
    note_silence(decoded, n, lba, 0);
    const int rate = ((coding >> 2) & 3) == 0 ? 37800 : 18900;
    const int m = resample(decoded, n, rate, out);
    note_silence(out, m, lba, 0x10000000u);
    apply_volume(out, m);
    spu_cd_audio_push(out, m);
}

} // namespace cdrom
