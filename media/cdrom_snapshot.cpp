// The CD-ROM controller as one flat blob for savestates and state digests. One emitter walks the
// fields in blob order for writing, reading and (without a buffer) counting, so the three
// cannot drift apart. Cycle times are stored as distances from the current cycle, so a blob can
// be restored after the guest clock has moved; nothing host-timed enters the blob.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/cdrom_internal.h"

namespace cdrom {
namespace {

constexpr int32_t kMaxDistance = 0x7FFFFFFF;

// Reads or writes each field in turn; with neither buffer it only counts.
struct Emitter {
    uint8_t* out = nullptr;
    const uint8_t* in = nullptr;
    uint32_t at = 0;

    void bytes(void* field, uint32_t n) {
        if (out) std::memcpy(out + at, field, n);
        if (in) std::memcpy(field, in + at, n);
        at += n;
    }
    template <class T> void value(T& field) { bytes(&field, sizeof field); }
    // A field the reader skips (availability flag, reserved bytes).
    void skip_with(const void* written, uint32_t n) {
        if (out) std::memcpy(out + at, written, n);
        at += n;
    }
};

int32_t distance_to(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(due - t, kMaxDistance));
}

// The blob, field by field. `saved_*` carry the values that are stored in another form than
// the state holds them (distances in place of due times, the current slot in place of the ring).
void emit(Emitter& e, int32_t& present_distance, int32_t& pending_distance, SectorSlot& slot) {
    State& s = g_cd;
    e.value(s.index_reg);
    e.value(s.stat_reg);
    e.value(s.request_reg);
    e.value(s.irq_enable);
    e.value(s.irq_flag);
    e.value(s.intc_request_latched);
    e.value(s.irq_generation);
    e.value(s.intc_latched_generation);
    e.value(present_distance);
    e.bytes(s.param_fifo, 16);
    e.value(s.param_count);
    e.bytes(s.response_fifo, 16);
    e.value(s.response_read);
    e.value(s.response_count);
    e.bytes(slot.data, kSectorBytes);
    e.value(slot.pos);
    const int32_t unread = slot.size > 0 && slot.pos < slot.size ? 1 : 0;
    e.skip_with(&unread, 4);
    e.value(slot.size);
    e.bytes(s.last_sector_buffer, kSectorBytes);
    e.value(s.last_sector_lba);
    e.value(s.last_sector_size);
    static const uint8_t kReserved[16] = {};
    e.skip_with(kReserved, 16);
    // The frame counter is host time: written as 0 so equal guest states give equal blobs.
    uint32_t frame = e.out ? 0 : s.last_sector_frame;
    e.value(frame);
    if (e.in) s.last_sector_frame = frame;
    e.value(s.last_sector_mode);
    e.value(s.last_sector_have_raw);
    e.value(s.last_sector_raw_mode);
    e.bytes(s.last_sector_xa, 4);
    e.value(s.seek_min);
    e.value(s.seek_sec);
    e.value(s.seek_sect);
    e.value(s.setloc_lba);
    e.value(s.setloc_seek_far);
    e.value(s.reading);
    e.value(s.read_min);
    e.value(s.read_sec);
    e.value(s.read_sect);
    e.value(s.mode_reg);
    e.value(s.read_cmd);
    e.value(s.read_delay);
    e.value(s.filter_file);
    e.value(s.filter_channel);
    e.value(s.cd_muted);
    e.value(s.cdda_playing);
    e.value(s.cdda_track);
    e.value(s.cdda_lba);
    e.value(s.cdda_delay);
    e.value(s.cdda_data_end_pending);
    e.value(s.cdda_sectors_played);
    e.value(s.xa_hist_l[0]);
    e.value(s.xa_hist_l[1]);
    e.value(s.xa_hist_r[0]);
    e.value(s.xa_hist_r[1]);
    e.value(s.xa_stream_file);
    e.value(s.xa_stream_channel);
    e.value(s.xa_stream_coding);
    e.value(s.xa_stream_active);
    e.value(g_disc_speed_divisor);
    e.value(g_game_divisor);
    e.value(g_instant_max_per_frame);
    e.value(s.pending.cmd);
    e.value(s.pending.active);
    e.value(pending_distance);
    e.value(s.pending.phase);
    e.value(s.queued.cmd);
    e.bytes(s.queued.params, 16);
    e.value(s.queued.len);
    e.value(s.queued.valid);
    e.value(s.pending_dataready);
    e.value(s.pending_dataready_stat);
}

uint32_t blob_size() {
    Emitter counter;
    int32_t a = 0, b = 0;
    SectorSlot slot{};
    emit(counter, a, b, slot);
    return counter.at;
}

bool within(int64_t v, int64_t lo, int64_t hi) {
    return v >= lo && v <= hi;
}

// The drive divides by, indexes with, seeks to and counts down from these fields after a
// restore; values the writer never produces are refused rather than carried into that work.
// Positions start at -150 (the lead-in before LBA 0) and stay far enough below the i32 range
// that sums and distances of them cannot overflow; a BCD position decodes to at most 165:165:165.
bool restored_fields_valid() {
    constexpr int64_t kMaxPosition = 1 << 24;
    const State& s = g_cd;
    const auto position = [](int64_t lba) { return within(lba, -150, kMaxPosition); };
    const auto sample = [](int32_t v) { return within(v, INT16_MIN, INT16_MAX); };
    return within(s.param_count, 0, 16) && within(s.response_count, 0, 16) &&
           within(s.response_read, 0, s.response_count) && within(s.queued.len, 0, 16) &&
           within(s.last_sector_size, 0, kSectorBytes) && position(s.last_sector_lba) &&
           position(s.setloc_lba) && within(s.read_min, 0, kMaxPosition / 4500) &&
           within(s.read_sec, 0, 59) && within(s.read_sect, 0, 74) &&
           within(s.read_delay, 0, INT32_MAX) && within(s.cdda_track, 0, 99) &&
           position(s.cdda_lba) && within(s.cdda_delay, -kMaxPosition, kMaxPosition) &&
           sample(s.xa_hist_l[0]) && sample(s.xa_hist_l[1]) && sample(s.xa_hist_r[0]) &&
           sample(s.xa_hist_r[1]) && within(g_disc_speed_divisor, 0, INT32_MAX) &&
           within(g_game_divisor, 0, INT32_MAX) && within(g_instant_max_per_frame, 1, 4096);
}

} // namespace
} // namespace cdrom

using namespace cdrom;

extern "C" {

uint32_t cdrom_snapshot_bytes(void) {
    static const uint32_t size = blob_size();
    return size;
}

void cdrom_snapshot_write(void* buffer) {
    if (!buffer) return;
    Emitter e;
    e.out = static_cast<uint8_t*>(buffer);
    int32_t present = distance_to(g_cd.irq_present_due);
    int32_t pending = g_cd.pending.active ? distance_to(g_cd.pending.due) : 0;
    SectorSlot slot = g_cd.ring[g_cd.ring_read % kRingSlots];
    emit(e, present, pending, slot);
}

int cdrom_snapshot_read(const void* blob, uint32_t length) {
    if (!blob || length == 0 || length != cdrom_snapshot_bytes()) return 0;
    // Read over a copy of the drive, so a refused blob leaves everything as it was.
    static State saved;
    saved = g_cd;
    const int32_t saved_speed[3] = {g_disc_speed_divisor, g_game_divisor, g_instant_max_per_frame};
    Emitter e;
    e.in = static_cast<const uint8_t*>(blob);
    int32_t present = 0, pending = 0;
    SectorSlot slot{};
    emit(e, present, pending, slot);
    if (!restored_fields_valid()) {
        g_cd = saved;
        g_disc_speed_divisor = saved_speed[0];
        g_game_divisor = saved_speed[1];
        g_instant_max_per_frame = saved_speed[2];
        return 0;
    }

    // Only the current sector survives: it becomes slot 0 of an otherwise empty ring.
    for (SectorSlot& r : g_cd.ring) {
        r.size = 0;
        r.pos = 0;
    }
    if (slot.size < 0 || slot.size > kSectorBytes) slot.size = slot.pos = 0;
    if (slot.pos < 0 || slot.pos > slot.size) slot.pos = 0;
    g_cd.ring[0] = slot;
    g_cd.ring_read = g_cd.ring_write = 0;
    g_cd.pending_dataready_slot = 0;
    g_cd.pending_present_due = 0;
    g_cd.setloc_pending = 0;

    const uint64_t t = now();
    g_cd.irq_present_due = present > 0 ? t + uint64_t(present) : 0;
    g_cd.pending.due = g_cd.pending.active ? t + uint64_t(std::max(pending, 0)) : 0;
    cdrom_resync_deadlines_after_restore();
    return 1;
}

void cdrom_resync_deadlines_after_restore(void) {
    if (!g_cd.reading)
        g_cd.timing_next_due = 0;
    else if (g_cd.read_delay > 0)
        g_cd.timing_next_due = now() + uint64_t(g_cd.read_delay);
}

} // extern "C"
