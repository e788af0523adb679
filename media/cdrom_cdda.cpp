// CD audio: raw sectors of an audio track played at single speed into the SPU's CD input, with
// report interrupts and the data end at the end of a track.
#include "media/cdrom_internal.h"
#include "media/spu_cd_audio.h"

#include <cstdlib>
#include <cstring>

namespace cdrom {

namespace {

constexpr int kFramesPerSector = 588;
constexpr int kMaxSectorsPerStep = 16;

int16_t saturate(int32_t v) {
    return int16_t(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

int32_t track_end(int t) {
    const int count = iso_track_count(g_cd.iso);
    if (t >= 1 && t < count) return int32_t(iso_track_pregap_lba(g_cd.iso, t + 1));
    return int32_t(iso_sector_count(g_cd.iso));
}

void report(const int16_t* samples) {
    const int32_t a = g_cd.cdda_lba + 150 > 0 ? g_cd.cdda_lba + 150 : 0;
    const int f = (a % 4500) % 75;
    if (!(g_cd.mode_reg & kModeReport) || g_cd.irq_flag != 0 || f % 10 != 0) return;
    int32_t peak = 0;
    for (int i = 0; i < kFramesPerSector * 2; ++i) {
        const int32_t v = std::abs(int32_t(samples[i]));
        if (v > peak) peak = v;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    const int32_t start = int32_t(iso_track_start_lba(g_cd.iso, g_cd.cdda_track));
    uint8_t t[3];
    if ((f / 10) & 1) {
        const int32_t rel = std::abs(g_cd.cdda_lba - start);
        t[0] = int_to_bcd(rel / 4500);
        t[1] = uint8_t(int_to_bcd((rel / 75) % 60) | 0x80);
        t[2] = int_to_bcd(rel % 75);
    } else {
        t[0] = int_to_bcd(a / 4500);
        t[1] = int_to_bcd((a / 75) % 60);
        t[2] = uint8_t((f / 10) << 4);
    }
    respond_with(1, {g_cd.stat_reg, int_to_bcd(g_cd.cdda_track),
                     uint8_t(g_cd.cdda_lba >= start ? 1 : 0), t[0], t[1], t[2],
                     uint8_t(peak & 0xFF), uint8_t(peak >> 8)});
    present_cdrom_irq();
}

void play_one_sector() {
    static uint8_t raw[kRawBytes];
    if (g_cd.cdda_lba < 0 ||
        !iso_read_raw_sector(g_cd.iso, uint32_t(g_cd.cdda_lba), raw, kRawBytes))
        std::memset(raw, 0, sizeof raw); // an unreadable audio sector plays as silence
    int16_t frames[kFramesPerSector * 2];
    for (int i = 0; i < kFramesPerSector * 2; ++i)
        frames[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    report(frames);
    if (g_cd.cd_muted) std::memset(frames, 0, sizeof frames);
    apply_volume(frames, kFramesPerSector);
    spu_cd_audio_push(frames, kFramesPerSector);
    g_cd.cdda_sectors_played++;
    g_cd.cdda_delay += kSectorSingle;
    g_cd.cdda_lba++;

    const int t = g_cd.cdda_track;
    const int32_t end = track_end(t);
    if (end != 0 && g_cd.cdda_lba < end) return;
    const int count = iso_track_count(g_cd.iso);
    if ((g_cd.mode_reg & kModeAutoPause) || t <= 0 || t >= count ||
        !iso_track_is_audio(g_cd.iso, t + 1)) {
        stop_cd_audio();
        g_cd.cdda_data_end_pending = 1;
        deliver_cdda_data_end();
    } else {
        g_cd.cdda_track = t + 1;
    }
}

} // namespace

void apply_volume(int16_t* frames, int count) {
    const uint8_t* v = g_cd.cd_decode_vol;
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    for (int i = 0; i < count; ++i) {
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = saturate(((v[0] * l) >> 7) + ((v[2] * r) >> 7));
        frames[2 * i + 1] = saturate(((v[1] * l) >> 7) + ((v[3] * r) >> 7));
    }
}

void stop_cd_audio() {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
    g_cd.stat_reg &= uint8_t(~kStatPlay);
}

void start_cd_audio(int track, int32_t lba) {
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = lba;
    g_cd.cdda_delay = kSectorSingle;
}

void advance_cd_audio(uint32_t cycles) {
    g_cd.cdda_delay -= int32_t(cycles);
    if (g_cd.cdda_delay > 0) return;
    int played = 0;
    while (g_cd.cdda_playing && g_cd.cdda_delay <= 0 && played < kMaxSectorsPerStep) {
        play_one_sector();
        ++played;
    }
    if (played == kMaxSectorsPerStep && g_cd.cdda_playing && g_cd.cdda_delay <= 0)
        g_cd.cdda_delay = kSectorSingle; // the backlog is dropped
}

void deliver_cdda_data_end() {
    if (g_cd.cdda_data_end_pending && g_cd.irq_flag == 0) {
        g_cd.cdda_data_end_pending = 0;
        respond_with(4, {g_cd.stat_reg});
    }
    present_cdrom_irq();
}

} // namespace cdrom
