// The CD-ROM controller's diagnostic rings and statistics. The rings are static arrays so that
// recording never allocates; an entry is a handful of stores.
#include "media/cdrom_diagnostics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "config/env_switch.h"
#include "core/cpu/dispatcher.h"
#include "core/cpu/generated_contract.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "core/session_values.h"
#include "media/cdrom_internal.h"
#include "media/disc/iso_flat.h"
#include "platform/lazy_array.h"

namespace cdrom {
namespace {

platform::LazyArray<CdromTraceEntry, CDROM_TRACE_ENTRIES> s_trace;
uint64_t s_trace_seq = 0;
// The histories are made on their first entry and emptied by their sequence alone: a reader
// takes only the slots of the last sequences, each written whole since, so a reset touches none
// of their two megabytes.
platform::LazyArray<CdromCommandHistoryEntry, CDROM_HISTORY_ENTRIES> s_commands;
uint64_t s_command_seq = 0;
platform::LazyArray<CdromSectorHistoryEntry, CDROM_HISTORY_ENTRIES> s_sectors;
uint64_t s_sector_seq = 0;

CdromTimingRecord s_timing[CDROM_TIMING_RECORDS];
uint64_t s_timing_total = 0;
uint64_t s_timing_reset_seq = 0, s_timing_reset_cycle = 0, s_timing_stream_starts = 0;
constexpr uint64_t kNone = ~uint64_t(0);
uint64_t s_timing_irq_seq = kNone, s_timing_pending_seq = kNone;

struct Probe {
    uint64_t count, cycles;
};
Probe s_probes[kProbeKinds];

CdromBurst s_bursts[CDROM_BURSTS];
uint32_t s_burst_count = 0;

uint32_t frame_now() {
    return static_cast<uint32_t>(psx_frame_count());
}

uint64_t host_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t distance(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(due - t, 0x7FFFFFFF));
}

CdromTimingRecord* live_record(uint64_t seq) {
    if (seq == kNone || seq >= s_timing_total || s_timing_total - seq > CDROM_TIMING_RECORDS)
        return nullptr;
    CdromTimingRecord& r = s_timing[seq % CDROM_TIMING_RECORDS];
    return r.seq == seq ? &r : nullptr;
}

} // namespace

void diag_sector(int32_t lba, int32_t size, bool delivered, bool xa_played, const uint8_t* bytes) {
    CdromSectorHistoryEntry& e = s_sectors[s_sector_seq % CDROM_HISTORY_ENTRIES];
    e = CdromSectorHistoryEntry{};
    e.seq = s_sector_seq++;
    e.lba = lba;
    e.size = delivered ? size : kUserBytes;
    e.frame = frame_now();
    e.mode = g_cd.mode_reg;
    e.have_raw = g_cd.last_sector_have_raw;
    e.raw_mode = g_cd.last_sector_raw_mode;
    e.xa_file = g_cd.last_sector_xa[0];
    e.xa_channel = g_cd.last_sector_xa[1];
    e.xa_submode = g_cd.last_sector_xa[2];
    e.xa_coding = g_cd.last_sector_xa[3];
    e.data_delivered = delivered;
    e.xa_audio_delivered = xa_played;
    e.skip_reason = delivered ? 0 : 1;
    e.bytes_len = 128;
    std::memcpy(e.bytes, bytes, 128);
}

uint64_t timing_open(uint64_t due, int32_t lba) {
    const uint64_t seq = s_timing_total++;
    CdromTimingRecord& r = s_timing[seq % CDROM_TIMING_RECORDS];
    r = CdromTimingRecord{};
    r.seq = seq;
    r.due = due;
    r.buffer = now();
    r.frame = frame_now();
    r.lba = lba;
    return seq;
}

void timing_mark(uint64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = live_record(seq)) r->flags |= flags;
}

// The record's INT1 is set now.
void timing_irq_armed(uint64_t seq) {
    if (CdromTimingRecord* r = live_record(seq)) {
        r->flags |= CDROM_TIMING_IRQ_ARMED;
        r->irq_arm = now();
    }
    s_timing_irq_seq = seq;
}

void timing_pended(uint64_t seq) {
    if (s_timing_pending_seq != kNone) timing_mark(s_timing_pending_seq, CDROM_TIMING_LOST);
    timing_mark(seq, CDROM_TIMING_PENDED);
    s_timing_pending_seq = seq;
}

void timing_pending_delivered() {
    if (s_timing_pending_seq != kNone) timing_irq_armed(s_timing_pending_seq);
    s_timing_pending_seq = kNone;
}

// An INT1 reached I_STAT: its record sees it once.
void timing_int1_raised() {
    CdromTimingRecord* r = live_record(s_timing_irq_seq);
    if (r && !(r->flags & CDROM_TIMING_INTC_SEEN)) {
        r->flags |= CDROM_TIMING_INTC_SEEN;
        r->intc = now();
    }
}

void bisect_read_start(int32_t first_delay) {
    static int on = -1;
    if (on < 0) {
        on = psx_env_live_flag_or("PSX_RB_CD_BISECT", 0);
    }
    if (!on) return;
    const State& c = g_cd;
    const int32_t lba = c.read_min * 4500 + c.read_sec * 75 + c.read_sect - 150;
    const uint64_t t = now();
    const int present = c.pending_present_due > t ? int(c.pending_present_due - t) : 0;
    std::fprintf(stderr,
                 "corvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d "
                 "cmd=%02x lba=%d seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(t), interrupts_get_cycles_since_vblank(),
                 first_delay, c.mode_reg, g_disc_speed_divisor, c.read_cmd, lba, c.read_min,
                 c.read_sec, c.read_sect, c.irq_flag, present);
    std::fflush(stderr);
}

void timing_stream_started() {
    ++s_timing_stream_starts;
}

void probe_note(ProbeKind kind, int64_t cycles) {
    s_probes[kind].count++;
    s_probes[kind].cycles += static_cast<uint64_t>(cycles > 0 ? cycles : 0);
}

void burst_note_sector(int32_t warm_rate) {
    const uint32_t f = frame_now();
    const uint64_t t = host_ms();
    CdromBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % CDROM_BURSTS] : nullptr;
    if (b && uint64_t(b->end_frame) + 30 >= f) {
        b->sectors++;
    } else {
        b = &s_bursts[s_burst_count % CDROM_BURSTS];
        *b = CdromBurst{f, f, t, t, 1, 0, 0};
        s_burst_count++;
    }
    b->end_frame = f;
    b->end_ms = t;
    b->rate = warm_rate > 0 ? uint32_t(warm_rate) : uint32_t(g_instant_max_per_frame);
    b->divisor = warm_rate > 0 ? 0 : uint32_t(g_disc_speed_divisor);
}

} // namespace cdrom

using namespace cdrom;

extern "C" {

uint8_t g_cdrom_trace_recording = 0;

void cdrom_trace_set_recording(int on) {
    g_cdrom_trace_recording = on ? 1 : 0;
}

void trace_cdrom_entry(int kind, int addr, int val, int w) {
    CdromTraceEntry& e = s_trace[s_trace_seq % CDROM_TRACE_ENTRIES];
    const State& c = g_cd;
    const SectorSlot& slot = c.ring[c.ring_read % kRingSlots];
    e = CdromTraceEntry{};
    e.seq = s_trace_seq++;
    e.addr = uint32_t(addr);
    e.val = uint32_t(val);
    e.func = psx_dispatcher()->current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.frame = frame_now();
    e.i_stat = i_stat;
    e.kind = uint8_t(kind);
    e.w = uint8_t(w);
    e.index = c.index_reg;
    e.stat = c.stat_reg;
    e.irq_enable = c.irq_enable;
    e.irq_flag = c.irq_flag;
    e.param = uint8_t(c.param_count);
    e.resp_read = uint8_t(c.response_read);
    e.resp_count = uint8_t(c.response_count);
    e.sector_avail = slot.size > 0 && slot.pos < slot.size;
    e.request = c.request_reg;
    e.mode = c.mode_reg;
    e.pending_cmd = c.pending.cmd;
    e.pending = uint8_t(c.pending.active);
    e.reading = uint8_t(c.reading);
    e.read_cmd = c.read_cmd;
    e.sector_pos = slot.pos;
    e.sector_size = slot.size;
    e.pending_delay = c.pending.active ? distance(c.pending.due) : 0;
    e.read_delay = c.read_delay;
}

void record_command_history(int kind, int cmd, const void* params, uint32_t len) {
    CdromCommandHistoryEntry& e = s_commands[s_command_seq % CDROM_HISTORY_ENTRIES];
    const State& c = g_cd;
    e = CdromCommandHistoryEntry{};
    e.seq = s_command_seq++;
    e.cycle = now();
    e.frame = frame_now();
    e.func = psx_dispatcher()->current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.i_stat = i_stat;
    e.kind = uint8_t(kind);
    e.cmd = uint8_t(cmd);
    e.param_count = uint8_t(std::min<uint32_t>(len, 16));
    if (params) std::memcpy(e.params, params, e.param_count);
    e.stat = c.stat_reg;
    e.request = c.request_reg;
    e.irq_enable = c.irq_enable;
    e.irq_flag = c.irq_flag;
    e.mode = c.mode_reg;
    e.seek_msf[0] = c.seek_min;
    e.seek_msf[1] = c.seek_sec;
    e.seek_msf[2] = c.seek_sect;
    e.read_msf[0] = uint8_t(c.read_min);
    e.read_msf[1] = uint8_t(c.read_sec);
    e.read_msf[2] = uint8_t(c.read_sect);
    e.read_cmd = c.read_cmd;
    e.reading = c.reading ? 1 : 0;
    e.pending_cmd = c.pending.cmd;
    e.pending = c.pending.active ? 1 : 0;
    e.queued_cmd = c.queued.cmd;
    e.queued = c.queued.valid ? 1 : 0;
}

uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out) {
    if (out) *out = s_trace.data();
    return s_trace_seq;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** out) {
    if (out) *out = s_command_seq ? s_commands.data() : nullptr;
    return s_command_seq;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** out) {
    if (out) *out = s_sector_seq ? s_sectors.data() : nullptr;
    return s_sector_seq;
}

void cdrom_debug_clear_trace(void) {
    s_trace.clear();
    s_trace_seq = 0;
}

void cdrom_debug_clear_command_history(void) {
    s_command_seq = 0;
}

void cdrom_debug_clear_sector_history(void) {
    s_sector_seq = 0;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t len, uint8_t* dst,
                                      CdromLastSectorInfo* info) {
    const State& c = g_cd;
    const SectorSlot& slot = c.ring[c.ring_read % kRingSlots];
    if (info) {
        *info = CdromLastSectorInfo{};
        info->available = slot.size > 0 && slot.pos < slot.size;
        info->read_pos = slot.pos;
        info->size = slot.size;
        info->lba = c.last_sector_lba;
        info->last_size = c.last_sector_size;
        info->frame = c.last_sector_frame;
        info->mode = c.last_sector_mode;
        info->have_raw = c.last_sector_have_raw;
    }
    const int32_t size = std::min(c.last_sector_size, kSectorBytes);
    if (!dst || size <= 0 || offset >= uint32_t(size)) return 0;
    const uint32_t n = std::min(len, uint32_t(size) - offset);
    std::memcpy(dst, c.last_sector_buffer + offset, n);
    return n;
}

uint64_t cdrom_timing_total(void) {
    return s_timing_total;
}

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    const CdromTimingRecord* r = out ? live_record(seq) : nullptr;
    if (!r) return 0;
    *out = *r;
    return 1;
}

void cdrom_timing_reset(void) {
    s_timing_reset_seq = s_timing_total;
    s_timing_stream_starts = 0;
    s_timing_reset_cycle = now();
    std::memset(s_probes, 0, sizeof s_probes);
}

void cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return;
    using u64 = unsigned long long;
    const uint64_t records = s_timing_total - s_timing_reset_seq;
    const uint64_t dropped = records >= CDROM_TIMING_RECORDS ? records - CDROM_TIMING_RECORDS : 0;
    const uint64_t first = std::max<uint64_t>(
        s_timing_reset_seq,
        s_timing_total > CDROM_TIMING_RECORDS ? s_timing_total - CDROM_TIMING_RECORDS : 0);
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0;
    uint64_t over = 0, pended = 0, lost = 0, dma = 0, min_due = kNone, max_buffer = 0;
    for (uint64_t seq = first; seq < s_timing_total; ++seq) {
        const CdromTimingRecord* r = live_record(seq);
        if (!r || !(r->flags & CDROM_TIMING_DATA)) continue;
        ++data;
        min_due = std::min(min_due, r->due);
        max_buffer = std::max(max_buffer, r->buffer);
        if (r->buffer < r->due) {
            ++early;
        } else {
            const uint64_t l = r->buffer - r->due;
            if (l == 0) {
                ++exact;
                ++bins[0];
            } else {
                ++late;
                late_sum += l;
                late_max = std::max(late_max, l);
                ++bins[l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4];
            }
        }
        if (r->flags & CDROM_TIMING_IRQ_ARMED) {
            ++armed;
            const uint64_t d = r->irq_arm - r->buffer;
            arm_sum += d;
            arm_max = std::max(arm_max, d);
        }
        if (r->flags & CDROM_TIMING_INTC_SEEN) {
            ++exposed;
            const uint64_t d = r->intc - r->buffer;
            exp_sum += d;
            exp_max = std::max(exp_max, d);
            if (d > uint64_t(kSectorSingle)) ++over;
        }
        pended += (r->flags & CDROM_TIMING_PENDED) != 0;
        lost += (r->flags & CDROM_TIMING_LOST) != 0;
        dma += (r->flags & CDROM_TIMING_DMA) != 0;
    }
    const uint64_t span = data && max_buffer > min_due ? max_buffer - min_due : 0;
    uint64_t latency = 0;
    for (const Probe& p : s_probes)
        latency += p.cycles;
    auto avg = [](uint64_t sum, uint64_t n) { return u64(n ? sum / n : 0); };
    std::snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,"
        "\"schedule_exact\":%llu,\"schedule_early\":%llu,\"schedule_late\":%llu,"
        "\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,\"late_bins\":[%llu,%llu,%llu,%llu,"
        "%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,"
        "\"read_start_cycles\":%llu,\"pause_count\":%llu,\"pause_cycles\":%llu,"
        "\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,\"motor_cycles\":%llu,"
        "\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        u64(s_timing_stream_starts), u64(records), u64(dropped), u64(data), u64(exact), u64(early),
        u64(late), avg(late_sum, late), u64(late_max), u64(bins[0]), u64(bins[1]), u64(bins[2]),
        u64(bins[3]), u64(bins[4]), u64(armed), avg(arm_sum, armed), u64(arm_max), u64(exposed),
        avg(exp_sum, exposed), u64(exp_max), u64(over), u64(pended), u64(lost), u64(dma), u64(span),
        u64(now() - s_timing_reset_cycle), u64(s_probes[kProbeReadStart].count),
        u64(s_probes[kProbeReadStart].cycles), u64(s_probes[kProbePause].count),
        u64(s_probes[kProbePause].cycles), u64(s_probes[kProbeSeek].count),
        u64(s_probes[kProbeSeek].cycles), u64(s_probes[kProbeMotor].count),
        u64(s_probes[kProbeMotor].cycles), u64(s_probes[kProbeStop].count),
        u64(s_probes[kProbeStop].cycles), u64(latency));
}

uint32_t cdrom_get_bursts(CdromBurst* out, uint32_t max) {
    if (!out || max == 0) return 0;
    const uint32_t n = std::min({max, uint32_t(CDROM_BURSTS), s_burst_count});
    for (uint32_t i = 0; i < n; ++i)
        out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURSTS];
    return n;
}

uint32_t cdrom_get_burst_total(void) {
    return s_burst_count;
}

uint64_t cdrom_get_dataready_fires(void) {
    return g_cd.dataready_fires;
}

} // extern "C"

namespace {

// Bytes as two-digit hex joined by ",", "-" for none; the text stops growing once it holds 49
// characters, so one line stays short whatever the command carried.
void hex_list(char (&out)[64], const uint8_t* bytes, uint32_t count) {
    int at = 0;
    out[0] = 0;
    for (uint32_t i = 0; i < count && at < 49; ++i)
        at += std::snprintf(out + at, sizeof out - size_t(at), i ? ",%02x" : "%02x", bytes[i]);
    if (count == 0) std::snprintf(out, sizeof out, "-");
}

} // namespace

extern "C" void cd_bisect_cmd_line(char* out, size_t size, const char* stage, uint32_t cmd,
                                   const void* params, uint32_t len) {
    using namespace cdrom;
    if (!out || size == 0) return;
    const State& c = g_cd;
    const uint32_t n = std::min<uint32_t>(len, 16);
    const uint32_t rn = uint32_t(std::clamp(c.response_count, 0, 16));
    char param_text[64], resp_text[64];
    hex_list(param_text, static_cast<const uint8_t*>(params), params ? n : 0);
    hex_list(resp_text, c.response_fifo, rn);
    const int seek_lba = c.seek_min * 4500 + c.seek_sec * 75 + c.seek_sect - 150;
    int tracks = 0;
    if (uint8_t(cmd) == 0x13) tracks = c.iso ? std::max(iso_track_count(c.iso), 1) : 1;
    int32_t td_lba = -1;
    if (uint8_t(cmd) == 0x14 && c.iso) {
        const uint8_t p = params && n ? static_cast<const uint8_t*>(params)[0] : 0;
        td_lba = (p == 0 || p == 0xAA) ? int32_t(iso_sector_count(c.iso))
                                       : int32_t(iso_track_start_lba(c.iso, bcd_to_int(p)));
    }
    const PsxStateHooks& netplay = g_layer_hooks.state;
    std::snprintf(
        out, size,
        "corvane: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x "
        "rn=%d resp=%s irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x "
        "seek=%02d:%02d:%02d lba=%d rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
        stage ? stage : "", netplay.netplay_sim_tick(), static_cast<unsigned long long>(now()),
        interrupts_get_cycles_since_vblank(), unsigned(cmd & 0xFF), int(n), param_text, c.stat_reg,
        int(rn), resp_text, c.irq_flag, c.mode_reg, c.reading ? 1 : 0, c.pending.active ? 1 : 0,
        c.pending.active ? distance(c.pending.due) : 0, c.pending.active ? c.pending.cmd : 0,
        c.seek_min, c.seek_sec, c.seek_sect, seek_lba, c.read_min, c.read_sec, c.read_sect, tracks,
        td_lba, netplay.netplay_resimulating() ? 1 : 0);
}

extern "C" void cd_bisect_cmd_log(const char* stage, uint32_t cmd, const void* params,
                                  uint32_t len) {
    if (!g_layer_hooks.state.netplay_cd_bisect()) return;
    char line[512];
    cd_bisect_cmd_line(line, sizeof line, stage, cmd, params, len);
    std::fputs(line, stderr);
    std::fflush(stderr);
}
