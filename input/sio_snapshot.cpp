// The SIO's part of a savestate: a fixed little-endian blob of the port registers, both
// protocols with the ports' set-aside card transactions, the pacing and the rumble routing, one
// field walk for saving, loading and sizing.
// Host input and the card images are not in it (sampled again, and kept in the card files).
#include <cstdio>
#include <cstring>

#include "input/sio_internal.h"
#include "core/event_queue.h"
#include "platform/state_walk.h"
#include "input/sio_snapshot.h"

namespace {

constexpr uint32_t kHeaderEnd = 10;
// Far above the longest exchange (a card frame write is 138 bytes).
constexpr int32_t kMaxTransactionBytes = 0x10000;

void walk_slot(auto& w, McSlotState& s) {
    w.le(s.state);
    w.le(s.cmd);
    w.le(s.sector);
    w.le(s.sector_msb);
    w.le(s.sector_lsb);
    w.bytes(s.data, 128);
    w.le(s.data_idx);
    w.le(s.checksum);
    w.le(s.flag);
}

// Part boundaries are reported through `ends` (header, pads, card, protocol; total last). A blob
// of the length from before the rumble routing ends before it.
void walk(auto& w, uint32_t* ends) {
    w.le(sio_tx_data);
    w.le(sio_rx_data);
    w.le(sio_stat);
    w.le(sio_mode);
    w.le(sio_ctrl);
    w.le(sio_baud);
    if (ends) ends[0] = uint32_t(w.at);
    w.le(pad_analog[0]);
    w.le(pad_analog[1]);
    w.le(pad_connected);
    w.le(pad_state);
    w.le(selected_slot);
    w.bytes(pad_response, 8);
    w.le(pad_response_len);
    w.le(pad_response_idx);
    w.le(pad_current_cmd);
    w.le(pad_in_config[0]);
    w.le(pad_in_config[1]);
    w.le_as(pad_type_req[0], 2);
    w.le_as(pad_type_req[1], 2);
    if (ends) ends[1] = uint32_t(w.at);
    w.le(mc_state);
    w.le(mc_slot);
    w.le(mc_cmd);
    w.le(mc_sector);
    w.le(mc_sector_msb);
    w.le(mc_sector_lsb);
    w.bytes(mc_data, 128);
    w.le(mc_data_idx);
    w.le(mc_checksum);
    w.le(mc_flag);
    walk_slot(w, mc_slots[0]);
    walk_slot(w, mc_slots[1]);
    w.le(active_device);
    if (ends) ends[2] = uint32_t(w.at);
    w.le(g_sio_timing_active);
    w.le(sio_shift_active);
    w.le(sio_shift_byte);
    w.le(sio_shift_remaining);
    w.le(sio_tx_buffered);
    w.le(sio_tx_buffer);
    w.le(sio_shift_ack_irq_en);
    w.le(sio_tx_buffer_ack_irq_en);
    w.le(sio_pending_ack);
    w.le(sio_ack_remaining);
    w.le(sio_pending_ack_irq_en);
    w.le(sio_bus_owner);
    w.le(sio_bus_byte_index);
    w.le(sio_irq_pending);
    w.le(sio_irq_countdown);
    w.le(sio_ack_visible_reads);
    if (ends) ends[3] = uint32_t(w.at);
    w.le(sio_irq_pending_source);
    w.le(sio_irq_pending_slot);
    w.le(sio_irq_pending_delay);
    w.le(sio_irq_pending_mc_state);
    w.le(sio_irq_pending_byte_seq);
    if (w.loading() && w.size == SIO_SNAPSHOT_SIZE_NO_RUMBLE) return;
    w.bytes(pad_rumble_map[0], 6);
    w.bytes(pad_rumble_map[1], 6);
    w.le(pad_rumble_small[0]);
    w.le(pad_rumble_small[1]);
    w.le(pad_rumble_large[0]);
    w.le(pad_rumble_large[1]);
    if (ends) ends[4] = uint32_t(w.at);
}

// A card state that indexes outside the frame buffer cannot be resumed: it starts over idle.
void bound_card_state(int32_t& state, int32_t& idx) {
    if (idx < 0 || idx > 128) {
        state = 0;
        idx = 0;
    }
}

} // namespace

extern "C" uint32_t sio_snapshot_bytes(void) {
    return uint32_t(state_walk_count([](auto& w) { walk(w, nullptr); }, SIO_SNAPSHOT_VERSION));
}

extern "C" uint32_t sio_snapshot_version(void) {
    return SIO_SNAPSHOT_VERSION;
}

extern "C" void sio_snapshot_write(void* buf) {
    if (!buf) return;
    state_walk_save([](auto& w) { walk(w, nullptr); }, buf, SIO_SNAPSHOT_SIZE,
                    SIO_SNAPSHOT_VERSION);
}

extern "C" void sio_snapshot_section_ends(SioSnapshotSectionEnds* out) {
    if (!out) return;
    uint32_t ends[5] = {};
    state_walk_count([&](auto& w) { walk(w, ends); }, SIO_SNAPSHOT_VERSION);
    out->header = kHeaderEnd;
    out->pads = ends[1];
    out->memcard = ends[2];
    out->protocol = ends[3];
    out->total = ends[4];
}

extern "C" int32_t sio_snapshot_read(const void* blob, uint32_t len) {
    return sio_snapshot_read_version(blob, len, SIO_SNAPSHOT_VERSION);
}

// The length is checked before the walk, so the walk cannot stop part-way; what it restored is
// then bounded to what the port can resume from.
extern "C" int32_t sio_snapshot_read_version(const void* blob, uint32_t len, uint32_t version) {
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_SIO)};
    if (!blob || version > SIO_SNAPSHOT_VERSION ||
        (len != SIO_SNAPSHOT_SIZE && len != SIO_SNAPSHOT_SIZE_NO_RUMBLE))
        return 0;
    if (!state_walk_load([](auto& w) { walk(w, nullptr); }, blob, len, version)) return 0;
    // Slots outside 0..1 address no pad.
    pad_active_logical = (selected_slot == 0 || selected_slot == 1) ? selected_slot : -1;
    if (pad_response_len > 8) {
        pad_state = 0;
        pad_response_len = pad_response_idx = pad_current_cmd = 0;
    }
    bound_card_state(mc_state, mc_data_idx);
    for (McSlotState& s : mc_slots)
        bound_card_state(s.state, s.data_idx);
    // A card port outside 0..1 has no saved state to go back to: its transaction is dropped.
    if (mc_slot != 0 && mc_slot != 1) {
        mc_slot = 0;
        mc_state = 0;
    }
    // No device speaks a transaction this long; one that claims to cannot be resumed (and its
    // count would overflow), so it is dropped as a deselect drops it.
    if (sio_bus_byte_index < 0 || sio_bus_byte_index > kMaxTransactionBytes)
        sio_bus_owner = sio_bus_byte_index = 0;
    sio_trace_seq = sio_irq_pending_byte_seq;
    if (len == SIO_SNAPSHOT_SIZE_NO_RUMBLE) {
        // Older states predate the rumble routing: the usual small/large map, motors still.
        std::fprintf(stderr, "savestate: SIO state predates the rumble routing; default routing, "
                             "motors still\n");
        static const uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int p = 0; p < 2; ++p) {
            std::memcpy(pad_rumble_map[p], kDefaultMap, 6);
            pad_rumble_small[p] = pad_rumble_large[p] = 0;
        }
    }
    return 1;
}
