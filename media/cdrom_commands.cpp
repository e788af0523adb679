// The command set: first responses at once, second responses scheduled by cycle count and
// delivered once due and once the guest has acknowledged the first.
#include "core/event_record.h"
#include "core/event_queue.h"
#include "media/cdrom_diagnostics.h"
#include "media/cdrom_internal.h"
#include "media/spu_cd_audio.h"

#include <cstdlib>
#include <cstring>

namespace cdrom {

int32_t scaled_delay(int32_t base) {
    if (g_cd.xa_stream_active) return base;
    int32_t d = g_disc_speed_divisor != 0 ? base / g_disc_speed_divisor
                                          : int32_t(kCyclesPerVblank) / g_instant_max_per_frame;
    return d > kMinDelay ? d : kMinDelay;
}

namespace {

void note_probe(uint8_t cmd, int32_t delay) {
    switch (cmd) {
    case 0x07:
        probe_note(kProbeMotor, delay);
        break;
    case 0x08:
        probe_note(kProbeStop, delay);
        break;
    case 0x09:
        probe_note(kProbePause, delay);
        break;
    case 0x15:
    case 0x16:
        probe_note(kProbeSeek, delay);
        break;
    default:
        break;
    }
}

void schedule(uint8_t cmd, int32_t delay) {
    note_probe(cmd, delay);
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.phase = 1;
    g_cd.pending.due = now() + uint64_t(delay);
    psx_event_reschedule(PSX_EVENT_CDROM);
}

int32_t seek_target_lba() {
    return g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150;
}

int32_t pause_time() {
    int32_t p;
    if (g_cd.reading)
        p = read_position_lba();
    else if (g_cd.stat_reg & (kStatRead | kStatPlay))
        p = g_cd.last_sector_lba;
    else
        return 5000;
    if (p < 0) p = 0;
    int64_t t = int64_t(p) * 42596 / 4500 + 1124584;
    if (!(g_cd.mode_reg & kModeDoubleSpeed)) t *= 2;
    return int32_t(t);
}

void cmd_setloc() {
    if (g_cd.param_count < 3) return;
    const int32_t head = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : seek_target_lba();
    g_cd.seek_min = uint8_t(bcd_to_int(g_cd.param_fifo[0]));
    g_cd.seek_sec = uint8_t(bcd_to_int(g_cd.param_fifo[1]));
    g_cd.seek_sect = uint8_t(bcd_to_int(g_cd.param_fifo[2]));
    const int32_t target = seek_target_lba();
    g_cd.setloc_lba = target;
    g_cd.setloc_pending = 1;
    g_cd.setloc_seek_far = std::abs(target - head) > 16;
    warm_route_on_setloc(target);
}

void cmd_read(uint8_t cmd) {
    if (!g_cd.iso) {
        respond_with(5, {uint8_t(g_cd.stat_reg | kStatError)});
        return;
    }
    const bool elsewhere = g_cd.setloc_pending && g_cd.setloc_lba != read_position_lba();
    if (!g_cd.reading || elsewhere) {
        start_read_stream(cmd);
    } else {
        g_cd.setloc_pending = 0;
    }
    respond_with(3, {g_cd.stat_reg});
}

void cmd_play() {
    IsoReaderHandle* iso = g_cd.iso;
    if (!iso) {
        respond_with(5, {uint8_t(g_cd.stat_reg | kStatError)});
        return;
    }
    const int track_param = g_cd.param_count > 0 ? bcd_to_int(g_cd.param_fifo[0]) : 0;
    int track = 0;
    int32_t start;
    const int count = iso_track_count(iso);
    if (track_param != 0) {
        track = track_param;
        start = int32_t(iso_track_start_lba(iso, track));
    } else {
        start = g_cd.setloc_lba >= 0 ? g_cd.setloc_lba : seek_target_lba();
        if (start < 0) start = 0;
        for (int n = 1; n <= count; ++n) {
            if (int32_t(iso_track_pregap_lba(iso, n)) > start) break;
            track = n;
        }
    }
    if (track == 0) {
        stop_read_stream();
        g_cd.cdda_data_end_pending = 0;
    } else if (track <= count && iso_track_is_audio(iso, track)) {
        stop_read_stream();
        spu_cd_audio_reset();
        g_cd.cdda_data_end_pending = 0;
        start_cd_audio(track, start);
    } else if (track_param != 0) {
        respond_with(5, {uint8_t(g_cd.stat_reg | kStatError), 0x10});
        return;
    } else {
        stop_read_stream();
        g_cd.cdda_data_end_pending = 0;
    }
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x1D) | 0x82);
    respond_with(3, {g_cd.stat_reg});
}

void cmd_getlocl() {
    const int32_t pos = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : read_position_lba();
    uint8_t msf[3];
    lba_to_bcd_msf(pos, msf);
    const uint8_t mode = g_cd.last_sector_raw_mode ? g_cd.last_sector_raw_mode : 2;
    respond_with(3, {msf[0], msf[1], msf[2], mode, g_cd.last_sector_xa[0], g_cd.last_sector_xa[1],
                     g_cd.last_sector_xa[2], g_cd.last_sector_xa[3]});
}

void cmd_getlocp() {
    int32_t pos, base = 0;
    int track = 1;
    if (g_cd.cdda_playing) {
        pos = g_cd.cdda_lba;
        track = g_cd.cdda_track;
        base = int32_t(iso_track_start_lba(g_cd.iso, track));
    } else if (g_cd.reading) {
        pos = read_position_lba();
    } else if (g_cd.last_sector_lba >= 0) {
        pos = g_cd.last_sector_lba;
    } else {
        pos = seek_target_lba();
    }
    int32_t rel = pos - base;
    if (rel < 0) rel = 0;
    uint8_t abs_msf[3];
    lba_to_bcd_msf(pos, abs_msf);
    respond_with(3, {int_to_bcd(track), 0x01, int_to_bcd(rel / 4500), int_to_bcd((rel / 75) % 60),
                     int_to_bcd(rel % 75), abs_msf[0], abs_msf[1], abs_msf[2]});
}

void cmd_gettd() {
    if (!g_cd.iso) {
        respond_with(5, {uint8_t(g_cd.stat_reg | kStatError), 0x80});
        return;
    }
    const uint8_t p = g_cd.param_count > 0 ? g_cd.param_fifo[0] : 0;
    const int track = bcd_to_int(p);
    const int32_t lba = (p == 0 || p == 0xAA) ? int32_t(iso_sector_count(g_cd.iso))
                                              : int32_t(iso_track_start_lba(g_cd.iso, track));
    uint8_t msf[3];
    lba_to_bcd_msf(lba, msf);
    respond_with(3, {g_cd.stat_reg, msf[0], msf[1]});
}

void cmd_seek(uint8_t cmd) {
    if (!g_cd.iso) {
        respond_with(5, {uint8_t(g_cd.stat_reg | kStatError | kStatSeekError)});
        return;
    }
    reset_xa_decoder();
    spu_cd_audio_reset();
    stop_cd_audio();
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x3F) | kStatSeek);
    respond_with(3, {g_cd.stat_reg});
    schedule(cmd, scaled_delay(g_cd.setloc_seek_far ? 1806336 : 2048));
}

void stop_all_audio_and_reads() {
    stop_read_stream();
    stop_cd_audio();
    g_cd.stat_reg &= uint8_t(~kStatPlay);
    reset_xa_decoder();
    spu_cd_audio_reset();
}

void run_command(uint8_t cmd) {
    switch (cmd) {
    case 0x01: // Getstat
        g_cd.stat_reg |= g_cd.iso ? kStatMotor : kStatShellOpen;
        respond_with(3, {g_cd.stat_reg});
        return;
    case 0x02: // Setloc
        cmd_setloc();
        respond_with(3, {g_cd.stat_reg});
        return;
    case 0x03:
        cmd_play();
        return;
    case 0x06: // ReadN
    case 0x1B: // ReadS
        cmd_read(cmd);
        return;
    case 0x07: // MotorOn
        if (g_cd.stat_reg & kStatMotor) {
            respond_with(5, {uint8_t(g_cd.stat_reg | kStatError), 0x20});
            return;
        }
        respond_with(3, {g_cd.stat_reg});
        schedule(cmd, scaled_delay(30000));
        return;
    case 0x08: // Stop
        stop_all_audio_and_reads();
        g_cd.stat_reg &= 0x1F;
        respond_with(3, {g_cd.stat_reg});
        schedule(cmd, scaled_delay(30000));
        return;
    case 0x09: { // Pause
        const int32_t t = pause_time();
        stop_all_audio_and_reads();
        g_cd.stat_reg &= 0x5F;
        respond_with(3, {g_cd.stat_reg});
        schedule(cmd, t);
        return;
    }
    case 0x0A: // Init
        stop_all_audio_and_reads();
        g_cd.stat_reg = g_cd.iso ? kStatMotor : kStatShellOpen;
        respond_with(3, {g_cd.stat_reg});
        schedule(cmd, 0x20000);
        return;
    case 0x0B:
    case 0x0C: // Mute, Demute
        g_cd.cd_muted = cmd == 0x0B;
        respond_with(3, {g_cd.stat_reg});
        return;
    case 0x0D: // Setfilter
        if (g_cd.param_count >= 2) {
            g_cd.filter_file = g_cd.param_fifo[0];
            g_cd.filter_channel = g_cd.param_fifo[1];
            reset_xa_decoder();
        }
        respond_with(3, {g_cd.stat_reg});
        return;
    case 0x0E: // Setmode
        if (g_cd.param_count >= 1) {
            g_cd.mode_reg = g_cd.param_fifo[0];
            if (!(g_cd.mode_reg & kModeXaAdpcm)) {
                reset_xa_decoder();
                spu_cd_audio_reset();
            }
        }
        respond_with(3, {g_cd.stat_reg});
        return;
    case 0x0F: // Getparam
        respond_with(3,
                     {g_cd.stat_reg, g_cd.mode_reg, 0x00, g_cd.filter_file, g_cd.filter_channel});
        return;
    case 0x10:
        cmd_getlocl();
        return;
    case 0x11:
        cmd_getlocp();
        return;
    case 0x13: { // GetTN
        int n = g_cd.iso ? iso_track_count(g_cd.iso) : 1;
        if (n < 1) n = 1;
        respond_with(3, {g_cd.stat_reg, 0x01, int_to_bcd(n)});
        return;
    }
    case 0x14:
        cmd_gettd();
        return;
    case 0x15:
    case 0x16: // SeekL, SeekP
        cmd_seek(cmd);
        return;
    case 0x19: // Test
        if (g_cd.param_count > 0 && g_cd.param_fifo[0] == 0x20)
            respond_with(3, {0x94, 0x09, 0x19, 0xC0}); // the controller's date and version
        else
            respond_with(3, {g_cd.stat_reg});
        return;
    case 0x1A: // GetID
        respond_with(3, {g_cd.stat_reg});
        schedule(cmd, 33868);
        return;
    case 0x1E: // ReadTOC
        respond_with(3, {g_cd.stat_reg});
        schedule(cmd, 30000000);
        return;
    default:
        respond_with(5, {uint8_t(g_cd.stat_reg | kStatError)});
        return;
    }
}

void complete(uint8_t cmd) {
    switch (cmd) {
    case 0x07:
        g_cd.stat_reg |= kStatMotor;
        break;
    case 0x08:
        g_cd.stat_reg &= 0x1D;
        break;
    case 0x09:
        g_cd.stat_reg &= 0xDF;
        break;
    case 0x0A:
    case 0x1E:
        break;
    case 0x15:
    case 0x16:
        g_cd.stat_reg &= 0xBF;
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        break;
    case 0x1A:
        if (g_cd.iso)
            respond_with(2, {g_cd.stat_reg, 0x00, 0x20, 0x00, g_cd.id_bytes[0], g_cd.id_bytes[1],
                             g_cd.id_bytes[2], g_cd.id_bytes[3]});
        else
            respond_with(5, {uint8_t(g_cd.stat_reg | kStatIdError), 0x80});
        present_cdrom_irq();
        return;
    default:
        return; // a command without a second response
    }
    respond_with(2, {g_cd.stat_reg});
    present_cdrom_irq();
}

} // namespace

void exec_command(uint32_t command) {
    const uint8_t cmd = uint8_t(command);
    event_ring_record_aux(EVENT_RING_ENQ, 17, cmd);
    uint8_t params[16];
    const uint32_t count = uint32_t(g_cd.param_count < 16 ? g_cd.param_count : 16);
    std::memcpy(params, g_cd.param_fifo, sizeof params);
    cd_bisect_cmd_log("ISSUE", cmd, params, count);
    response_clear();
    run_command(cmd);
    g_cd.param_count = 0;
    trace_cdrom(CDROM_TRACE_CMD, 0, cmd, 0);
    record_command_history(CDROM_TRACE_CMD, cmd, params, count);
    cd_bisect_cmd_log("DONE", cmd, params, count);
    present_cdrom_irq();
}

void process_pending() {
    if (!g_cd.pending.active || now() < g_cd.pending.due || g_cd.irq_flag != 0) return;
    g_cd.pending.active = 0;
    g_cd.pending.due = 0;
    response_clear();
    complete(g_cd.pending.cmd);
}

} // namespace cdrom
