// The read stream: sectors arrive at the drive's rate with INT1, into eight slots that the guest
// empties through the data register or DMA channel 3. Also the catch-up entry points.
#include "core/dma.h"
#include "core/event_queue.h"
#include "config/env_switch.h"
#include "core/util/log.h"
#include "core/event_record.h"
#include "media/cdrom_diagnostics.h"
#include "core/session_values.h"
#include "media/cdrom_internal.h"
#include "media/spu_cd_audio.h"

#include <cstring>

namespace cdrom {

namespace {

constexpr uint32_t kNever = 0xFFFFFFFFu;

// What reading one sector gave.
enum class SectorResult { kDelivered, kNotDelivered, kFailed };

void set_read_position(int32_t lba) {
    const int32_t a = lba + 150;
    g_cd.read_min = a / 4500;
    g_cd.read_sec = (a / 75) % 60;
    g_cd.read_sect = a % 75;
}

void advance_read_position() {
    if (++g_cd.read_sect < 75) return;
    g_cd.read_sect = 0;
    if (++g_cd.read_sec < 60) return;
    g_cd.read_sec = 0;
    g_cd.read_min++;
}

bool is_xa_audio(uint8_t raw_mode, const uint8_t* sub) {
    return raw_mode == 2 && (sub[2] & 0x04) && (sub[2] & 0x40);
}

// Fills the next slot with the sector as the mode asks for it.
void deliver(const uint8_t* raw, bool have_raw, const uint8_t* user, int32_t lba) {
    const uint32_t slot_index = (g_cd.ring_write + 1) & (kRingSlots - 1);
    SectorSlot& slot = g_cd.ring[slot_index];
    const SectorSlot& current = g_cd.ring[g_cd.ring_read % kRingSlots];
    if (current.size > 0 && current.pos < current.size)
        trace_cdrom(CDROM_TRACE_OVERWRITE, 0, current.pos, 0);
    if (slot.size > 0 && slot.pos < slot.size) g_cd.ring_dropped++;
    if (g_cd.mode_reg & kModeWholeSector) {
        if (have_raw) {
            std::memcpy(slot.data, raw + 12, kSectorBytes);
            slot.size = kSectorBytes;
        } else {
            // No raw sector in the image: the header is built from the position.
            uint8_t msf[3];
            lba_to_bcd_msf(lba, msf);
            std::memset(slot.data, 0, 12);
            std::memcpy(slot.data, msf, 3);
            slot.data[3] = 2;
            std::memcpy(slot.data + 12, user, kUserBytes);
            slot.size = kUserBytes + 12;
        }
    } else {
        std::memcpy(slot.data, user, kUserBytes);
        slot.size = kUserBytes;
    }
    // Only the bytes past the sector are cleared: it is copied over the rest.
    std::memset(slot.data + slot.size, 0, sizeof slot.data - size_t(slot.size));
    slot.pos = 0;
    g_cd.ring_write = slot_index;
    std::memcpy(g_cd.last_sector_buffer, slot.data, kSectorBytes);
    g_cd.last_sector_lba = lba;
    g_cd.burst_last_cycle = now();
    g_cd.have_burst = 1;
    int32_t warm_rate = 0;
    if (!warm_route_active_rate(&warm_rate)) warm_rate = 0;
    burst_note_sector(warm_rate);
    if (g_warm.active) g_warm.sectors++;
}

void log_read_failure(int32_t lba) {
    g_cd.read_errors++;
    if (g_cd.read_error_logged) return;
    g_cd.read_error_logged = 1;
    char hunk[160];
    if (iso_damaged_hunk(g_cd.iso, hunk, sizeof hunk)) {
        psx_log_prefixed(1, "cdrom: ",
                         "sector %d cannot be read from the disc image (%s); the drive reports "
                         "a read error\n",
                         lba, hunk);
        return;
    }
    psx_log_prefixed(1, "cdrom: ",
                     "sector %d cannot be read from the disc image; the drive reports a read "
                     "error\n",
                     lba);
}

SectorResult read_sector_at(int min, int sec, int sect) {
    const int32_t lba = sect + min * 4500 + sec * 75 - 150;
    static uint8_t raw[kRawBytes];
    static uint8_t cooked[kUserBytes];
    // The user data stays where the read put it: inside the raw sector when there is one.
    const uint8_t* user = cooked;
    bool have_raw = false;
    uint8_t raw_mode = 0;
    uint8_t sub[4] = {0, 0, 0, 0};
    if (g_cd.iso) {
        if (lba >= 0 && iso_read_raw_sector(g_cd.iso, uint32_t(lba), raw, kRawBytes)) {
            have_raw = true;
            user = raw + 24;
            raw_mode = raw[15];
            if (raw_mode == 2) std::memcpy(sub, raw + 16, 4);
        } else if (lba < 0 || !iso_read_sector(g_cd.iso, uint32_t(lba), cooked, kUserBytes)) {
            // Neither form could be read: a drive reports an error, never stale or made-up data.
            log_read_failure(lba);
            return SectorResult::kFailed;
        }
    } else {
        std::memset(cooked, 0, sizeof cooked); // no disc: the drive hands out zeros
    }

    trace_cdrom(CDROM_TRACE_SECTOR, 0, lba, 0);
    bool delivered = true;
    bool played = false;
    if (is_xa_audio(raw_mode, sub)) {
        const bool filter = g_cd.mode_reg & kModeXaFilter;
        const int stream = sub[0] << 16 | sub[1] << 8 | sub[3];
        if ((g_cd.mode_reg & kModeXaAdpcm) && !g_cd.cd_muted) {
            if (filter && (sub[0] != g_cd.filter_file || sub[1] != g_cd.filter_channel)) {
                delivered = false; // another stream's sector
                trace_cdrom(CDROM_TRACE_XA_SKIP, 0, stream, 0);
            } else if (xa_supported(sub[3])) {
                xa_play_sector(raw, lba);
                played = true;
                trace_cdrom(CDROM_TRACE_XA_AUDIO, 0, sub[0] << 24 | sub[1] << 16 | sub[3] << 8, 0);
            } else {
                trace_cdrom(CDROM_TRACE_XA_UNSUPPORTED, 0, stream, 0);
            }
        }
        if (played || filter) delivered = false;
    }
    if (!delivered)
        trace_cdrom(CDROM_TRACE_SECTOR_SKIP, 0, sub[0] << 24 | sub[1] << 16 | sub[2] << 8 | sub[3],
                    0);

    if (delivered) {
        deliver(raw, have_raw, user, lba);
    } else {
        std::memset(g_cd.last_sector_buffer, 0, sizeof g_cd.last_sector_buffer);
        std::memcpy(g_cd.last_sector_buffer, user, kUserBytes);
        g_cd.last_sector_lba = lba;
    }
    g_cd.last_sector_size = delivered ? g_cd.ring[g_cd.ring_write].size : kUserBytes;
    g_cd.last_sector_frame = uint32_t(psx_frame_count());
    g_cd.last_sector_have_raw = have_raw;
    g_cd.last_sector_raw_mode = raw_mode;
    g_cd.last_sector_mode = g_cd.mode_reg;
    std::memcpy(g_cd.last_sector_xa, sub, 4);
    diag_sector(lba, g_cd.last_sector_size, delivered, played,
                delivered ? g_cd.ring[g_cd.ring_write].data : user);
    return delivered ? SectorResult::kDelivered : SectorResult::kNotDelivered;
}

// The data FIFO now reads another slot: a channel 3 transfer waiting for a sector may move, or
// one running may have to wait, so its next event is asked again.
void point_fifo_at(uint32_t slot) {
    g_cd.ring_read = slot;
    psx_event_reschedule(PSX_EVENT_DMA);
}

void answer_data_ready(uint8_t stat, uint32_t slot) {
    response_clear();
    response_push(stat);
    point_fifo_at(slot);
    g_cd.irq_generation++;
    set_irq(1);
    present_cdrom_irq();
    g_cd.dataready_fires++;
}

// A read that failed ends the stream with an error answer, owed until the flag is clear.
void fail_read() {
    stop_read_stream();
    g_cd.read_error_pending = 1;
}

void deliver_read_error() {
    if (!g_cd.read_error_pending || g_cd.irq_flag != 0) return;
    g_cd.read_error_pending = 0;
    response_clear();
    response_push(uint8_t(g_cd.stat_reg | kStatError | kStatSeekError));
    response_push(0x04);
    g_cd.irq_generation++;
    set_irq(5);
    present_cdrom_irq();
}

bool held_by_consumer() {
    return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

bool real_time_stream() {
    return g_cd.xa_stream_active || (g_cd.mode_reg & kRealTimeModes);
}

void schedule_next_sector() {
    g_cd.accel_block_accum = 0;
    const int32_t p =
        stream_period((g_cd.mode_reg & kModeDoubleSpeed) ? kSectorDouble : kSectorSingle);
    const int64_t sum = int64_t(g_cd.read_delay) + p;
    g_cd.read_delay = (sum <= 0 || sum > INT32_MAX) ? p : int32_t(sum);
    g_cd.timing_next_due = now() + uint64_t(g_cd.read_delay > 0 ? g_cd.read_delay : 0);
    psx_event_reschedule(PSX_EVENT_CDROM);
}

void sector_due() {
    const uint64_t due = g_cd.timing_next_due;
    const bool flag_busy = g_cd.irq_flag != 0;
    const bool dma = flag_busy && dma_cdrom_transfer_active();
    const SectorResult r = read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
    advance_read_position();
    if (r == SectorResult::kFailed) {
        fail_read();
        return;
    }
    if (r == SectorResult::kDelivered) {
        const uint64_t record = timing_open(due, g_cd.last_sector_lba);
        timing_mark(record, CDROM_TIMING_DATA);
        if (!flag_busy) {
            answer_data_ready(g_cd.stat_reg, g_cd.ring_write);
            timing_irq_armed(record);
        } else if (dma) {
            point_fifo_at(g_cd.ring_write); // the running transfer goes on into it
            timing_mark(record, CDROM_TIMING_DMA);
        } else {
            point_fifo_at(g_cd.ring_write);
            if (g_cd.pending_dataready) {
                g_cd.int1_lost++;
                trace_cdrom(CDROM_TRACE_INT1_REPLACED, 0, g_cd.last_sector_lba, 0);
            }
            timing_pended(record);
            g_cd.pending_dataready = 1;
            g_cd.pending_dataready_stat = g_cd.stat_reg;
            g_cd.pending_dataready_slot = int32_t(g_cd.ring_write);
            g_cd.int1_pended++;
        }
    }
    schedule_next_sector();
}

void advance_read_stream(uint32_t n) {
    if (warm_route_hold()) {
        g_warm.consumer_waits++;
        g_warm.consumer_wait_cycles += n;
        return;
    }
    if (!real_time_stream() && g_disc_speed_divisor != 1 && held_by_consumer()) {
        const int32_t period = (g_cd.mode_reg & kModeDoubleSpeed) ? kSectorDouble : kSectorSingle;
        if (g_cd.accel_block_accum < period) {
            g_cd.accel_block_accum += int32_t(n);
            g_cd.accel_consumer_waits++;
            g_cd.accel_consumer_wait_cycles += n;
            // The sector waits for the guest: its time slides with every cycle of the wait.
            psx_event_reschedule(PSX_EVENT_CDROM);
            return;
        }
    }
    if (n) g_cd.read_delay -= int32_t(n);
    if (g_cd.read_delay >= 1) return;
    sector_due();
}

void deliver_waiting_data_ready() {
    if (g_cd.pending_present_due != 0 && now() >= g_cd.pending_present_due)
        g_cd.pending_present_due = 0;
    if (g_cd.pending_present_due != 0 || !g_cd.pending_dataready || g_cd.irq_flag != 0) return;
    g_cd.pending_dataready = 0;
    answer_data_ready(g_cd.pending_dataready_stat, uint32_t(g_cd.pending_dataready_slot));
    timing_pending_delivered();
}

// Read once (a DMA word is too frequent for the environment lookup); the drive's reset reads it
// again. On when set, non-empty and not beginning with "0".
int8_t s_dma_word_trace = -1;

bool dma_word_trace_on() {
    if (s_dma_word_trace < 0) {
        s_dma_word_trace = psx_env_flag("PSX_CD_DMA_TRACE");
        if (s_dma_word_trace) cdrom_trace_set_recording(1); // the words go to the trace ring
    }
    return s_dma_word_trace != 0;
}

uint32_t until(uint64_t due) {
    const uint64_t t = now();
    if (due <= t) return 0;
    const uint64_t d = due - t;
    return d < 0x7FFFFFFF ? uint32_t(d) : 0x7FFFFFFFu;
}

} // namespace

void forget_dma_word_trace_switch() {
    s_dma_word_trace = -1;
}

int32_t read_position_lba() {
    return g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect - 150;
}

void stop_read_stream() {
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.timing_next_due = 0;
    g_cd.pending_dataready = 0;
    g_cd.pending_present_due = 0;
    g_cd.stat_reg &= uint8_t(~kStatRead);
    psx_event_reschedule(PSX_EVENT_CDROM);
}

void start_read_stream(uint8_t command) {
    stop_cd_audio();
    for (SectorSlot& s : g_cd.ring)
        s.size = s.pos = 0;
    g_cd.request_reg &= 0x7F;
    g_cd.ring_write = 0;
    point_fifo_at(0);
    g_cd.pending_dataready = 0;
    g_cd.pending_present_due = 0;
    g_cd.read_error_pending = 0;
    if (g_cd.mode_reg & kModeXaAdpcm) {
        reset_xa_decoder();
        spu_cd_audio_reset();
    }
    g_cd.setloc_pending = 0;
    set_read_position(g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150);
    g_cd.read_cmd = command;
    const int32_t d =
        stream_period((g_cd.mode_reg & kModeDoubleSpeed) ? kFirstSectorDouble : kFirstSectorSingle);
    g_cd.read_delay = d;
    g_cd.timing_next_due = now() + uint64_t(d);
    g_cd.stream_starts++;
    probe_note(kProbeReadStart, d);
    timing_stream_started();
    g_cd.reading = 1;
    g_cd.stat_reg |= kStatRead;
    psx_event_reschedule(PSX_EVENT_CDROM);
    event_ring_record_aux(EVENT_RING_ENQ, 18, uint32_t(d));
    bisect_read_start(d);
}

// A warm route replaces the period; otherwise it is divided by the speed policy. Real-time
// streams (XA, whole sectors, the XA filter) always keep the drive's own rate.
int32_t stream_period(int32_t base) {
    if (real_time_stream()) return base;
    int32_t rate;
    int32_t p;
    if (warm_route_active_rate(&rate))
        p = int32_t(kCyclesPerVblank) / rate;
    else if (g_disc_speed_divisor != 0)
        p = base / g_disc_speed_divisor;
    else
        p = int32_t(kCyclesPerVblank) / g_instant_max_per_frame;
    return p > kMinDelay ? p : kMinDelay;
}

} // namespace cdrom

using namespace cdrom;

extern "C" void cdrom_advance(uint32_t cycles) {
    present_cdrom_irq();
    process_pending();
    issue_queued_if_clear();
    deliver_waiting_data_ready();
    if (g_cd.reading) advance_read_stream(cycles);
    if (g_cd.cdda_playing) advance_cd_audio(cycles);
    deliver_cdda_data_end();
    deliver_read_error();
}

extern "C" void cdrom_tick(void) {
    cdrom_advance(33868);
}

extern "C" uint32_t cdrom_cycles_to_irq(uint32_t irq_mask) {
    if (!(irq_mask & (1u << 2))) return kNever;
    uint32_t r = kNever;
    if (g_cd.irq_flag & g_cd.irq_enable & 7) {
        r = g_cd.irq_present_due == 0 ? 0 : until(g_cd.irq_present_due);
        if (g_cd.intc_request_latched) r = kNever; // already raised: nothing left to present
    }
    if (g_cd.pending.active) {
        if (now() < g_cd.pending.due) {
            const uint32_t d = until(g_cd.pending.due);
            if (d < r) r = d;
        } else if (g_cd.irq_flag == 0) {
            r = 0;
        }
    }
    if (g_cd.pending_present_due != 0) {
        const uint32_t d = until(g_cd.pending_present_due);
        if (d < r) r = d;
    }
    if (g_cd.reading && !warm_route_hold() && g_cd.read_delay > 0 && uint32_t(g_cd.read_delay) < r)
        r = uint32_t(g_cd.read_delay);
    return r;
}

// Channel 3 reads the data register as the CPU does: once a sector is in the FIFO the transfer
// never waits, and words past the sector's end are its padding byte four times over.
extern "C" int cdrom_dma_ready(void) {
    return (g_cd.request_reg & 0x80) && g_cd.ring[g_cd.ring_read].size > 0;
}

// The trace switch is asked once per block: the channel takes a sector in one or a few blocks,
// and a test per word cost more than the copy itself. A block ends at the sector's end; the
// next one is padding.
extern "C" uint32_t cdrom_dma_read_block(uint32_t* out, uint32_t max_words) {
    if (!cdrom_dma_ready()) return 0;
    SectorSlot& s = g_cd.ring[g_cd.ring_read];
    uint32_t n;
    if (s.pos < s.size) {
        n = uint32_t(s.size - s.pos) / 4;
        if (n > max_words) n = max_words;
        std::memcpy(out, s.data + s.pos,
                    size_t(n) * 4); // the slot bytes are little-endian, as is the host
        s.pos += int32_t(n * 4);
    } else {
        n = max_words;
        const uint32_t padding = fifo_padding_byte(s) * 0x01010101u;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = padding;
        if (g_cd.ring_read != g_cd.ring_write) g_cd.ring_starved++; // a newer sector waits
    }
    if (dma_word_trace_on())
        for (uint32_t i = 0; i < n; ++i)
            trace_cdrom(CDROM_TRACE_DMA, 0, int(out[i]), 4);
    return n;
}

extern "C" uint32_t cdrom_dma_read(void) {
    uint32_t w = 0;
    cdrom_dma_read_block(&w, 1);
    return w;
}

extern "C" uint32_t cdrom_dma_sector_word_count(void) {
    const SectorSlot& s = g_cd.ring[g_cd.ring_read];
    const int32_t size =
        s.size ? s.size : ((g_cd.mode_reg & kModeWholeSector) ? kSectorBytes : kUserBytes);
    return uint32_t(size + 3) / 4;
}

extern "C" int cdrom_load_in_progress(void) {
    if (g_cd.xa_stream_active) return 0;
    if (g_cd.reading) return 1;
    // Thirty frames of the guest's own clock: a host that skips or repeats frames (fast-forward, a
    // paused window) does not stretch or cut the load.
    return g_cd.have_burst && now() - g_cd.burst_last_cycle <= kLoadTailCycles;
}

extern "C" int cdrom_data_read_active(void) {
    return g_cd.reading && !g_cd.xa_stream_active;
}

extern "C" int cdrom_xa_stream_active(void) {
    return g_cd.xa_stream_active;
}

extern "C" int cdrom_fmv_stream_pending(void) {
    return g_cd.xa_stream_active || (g_cd.reading && (g_cd.mode_reg & kRealTimeModes));
}
