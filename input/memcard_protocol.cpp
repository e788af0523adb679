// The memory card's byte protocol: read ("R"), write ("W") and status ("S") commands answered
// from the card images. A transaction cut off by a pad exchange is kept per port.
#include <cstring>

#include "core/trace_stamp_now.h"
#include "trace/card_data_writes.h"
#include "input/memcard.h"
#include "input/sio_internal.h"

// Steps a card transaction by one state for each byte exchanged: mc_state selects the reply, and
// some states also take in the incoming byte. States 0 to 3 select the card and accept a command;
// reads and writes then share the address states 4 and 5 before taking 6 to 12 or 13 to 18, while
// status takes 19 to 22. The globals hold the live transaction, and mc_save_port and
// mc_restore_port copy it to and from a port's entry in mc_slots.
int32_t mc_state, mc_slot;
uint8_t mc_cmd, mc_sector_msb, mc_sector_lsb;
uint16_t mc_sector;
uint8_t mc_data[128];
int32_t mc_data_idx;
uint8_t mc_checksum, mc_flag = 0x08;
McSlotState mc_slots[2] = {{0, 0, 0, 0, 0, {}, 0, 0, 0x08}, {0, 0, 0, 0, 0, {}, 0, 0, 0x08}};

namespace {

constexpr uint8_t kFlagFresh = 0x08; // until the first command on the port has been answered
constexpr uint8_t kGood = 'G', kBadChecksum = 'N', kBadFrame = 0xFF;

bool frame_valid() {
    return mc_sector < MEMCARD_FRAMES;
}

} // namespace

// XORs both address bytes into the data, so a frame sent to the wrong sector fails too. With msb
// 0x01, lsb 0x23 and a frame of zeros the result is 0x22.
uint8_t mc_frame_checksum(uint8_t msb, uint8_t lsb, const uint8_t* data) {
    uint8_t c = uint8_t(msb ^ lsb);
    for (int i = 0; i < MEMCARD_FRAME_SIZE; ++i)
        c ^= data[i];
    return c;
}

void mc_protocol_reset(void) {
    mc_state = mc_slot = 0;
    mc_cmd = mc_sector_msb = mc_sector_lsb = 0;
    mc_sector = 0;
    std::memset(mc_data, 0, sizeof mc_data);
    mc_data_idx = 0;
    mc_checksum = 0;
    mc_flag = kFlagFresh;
    for (McSlotState& s : mc_slots) {
        // The assignment overwrites the flag as well, so the fresh value has to be set after it.
        s = McSlotState{};
        s.flag = kFlagFresh;
    }
}

void mc_save_port(int32_t port) {
    McSlotState& s = mc_slots[port];
    s.state = mc_state;
    s.cmd = mc_cmd;
    s.sector = mc_sector;
    s.sector_msb = mc_sector_msb;
    s.sector_lsb = mc_sector_lsb;
    std::memcpy(s.data, mc_data, sizeof mc_data);
    s.data_idx = mc_data_idx;
    s.checksum = mc_checksum;
    s.flag = mc_flag;
}

void mc_restore_port(int32_t port) {
    const McSlotState& s = mc_slots[port & 1];
    mc_state = s.state;
    mc_cmd = s.cmd;
    mc_sector = s.sector;
    mc_sector_msb = s.sector_msb;
    mc_sector_lsb = s.sector_lsb;
    std::memcpy(mc_data, s.data, sizeof mc_data);
    mc_data_idx = s.data_idx;
    mc_checksum = s.checksum;
    mc_flag = s.flag;
}

// Counts parked transactions too, so a port cut off in the middle of a frame still reads as busy.
bool mc_any_busy(void) {
    return mc_state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0;
}

void mc_process_byte(uint8_t byte) {
    uint8_t answer = 0xFF;
    bool ack = true;
    // Staying in the current state is the default; the data states 10 and 14 rely on it to repeat
    // until the frame is full.
    int32_t next = mc_state;
    // The frame buffer index stays inside the buffer whatever state a snapshot left.
    if (mc_data_idx < 0 || mc_data_idx > MEMCARD_FRAME_SIZE) mc_data_idx = 0;
    switch (mc_state) {
    case 0:
        // The slot is latched on the first byte, so a later change of selected_slot does not move
        // a running transaction to the other card.
        mc_slot = selected_slot;
        if (memcard_is_present(uint32_t(mc_slot))) {
            next = 1;
            sio_mc_ack_count++;
        } else {
            ack = false;
        }
        break;
    case 1:
        if (byte == 'R' || byte == 'W' || byte == 'S') {
            mc_cmd = byte;
            sio_mc_cmd_count++;
            if (byte == 'R') sio_mc_read_count++;
            // The flag is answered before it is cleared: the first command after a reset sees
            // 0x08, the next one 0x00.
            answer = mc_flag;
            mc_flag = 0;
            next = 2;
        } else {
            next = 0;
            ack = false;
        }
        break;
    case 2:
        answer = 0x5A;
        next = 3;
        break;
    case 3:
        answer = 0x5D;
        next = mc_cmd == 'S' ? 19 : 4;
        break;
    case 4:
        mc_sector_msb = byte;
        answer = 0x00;
        next = 5;
        break;
    case 5:
        mc_sector_lsb = byte;
        mc_sector = uint16_t(mc_sector_msb << 8 | mc_sector_lsb);
        mc_data_idx = 0;
        if (mc_cmd == 'R') {
            // An msb above 3 means sector 0x0400 or higher, which is never asked of the card
            // image. The frame reads as 0xFF bytes, which cancel out in pairs, so sector 0x0400
            // gets checksum 0x04.
            if (mc_sector_msb > 3)
                std::memset(mc_data, 0xFF, sizeof mc_data);
            else
                memcard_read_sector(uint32_t(mc_slot), mc_sector, mc_data);
            mc_checksum = mc_frame_checksum(mc_sector_msb, mc_sector_lsb, mc_data);
            answer = 0x00;
            next = 6;
        } else {
            answer = mc_sector_msb;
            next = 13;
        }
        break;
    case 6:
        answer = 0x5C;
        next = 7;
        break;
    case 7:
        answer = 0x5D;
        next = 8;
        break;
    case 8:
        answer = mc_sector_msb;
        next = 9;
        break;
    case 9:
        answer = mc_sector_lsb;
        mc_data_idx = 0;
        next = 10;
        break;
    case 10:
        // A restored index may equal the frame size; the last byte is then repeated instead of
        // reading past the buffer.
        answer = mc_data[mc_data_idx < MEMCARD_FRAME_SIZE ? mc_data_idx : MEMCARD_FRAME_SIZE - 1];
        if (++mc_data_idx >= MEMCARD_FRAME_SIZE) next = 11;
        break;
    case 11:
        answer = mc_checksum;
        next = 12;
        break;
    case 12:
        sio_mc_read_done++;
        card_read_summary_record(uint32_t(mc_slot), mc_cmd, mc_sector, mc_checksum,
                                 uint32_t(mc_data_idx), mc_data, psx_trace_stamp_now());
        answer = frame_valid() ? kGood : kBadFrame;
        next = 0;
        ack = false;
        break;
    case 13:
        // The first data byte arrives while the low address byte is still being echoed, so state
        // 14 collects only the remaining bytes, from index 1.
        mc_data[0] = byte;
        mc_data_idx = 1;
        answer = mc_sector_lsb;
        next = 14;
        break;
    case 14:
        if (mc_data_idx < MEMCARD_FRAME_SIZE) mc_data[mc_data_idx] = byte;
        if (++mc_data_idx >= MEMCARD_FRAME_SIZE) next = 15;
        answer = 0x00;
        break;
    case 15:
        // From here mc_checksum carries the write's result, which state 18 sends. The range is
        // tested first, so a bad sector answers 0xFF even when its checksum is wrong too.
        if (!frame_valid()) {
            mc_checksum = kBadFrame;
        } else if (byte != mc_frame_checksum(mc_sector_msb, mc_sector_lsb, mc_data)) {
            mc_checksum = kBadChecksum;
        } else {
            // The frame is kept once its checksum byte has been exchanged; the writer thread
            // puts it on disk without holding up the guest.
            memcard_write_sector(uint32_t(mc_slot), mc_sector, mc_data);
            // Marked after the image has changed; a flush marked earlier could finish without this
            // frame.
            memcard_flush_later(uint32_t(mc_slot));
            mc_checksum = kGood;
        }
        answer = 0x00;
        next = 16;
        break;
    case 16:
        answer = 0x5C;
        next = 17;
        break;
    case 17:
        answer = 0x5D;
        next = 18;
        break;
    case 18:
        answer = mc_checksum;
        mc_flag = 0;
        next = 0;
        ack = false;
        break;
    case 19:
        answer = 0x04;
        next = 20;
        break;
    case 20:
        answer = 0x00;
        next = 21;
        break;
    case 21:
        answer = 0x00;
        next = 22;
        break;
    case 22:
        answer = 0x80;
        next = 0;
        ack = false;
        break;
    default:
        next = 0;
        ack = false;
        break;
    }
    mc_state = next;
    if (next > sio_mc_max_state) sio_mc_max_state = next;
    sio_rx_data = answer;
    sio_stat |= kStatTxReady | kStatRxReady | kStatTxDone;
    // Only the acknowledge bit depends on the outcome: the reply and the ready bits are set even
    // for an absent card or a transaction's last byte.
    if (ack) sio_stat |= kStatAck;
}
