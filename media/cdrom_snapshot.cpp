// The CD-ROM controller as one flat blob for savestates and state digests. One field walk serves
// writing, reading and counting, so the three cannot drift apart. Cycle times are stored as
// distances from the current cycle, so a blob can be restored after the guest clock has moved;
// nothing host-timed enters the blob.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/cdrom_internal.h"
#include "core/event_queue.h"
#include "platform/state_walk.h"
#include "media/cdrom_snapshot.h"

namespace cdrom {
namespace {

constexpr int32_t kMaxDistance = 0x7FFFFFFF;

int32_t distance_to(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(due - t, kMaxDistance));
}

// The blob, field by field. `saved_*` carry the values that are stored in another form than
// the state holds them (distances in place of due times, the current slot in place of the ring).
void walk(auto& e, int32_t& present_distance, int32_t& pending_distance, SectorSlot& slot) {
    State& s = g_cd;
    e.le(s.index_reg);
    e.le(s.stat_reg);
    e.le(s.request_reg);
    e.le(s.irq_enable);
    e.le(s.irq_flag);
    e.le(s.intc_request_latched);
    e.le(s.irq_generation);
    e.le(s.intc_latched_generation);
    e.le(present_distance);
    e.bytes(s.param_fifo, 16);
    e.le(s.param_count);
    e.bytes(s.response_fifo, 16);
    e.le(s.response_read);
    e.le(s.response_count);
    e.bytes(slot.data, kSectorBytes);
    e.le(slot.pos);
    const int32_t unread = slot.size > 0 && slot.pos < slot.size ? 1 : 0;
    e.skip(&unread, 4);
    e.le(slot.size);
    e.bytes(s.last_sector_buffer, kSectorBytes);
    e.le(s.last_sector_lba);
    e.le(s.last_sector_size);
    static const uint8_t kReserved[16] = {};
    e.skip(kReserved, 16);
    // The frame counter is host time: written as 0 so equal guest states give equal blobs.
    uint32_t frame = e.saving() ? 0 : s.last_sector_frame;
    e.le(frame);
    if (e.loading()) s.last_sector_frame = frame;
    e.le(s.last_sector_mode);
    e.le(s.last_sector_have_raw);
    e.le(s.last_sector_raw_mode);
    e.bytes(s.last_sector_xa, 4);
    e.le(s.seek_min);
    e.le(s.seek_sec);
    e.le(s.seek_sect);
    e.le(s.setloc_lba);
    e.le(s.setloc_seek_far);
    e.le(s.reading);
    e.le(s.read_min);
    e.le(s.read_sec);
    e.le(s.read_sect);
    e.le(s.mode_reg);
    e.le(s.read_cmd);
    e.le(s.read_delay);
    e.le(s.filter_file);
    e.le(s.filter_channel);
    e.le(s.cd_muted);
    e.le(s.cdda_playing);
    e.le(s.cdda_track);
    e.le(s.cdda_lba);
    e.le(s.cdda_delay);
    e.le(s.cdda_data_end_pending);
    e.le(s.cdda_sectors_played);
    e.le(s.xa_hist_l[0]);
    e.le(s.xa_hist_l[1]);
    e.le(s.xa_hist_r[0]);
    e.le(s.xa_hist_r[1]);
    e.le(s.xa_stream_file);
    e.le(s.xa_stream_channel);
    e.le(s.xa_stream_coding);
    e.le(s.xa_stream_active);
    e.le(g_disc_speed_divisor);
    e.le(g_game_divisor);
    e.le(g_instant_max_per_frame);
    e.le(s.pending.cmd);
    e.le(s.pending.active);
    e.le(pending_distance);
    e.le(s.pending.phase);
    e.le(s.queued.cmd);
    e.bytes(s.queued.params, 16);
    e.le(s.queued.len);
    e.le(s.queued.valid);
    e.le(s.pending_dataready);
    e.le(s.pending_dataready_stat);
}

uint32_t blob_size(uint32_t version) {
    int32_t a = 0, b = 0;
    SectorSlot slot{};
    return uint32_t(state_walk_count([&](auto& w) { walk(w, a, b, slot); }, version));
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

uint32_t cdrom_snapshot_version(void) {
    return CDROM_SNAPSHOT_VERSION;
}

uint32_t cdrom_snapshot_bytes(void) {
    static const uint32_t size = blob_size(CDROM_SNAPSHOT_VERSION);
    return size;
}

void cdrom_snapshot_write(void* buffer) {
    if (!buffer) return;
    int32_t present = distance_to(g_cd.irq_present_due);
    int32_t pending = g_cd.pending.active ? distance_to(g_cd.pending.due) : 0;
    SectorSlot slot = g_cd.ring[g_cd.ring_read % kRingSlots];
    state_walk_save([&](auto& w) { walk(w, present, pending, slot); }, buffer,
                    cdrom_snapshot_bytes(), CDROM_SNAPSHOT_VERSION);
}

int cdrom_snapshot_read(const void* blob, uint32_t length) {
    return cdrom_snapshot_read_version(blob, length, CDROM_SNAPSHOT_VERSION);
}

int cdrom_snapshot_read_version(const void* blob, uint32_t length, uint32_t version) {
    // A restored drive has its own schedule.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_CDROM)};
    if (!blob || length == 0 || version > CDROM_SNAPSHOT_VERSION || length != blob_size(version))
        return 0;
    // Read over a copy of the drive, so a refused blob leaves everything as it was.
    static State saved;
    saved = g_cd;
    const int32_t saved_speed[3] = {g_disc_speed_divisor, g_game_divisor, g_instant_max_per_frame};
    int32_t present = 0, pending = 0;
    SectorSlot slot{};
    const bool whole =
        state_walk_load([&](auto& w) { walk(w, present, pending, slot); }, blob, length, version);
    if (!whole || !restored_fields_valid()) {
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
