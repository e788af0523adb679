// The SIO's part of a savestate: a fixed little-endian blob of the port registers, both
// protocols with the ports' set-aside card transactions, the pacing and the rumble routing.
// Host input and the card images are not in it (sampled again, and kept in the card files).
#include <cstring>

#include "input/sio_internal.h"

namespace {

constexpr uint32_t kHeaderEnd = 10;
// Far above the longest exchange (a card frame write is 138 bytes).
constexpr int32_t kMaxTransactionBytes = 0x10000;

// Walks the fields in blob order. With no buffer it only counts.
struct Emitter {
    uint8_t* cur;
    uint8_t* end;
    uint32_t count;
    bool ok = true;
    void bytes(const void* p, uint32_t n) {
        if (cur) {
            if (!ok || uint32_t(end - cur) < n) {
                ok = false;
                return;
            }
            std::memcpy(cur, p, n);
            cur += n;
        }
        count += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
};

void emit_slot(Emitter& e, const McSlotState& s) {
    e.u32(uint32_t(s.state));
    e.u8(s.cmd);
    e.u16(s.sector);
    e.u8(s.sector_msb);
    e.u8(s.sector_lsb);
    e.bytes(s.data, 128);
    e.u32(uint32_t(s.data_idx));
    e.u8(s.checksum);
    e.u8(s.flag);
}

// Section boundaries are reported through `ends` (header, pads, card, protocol; total last).
void emit(Emitter& e, uint32_t* ends) {
    e.u8(sio_tx_data);
    e.u8(sio_rx_data);
    e.u16(sio_stat);
    e.u16(sio_mode);
    e.u16(sio_ctrl);
    e.u16(sio_baud);
    if (ends) ends[0] = e.count;
    e.u8(pad_analog[0]);
    e.u8(pad_analog[1]);
    e.u8(pad_connected);
    e.u32(uint32_t(pad_state));
    e.u32(uint32_t(selected_slot));
    e.bytes(pad_response, 8);
    e.u8(pad_response_len);
    e.u8(pad_response_idx);
    e.u8(pad_current_cmd);
    e.u8(pad_in_config[0]);
    e.u8(pad_in_config[1]);
    e.u16(uint16_t(int16_t(pad_type_req[0])));
    e.u16(uint16_t(int16_t(pad_type_req[1])));
    if (ends) ends[1] = e.count;
    e.u32(uint32_t(mc_state));
    e.u32(uint32_t(mc_slot));
    e.u8(mc_cmd);
    e.u16(mc_sector);
    e.u8(mc_sector_msb);
    e.u8(mc_sector_lsb);
    e.bytes(mc_data, 128);
    e.u32(uint32_t(mc_data_idx));
    e.u8(mc_checksum);
    e.u8(mc_flag);
    emit_slot(e, mc_slots[0]);
    emit_slot(e, mc_slots[1]);
    e.u32(uint32_t(active_device));
    if (ends) ends[2] = e.count;
    e.u32(uint32_t(g_sio_timing_active));
    e.u32(uint32_t(sio_shift_active));
    e.u8(sio_shift_byte);
    e.u32(uint32_t(sio_shift_remaining));
    e.u32(uint32_t(sio_tx_buffered));
    e.u8(sio_tx_buffer);
    e.u32(uint32_t(sio_shift_ack_irq_en));
    e.u32(uint32_t(sio_tx_buffer_ack_irq_en));
    e.u32(uint32_t(sio_pending_ack));
    e.u32(uint32_t(sio_ack_remaining));
    e.u32(uint32_t(sio_pending_ack_irq_en));
    e.u32(uint32_t(sio_bus_owner));
    e.u32(uint32_t(sio_bus_byte_index));
    e.u32(uint32_t(sio_irq_pending));
    e.u32(uint32_t(sio_irq_countdown));
    e.u32(uint32_t(sio_ack_visible_reads));
    if (ends) ends[3] = e.count;
    e.u8(sio_irq_pending_source);
    e.u8(sio_irq_pending_slot);
    e.u8(sio_irq_pending_delay);
    e.u8(sio_irq_pending_mc_state);
    e.u32(sio_irq_pending_byte_seq);
    e.bytes(pad_rumble_map[0], 6);
    e.bytes(pad_rumble_map[1], 6);
    e.u8(pad_rumble_small[0]);
    e.u8(pad_rumble_small[1]);
    e.u8(pad_rumble_large[0]);
    e.u8(pad_rumble_large[1]);
    if (ends) ends[4] = e.count;
}

struct Reader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint16_t u16() {
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t u32() {
        const uint32_t v =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    void bytes(void* out, uint32_t n) {
        std::memcpy(out, p, n);
        p += n;
    }
};

void read_slot(Reader& r, McSlotState& s) {
    s.state = int32_t(r.u32());
    s.cmd = r.u8();
    s.sector = r.u16();
    s.sector_msb = r.u8();
    s.sector_lsb = r.u8();
    r.bytes(s.data, 128);
    s.data_idx = int32_t(r.u32());
    s.checksum = r.u8();
    s.flag = r.u8();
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
    Emitter e{nullptr, nullptr, 0};
    emit(e, nullptr);
    return e.count;
}

extern "C" void sio_snapshot_write(void* buf) {
    if (!buf) return;
    uint8_t* b = static_cast<uint8_t*>(buf);
    Emitter e{b, b + SIO_SNAPSHOT_SIZE, 0};
    emit(e, nullptr);
}

extern "C" void sio_snapshot_section_ends(SioSnapshotSectionEnds* out) {
    if (!out) return;
    uint32_t ends[5] = {};
    Emitter e{nullptr, nullptr, 0};
    emit(e, ends);
    out->header = kHeaderEnd;
    out->pads = ends[1];
    out->memcard = ends[2];
    out->protocol = ends[3];
    out->total = ends[4];
}

extern "C" int32_t sio_snapshot_read(const void* blob, uint32_t len) {
    if (!blob || (len != SIO_SNAPSHOT_SIZE && len != SIO_SNAPSHOT_SIZE_NO_RUMBLE)) return 0;
    Reader r{static_cast<const uint8_t*>(blob)};
    sio_tx_data = r.u8();
    sio_rx_data = r.u8();
    sio_stat = r.u16();
    sio_mode = r.u16();
    sio_ctrl = r.u16();
    sio_baud = r.u16();
    pad_analog[0] = r.u8();
    pad_analog[1] = r.u8();
    pad_connected = r.u8();
    pad_state = int32_t(r.u32());
    selected_slot = int32_t(r.u32());
    r.bytes(pad_response, 8);
    pad_response_len = r.u8();
    pad_response_idx = r.u8();
    pad_current_cmd = r.u8();
    pad_in_config[0] = r.u8();
    pad_in_config[1] = r.u8();
    pad_type_req[0] = int8_t(uint8_t(r.u16()));
    pad_type_req[1] = int8_t(uint8_t(r.u16()));
    // Slots outside 0..1 address no pad.
    pad_active_logical = (selected_slot == 0 || selected_slot == 1) ? selected_slot : -1;
    if (pad_response_len > 8) {
        pad_state = 0;
        pad_response_len = pad_response_idx = pad_current_cmd = 0;
    }
    mc_state = int32_t(r.u32());
    mc_slot = int32_t(r.u32());
    mc_cmd = r.u8();
    mc_sector = r.u16();
    mc_sector_msb = r.u8();
    mc_sector_lsb = r.u8();
    r.bytes(mc_data, 128);
    mc_data_idx = int32_t(r.u32());
    mc_checksum = r.u8();
    mc_flag = r.u8();
    bound_card_state(mc_state, mc_data_idx);
    for (McSlotState& s : mc_slots) {
        read_slot(r, s);
        bound_card_state(s.state, s.data_idx);
    }
    // A card port outside 0..1 has no saved state to go back to: its transaction is dropped.
    if (mc_slot != 0 && mc_slot != 1) {
        mc_slot = 0;
        mc_state = 0;
    }
    active_device = int32_t(r.u32());
    g_sio_timing_active = int32_t(r.u32());
    sio_shift_active = int32_t(r.u32());
    sio_shift_byte = r.u8();
    sio_shift_remaining = int32_t(r.u32());
    sio_tx_buffered = int32_t(r.u32());
    sio_tx_buffer = r.u8();
    sio_shift_ack_irq_en = int32_t(r.u32());
    sio_tx_buffer_ack_irq_en = int32_t(r.u32());
    sio_pending_ack = int32_t(r.u32());
    sio_ack_remaining = int32_t(r.u32());
    sio_pending_ack_irq_en = int32_t(r.u32());
    sio_bus_owner = int32_t(r.u32());
    sio_bus_byte_index = int32_t(r.u32());
    // No device speaks a transaction this long; one that claims to cannot be resumed (and its
    // count would overflow), so it is dropped as a deselect drops it.
    if (sio_bus_byte_index < 0 || sio_bus_byte_index > kMaxTransactionBytes)
        sio_bus_owner = sio_bus_byte_index = 0;
    sio_irq_pending = int32_t(r.u32());
    sio_irq_countdown = int32_t(r.u32());
    sio_ack_visible_reads = int32_t(r.u32());
    sio_irq_pending_source = r.u8();
    sio_irq_pending_slot = r.u8();
    sio_irq_pending_delay = r.u8();
    sio_irq_pending_mc_state = r.u8();
    sio_irq_pending_byte_seq = r.u32();
    sio_trace_seq = sio_irq_pending_byte_seq;
    if (len == SIO_SNAPSHOT_SIZE_NO_RUMBLE) {
        // Older states predate the rumble routing: the usual small/large map, motors still.
        static const uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int p = 0; p < 2; ++p) {
            std::memcpy(pad_rumble_map[p], kDefaultMap, 6);
            pad_rumble_small[p] = pad_rumble_large[p] = 0;
        }
        return 1;
    }
    r.bytes(pad_rumble_map[0], 6);
    r.bytes(pad_rumble_map[1], 6);
    pad_rumble_small[0] = r.u8();
    pad_rumble_small[1] = r.u8();
    pad_rumble_large[0] = r.u8();
    pad_rumble_large[1] = r.u8();
    return 1;
}
