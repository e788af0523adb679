// The SIO port: registers, routing of bytes to the pad or the card, and the pacing that gives the
// guest the byte shift time and acknowledge delay on its own clock.
#include "core/cpu/cycle_clock.h"
#include "core/cpu/dispatcher.h"
#include "config/game_workarounds.h"
#include "config/env_switch.h"
#include "core/interrupts.h"
#include "core/layer_hooks.h"
#include "trace/card_data_writes.h"
#include "core/event_record.h"
#include "input/sio_internal.h"
#include "core/event_queue.h"

// Emulates a serial port on which bytes take guest time to cross. A data write starts a shift or
// fills a one-byte buffer; pace_walk counts the shift down, handle_shift_complete hands the byte
// to the card or pad code, and the device's acknowledge is then timed and delivered by
// sio_fire_ack_irq. A synchronous pad mode exchanges the byte inside the write and times just the
// acknowledge. Control writes select, release and reset the devices. All paths share these
// globals, so the shift, acknowledge and timing flags have to change together.
uint8_t sio_tx_data, sio_rx_data = 0xFF;
uint16_t sio_stat = kStatTxReady | kStatTxDone, sio_mode, sio_ctrl, sio_baud;
// active_device decides who gets the next byte. selected_slot is taken from the control register
// when a byte is routed with no device holding the bus, not when the register is written.
int32_t active_device, selected_slot;
// Lets sio_advance and sio_cycles_to_irq skip an idle port. Code that arms a shift or an
// acknowledge must set it, or sio_advance would not move that counter.
int32_t g_sio_timing_active;
// The interrupt enable is copied when the byte is written, because the guest may change the
// control register before the shift ends.
int32_t sio_shift_active, sio_shift_remaining, sio_shift_ack_irq_en;
uint8_t sio_shift_byte;
// One byte can wait behind the shift with its own copy of the interrupt enable; a write that finds
// both places taken is dropped.
int32_t sio_tx_buffered, sio_tx_buffer_ack_irq_en;
uint8_t sio_tx_buffer;
int32_t sio_pending_ack, sio_ack_remaining, sio_pending_ack_irq_en;
// For paced bytes the first one after a select sets sio_bus_owner: 0x81 gives 1, 0x01 gives 2,
// another value 3.
int32_t sio_ack_visible_reads, sio_bus_owner, sio_bus_byte_index;
int32_t sio_irq_pending, sio_irq_countdown;
uint8_t sio_irq_pending_source, sio_irq_pending_slot, sio_irq_pending_delay,
    sio_irq_pending_mc_state;
uint32_t sio_irq_pending_byte_seq;

namespace {

uint32_t s_debug_poll_counter;
constexpr uint16_t kEventAckScheduled = 9, kEventIrqRaised = 10;
constexpr uint8_t kEventSourceSio = 28;
constexpr uint8_t kSourceCard = 1, kSourcePad = 2;

// Offsets from SIO_BASE. An address that matches none of them reads as 0 and ignores writes.
enum Offset : uint32_t { kData = 0x0, kStat = 0x4, kMode = 0x8, kCtrl = 0xA, kBaud = 0xE };

bool pad_sync_rx() {
    // The exchange of pad bytes at the write itself, for games that read the answer at once.
    return psx_game_workaround_on(PSX_WORKAROUND_PAD_SYNC_RX, 0);
}

void debug_poll_step() {
    // One register access in 1024 reaches the hook: the low ten bits are zero at counts 1024, 2048
    // and so on, and the counter's wrap to 0 keeps that spacing.
    if ((++s_debug_poll_counter & 0x3FF) == 0) g_layer_hooks.debug.poll();
}

// Leaves g_sio_timing_active and the status bits alone, so a caller has to settle those itself.
void drop_pacing() {
    sio_shift_active = sio_shift_remaining = sio_shift_ack_irq_en = 0;
    sio_tx_buffered = sio_tx_buffer_ack_irq_en = 0;
    sio_pending_ack = sio_ack_remaining = sio_pending_ack_irq_en = 0;
}

// Labels the coming interrupt with the state at the exchange. sio_fire_ack_irq reads the source
// later to tell a card's acknowledge from a pad's, even if the active device has changed by then.
void describe_pending_irq(uint8_t source) {
    sio_irq_pending_source = source;
    sio_irq_pending_slot = uint8_t(selected_slot);
    sio_irq_pending_delay = SIO_ACK_DELAY_CYCLES;
    sio_irq_pending_mc_state = uint8_t(mc_state);
    sio_irq_pending_byte_seq = sio_trace_seq;
}

void raise_line7() {
    // Taken before the raise, so the log can show whether the line was already pending.
    const uint32_t before = i_stat;
    psx_irq_raise(PSX_IRQ_SIO_PAD, sio_irq_pending_source);
    event_ring_record_aux(kEventIrqRaised, kEventSourceSio, sio_irq_pending_source);
    sio_irq_ring_log(before);
}

} // namespace

// Delivers a due acknowledge: the line always, interrupt 7 when enabled. A card's interrupt waits
// while the guest has not yet acknowledged the previous one in I_STAT. Other lines are the guest's
// to acknowledge: an SPU interrupt pending across a card exchange must survive it.
static void sio_fire_ack_irq() {
    const bool card = sio_irq_pending_source == kSourceCard || active_device == kDeviceCard;
    sio_stat |= kStatAck;
    sio_ack_visible_reads = 2;
    // The enable counts if it was set when the byte was written or is set now, so a guest that
    // turns it on after sending still gets the interrupt. With neither, just the status line is
    // shown.
    if (!sio_pending_ack_irq_en && !(sio_ctrl & kCtrlAckIrq)) {
        sio_pending_ack_irq_en = 0;
        return;
    }
    if (card && (i_stat & (1u << PSX_IRQ_SIO_PAD))) {
        // Callers clear sio_pending_ack before calling, so setting it here both schedules a retry
        // and tells deselect that the interrupt was held back. The retry comes through this
        // function again and renews the two status reads.
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_ACK_RETRY_CYCLES;
        sio_pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        if (s_card_handoff_armed) card_handoff_push(SIO_HANDOFF_ACK_DEFERRED, 0);
        return;
    }
    sio_pending_ack_irq_en = 0;
    sio_stat |= kStatIrq;
    raise_line7();
    if (card) {
        sio_defer_thread_switch_from_now();
        if (s_card_handoff_armed) card_handoff_push(SIO_HANDOFF_CARD_ACK, 0);
    }
    s_pace_ack_fires++;
    // A buffered byte may already be shifting behind this acknowledge, so timing stops only when
    // nothing is left to count.
    if (!sio_shift_active && !sio_tx_buffered && !sio_pending_ack) g_sio_timing_active = 0;
}

// Routes one transmitted byte to its device and traces it.
static void sio_process_byte(uint8_t byte) {
    // Read before the routing changes them: the trace wants the old device, and the closing reason
    // below depends on the state this byte found.
    const uint8_t state_before = uint8_t(mc_state);
    const uint8_t device_before = uint8_t(active_device);
    const uint8_t port = (sio_ctrl & kCtrlPort2) ? 1 : 0;
    bool card_took = false, abort = false;

    auto answer_nothing = [] {
        sio_rx_data = 0xFF;
        sio_stat |= kStatTxReady | kStatTxDone;
    };
    auto card_take = [&](uint8_t b) {
        card_took = true;
        mc_process_byte(b);
    };

    if (active_device == kDeviceCard) {
        // A transaction under way takes any value, so 0x81 or 0x01 inside card data is data and
        // not a new select.
        if (mc_state != 0) {
            card_take(byte);
        } else if (byte == 0x81) {
            txn_open_if_closed();
            card_take(byte);
        } else {
            // The card lets go; a pad select on the same selection is the pad's.
            active_device = kDeviceNone;
            selected_slot = port;
            if (byte == 0x01) {
                active_device = kDevicePad;
                pad_process_byte(byte);
            } else {
                answer_nothing();
            }
        }
    } else if (active_device == kDevicePad) {
        pad_process_byte(byte);
    } else {
        selected_slot = port;
        if (byte == 0x81) {
            mc_restore_port(selected_slot);
            // A card transaction still open here is counted and closed as cut, because 0x81 has to
            // start from state 0.
            if (mc_state != 0) {
                sio_count_abort();
                abort = true;
                if (sio_txn_open) txn_close(SIO_TXN_CUT_BY_SELECT);
                mc_state = 0;
            }
            active_device = kDeviceCard;
            mc_slot = selected_slot;
            sio_mc_probe_count++;
            sio_mc_last_caller = int32_t(psx_dispatcher()->current_func_addr);
            txn_open_if_closed();
            card_take(byte);
        } else if (byte == 0x01) {
            // A card transaction cut off by a pad exchange is set aside for its port.
            if (mc_state != 0) {
                if (mc_slot == 0 || mc_slot == 1) mc_save_port(mc_slot);
                mc_state = 0;
            }
            active_device = kDevicePad;
            pad_process_byte(byte);
        } else {
            mc_restore_port(selected_slot);
            // A byte that is no select can continue a card transaction if it belongs to the
            // selected port. Otherwise the state is cleared, so that a later byte cannot run on
            // into it.
            if (mc_state != 0 && selected_slot == mc_slot) {
                active_device = kDeviceCard;
                txn_open_if_closed();
                card_take(byte);
            } else {
                if (mc_state != 0 && sio_txn_open) txn_close(SIO_TXN_OTHER_PORT);
                mc_state = 0;
                answer_nothing();
            }
        }
    }

    if (card_took && sio_txn_open) {
        const bool select_acked = state_before == 0 && byte == 0x81 && (sio_stat & kStatAck);
        txn_note_card_byte(byte, state_before, select_acked);
        // Back at state 0 the transaction is over, and the state before the byte gives the reason:
        // from 12, 18 or 22 it completed, from 1 it was refused.
        if (mc_state == 0) {
            uint8_t reason = SIO_TXN_OTHER;
            if (state_before == 12 || state_before == 18 || state_before == 22)
                reason = SIO_TXN_COMPLETED;
            else if (state_before == 1)
                reason = SIO_TXN_REFUSED;
            txn_close(reason);
        }
    }
    sio_trace_byte(byte, state_before, device_before, abort);
}

namespace {

void handle_shift_complete() {
    // This only counts; the byte still goes wherever active_device points.
    if (sio_shift_byte == 0x01 && mc_state >= 10 && mc_state <= 12)
        s_pace_pad_byte_processed_in_card_data++;
    sio_process_byte(sio_shift_byte);
    s_pace_shift_completes++;
    sio_shift_active = 0;
    // Labelled after the exchange, because the byte may have changed the active device. Anything
    // but the card is labelled as the pad, even when no device answered.
    describe_pending_irq(active_device == kDeviceCard ? kSourceCard : kSourcePad);
    // The acknowledge bit left by the exchange becomes a timed one. Its counter starts together
    // with the shift of a buffered byte, so the two can run side by side.
    if (sio_stat & kStatAck) {
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_ACK_DELAY_CYCLES;
        sio_pending_ack_irq_en = sio_shift_ack_irq_en;
    }
    sio_stat &= uint16_t(~kStatAck); // back when the acknowledge is delivered
    if (sio_tx_buffered) {
        sio_shift_byte = sio_tx_buffer;
        sio_shift_active = 1;
        sio_shift_remaining = SIO_SHIFT_CYCLES;
        sio_shift_ack_irq_en = sio_tx_buffer_ack_irq_en;
        sio_tx_buffered = 0;
        sio_tx_buffer_ack_irq_en = 0;
        sio_bus_byte_index++;
        s_pace_tx_buffer_promoted++;
        if (sio_bus_owner == 1) s_pace_tx_buffer_promoted_during_card++;
        sio_stat |= kStatRxReady | kStatTxDone;
    } else {
        sio_stat |= kStatTxReady | kStatRxReady | kStatTxDone;
        if (!sio_pending_ack) g_sio_timing_active = 0;
    }
}

// At most one event per call; cycles left after it are dropped (the catch-up never hands over
// more than the cycles to the next event).
void pace_walk(int32_t n) {
    // A counter at zero with its flag still set is due now. With 40 cycles left on both, a walk
    // handles the shift and leaves the acknowledge at 0 for the next walk, unless the finished
    // byte brings an acknowledge of its own.
    const bool shift_overdue = sio_shift_active && sio_shift_remaining <= 0;
    const bool ack_overdue = sio_pending_ack && sio_ack_remaining <= 0;
    if (n <= 0 && !shift_overdue && !ack_overdue) return;
    enum { kNone, kShift, kAckEvent } event = kNone;
    int32_t step = n;
    // The nearer event limits the step. With n at 100, 60 cycles of shift and 25 of acknowledge
    // left, the step is 25, the acknowledge fires and the shift keeps 35.
    if (sio_shift_active && sio_shift_remaining > 0 && sio_shift_remaining <= n) {
        step = sio_shift_remaining;
        event = kShift;
    }
    if (sio_pending_ack && sio_ack_remaining > 0 &&
        (sio_ack_remaining < step || (sio_ack_remaining == step && event != kShift))) {
        step = sio_ack_remaining;
        event = kAckEvent;
    }
    // Overdue work takes no time, so the other counter stands still in this walk.
    if (shift_overdue) {
        step = 0;
        event = kShift;
    } else if (ack_overdue) {
        step = 0;
        event = kAckEvent;
    }
    if (sio_shift_active) sio_shift_remaining -= step;
    if (sio_pending_ack) sio_ack_remaining -= step;
    if (event == kAckEvent) {
        // Cleared before the call, which may set it again to hold back a card's interrupt.
        sio_pending_ack = 0;
        sio_fire_ack_irq();
    } else if (event == kShift) {
        handle_shift_complete();
    }
}

void write_data(uint8_t byte) {
    sio_tx_data = byte;
    sio_tx_writes++;
    sio_last_ctrl_on_tx = sio_ctrl;
    card_handoff_on_tx(byte);
    // With transmit disabled the byte is stored and counted but not queued, so enabling transmit
    // later does not send it.
    if (!(sio_ctrl & kCtrlTxEnable)) {
        sio_tx_gated++;
        return;
    }
    // A card select on an idle bus stays paced even with the workaround on, since 0x81 meets none
    // of the bracketed tests. Once the pad owns the bus, further bytes are immediate until the
    // owner is cleared or the card becomes active.
    const bool immediate = pad_sync_rx() && active_device != kDeviceCard &&
                           (byte == 0x01 || active_device == kDevicePad || sio_bus_owner == 2);
    if (!immediate) {
        if (sio_bus_byte_index == 0) sio_bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
        sio_bus_byte_index++;
        if (!sio_shift_active) {
            sio_shift_byte = byte;
            sio_shift_active = 1;
            sio_shift_remaining = SIO_SHIFT_CYCLES;
            sio_shift_ack_irq_en = (sio_ctrl & kCtrlAckIrq) ? 1 : 0;
            sio_stat &= uint16_t(~(kStatTxReady | kStatTxDone));
            g_sio_timing_active = 1;
        } else if (!sio_tx_buffered) {
            sio_tx_buffer = byte;
            sio_tx_buffered = 1;
            sio_tx_buffer_ack_irq_en = (sio_ctrl & kCtrlAckIrq) ? 1 : 0;
            sio_stat &= uint16_t(~kStatTxDone);
            s_pace_tx_writes_buffered++;
        } else {
            s_pace_tx_writes_dropped_busy++;
        }
        return;
    }
    // Pad synchronous mode: the exchange happens now, the interrupt after the whole byte time.
    drop_pacing();
    sio_bus_owner = 2;
    sio_bus_byte_index++;
    g_sio_timing_active = 0;
    const uint16_t stat_before = sio_stat;
    sio_process_byte(byte);
    const bool device_acked = (sio_stat & kStatAck) != 0;
    const bool irq_enabled = (sio_ctrl & kCtrlAckIrq) != 0;
    const bool armed = device_acked && irq_enabled;
    // The acknowledge is hidden and delayed only when it will raise an interrupt. Otherwise its
    // bit stays as the exchange left it and nothing is scheduled.
    if (armed) {
        sio_stat &= uint16_t(~(kStatTxReady | kStatTxDone | kStatAck));
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_SYNC_ACK_CYCLES;
        sio_pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        describe_pending_irq(kSourcePad);
        event_ring_record_aux(kEventAckScheduled, kEventSourceSio, SIO_SYNC_ACK_CYCLES);
    } else {
        sio_stat |= kStatTxReady | kStatTxDone;
    }
    const int cls = active_device == kDeviceCard  ? kAuditCard
                    : active_device == kDevicePad ? kAuditPad
                                                  : kAuditNone;
    sio_card_arm_audit_record(cls, armed, device_acked, irq_enabled, stat_before, sio_stat,
                              sio_ack_remaining);
}

void reset_port() {
    // The abort count depends on mc_state, so it has to come before the state is cleared.
    if (mc_state != 0) sio_count_abort();
    if (sio_txn_open) txn_close(SIO_TXN_RESET);
    sio_stat = kStatTxReady | kStatTxDone;
    sio_mode = sio_ctrl = sio_baud = 0;
    pad_protocol_idle();
    mc_state = 0;
    // Transactions set aside for either port go too, so that no later byte resumes them.
    mc_slots[0].state = mc_slots[1].state = 0;
    active_device = kDeviceNone;
    sio_irq_pending = sio_irq_countdown = 0;
    sio_ack_visible_reads = 0;
    drop_pacing();
    sio_bus_owner = sio_bus_byte_index = 0;
    g_sio_timing_active = 0;
}

// Ends the selection. A card's waiting acknowledge is delivered at once instead of being lost,
// while a pad's is dropped with the pacing.
void deselect() {
    const bool card = active_device == kDeviceCard;
    bool keep_ack = false;
    int32_t kept = 0;
    if (card) {
        // A shift that has run out is finished first, since it can create the very acknowledge
        // that the next step delivers.
        if (sio_shift_active && sio_shift_remaining < 1) handle_shift_complete();
        if (sio_pending_ack) {
            sio_pending_ack = 0;
            if (s_card_handoff_armed) card_handoff_push(SIO_HANDOFF_SELECT_FLUSH_ACK, 0);
            sio_fire_ack_irq();
            if (sio_pending_ack) { // held back by I_STAT bit 7: survives the deselect
                keep_ack = true;
                // Saved because drop_pacing below wipes the retry; the keep_ack block puts it back
                // afterwards.
                kept = sio_ack_remaining < 1 ? SIO_ACK_RETRY_CYCLES : sio_ack_remaining;
            }
        }
        if (mc_state != 0 && sio_txn_open) txn_close(SIO_TXN_OTHER);
        // The port's flag outlives the selection, unlike its state, which is cleared below.
        if (mc_slot == 0 || mc_slot == 1) mc_slots[mc_slot].flag = mc_flag;
    }
    mc_state = 0;
    mc_slots[0].state = mc_slots[1].state = 0;
    pad_protocol_idle();
    active_device = kDeviceNone;
    drop_pacing();
    sio_bus_owner = sio_bus_byte_index = 0;
    g_sio_timing_active = 0;
    if (keep_ack) {
        sio_pending_ack = 1;
        sio_ack_remaining = kept;
        sio_pending_ack_irq_en = 1;
        sio_irq_pending_source = kSourceCard;
        g_sio_timing_active = 1;
    }
    sio_stat |= kStatTxReady | kStatTxDone;
    oxl_card_unstick_maybe();
}

void write_ctrl(uint16_t value) {
    const uint16_t old = sio_ctrl;
    sio_ctrl = value;
    if (value & kCtrlAck) {
        sio_stat &= uint16_t(~(kStatAck | kStatIrq));
        sio_ack_visible_reads = 0;
    }
    // The reset zeroes sio_ctrl as well, so the edge tests below must not run on the written
    // value.
    if (value & kCtrlReset) {
        reset_port();
        return;
    }
    // The next byte is again the first of a selection and decides the owner.
    if (!(old & kCtrlSelect) && (value & kCtrlSelect)) sio_bus_owner = sio_bus_byte_index = 0;
    // Turning transmit off cancels what is in flight. If the same write also drops select,
    // deselect finds no acknowledge left to deliver.
    if ((old & kCtrlTxEnable) && !(value & kCtrlTxEnable) &&
        (sio_shift_active || sio_tx_buffered || sio_pending_ack)) {
        drop_pacing();
        if (!(value & kCtrlSelect)) sio_bus_owner = sio_bus_byte_index = 0;
        g_sio_timing_active = 0;
        sio_stat |= kStatTxReady | kStatTxDone;
    }
    if ((old & kCtrlSelect) && !(value & kCtrlSelect)) deselect();
}

} // namespace

// Goes further than reset_port: it also resets the received byte, the interrupt labels and the pad
// state, and discards an open transaction record instead of closing it with a reason.
extern "C" void sio_init(void) {
    sio_bus_device_install();
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    sio_stat = kStatTxReady | kStatTxDone;
    sio_mode = sio_ctrl = sio_baud = 0;
    active_device = kDeviceNone;
    selected_slot = 0;
    drop_pacing();
    sio_shift_byte = sio_tx_buffer = 0;
    sio_ack_visible_reads = sio_bus_owner = sio_bus_byte_index = 0;
    sio_irq_pending = sio_irq_countdown = 0;
    sio_irq_pending_source = sio_irq_pending_slot = sio_irq_pending_delay = 0;
    sio_irq_pending_mc_state = 0;
    sio_irq_pending_byte_seq = 0;
    g_sio_timing_active = 0;
    txn_discard();
    card_workaround_reset();
    pad_protocol_idle();
    pad_state_reset_all();
    mc_protocol_reset();
}

extern "C" uint32_t sio_read(uint32_t address) {
    // A read takes the received byte or the acknowledge.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_SIO)};
    debug_poll_step();
    // No cycles pass, but a restored countdown takes one step for each register access, and the
    // read below must show its result.
    sio_tick(0);
    switch (address - SIO_BASE) {
    case kData: {
        const uint8_t v = sio_rx_data;
        // Only the ready bit is cleared; the byte stays, so a second read returns the same value.
        sio_stat &= uint16_t(~kStatRxReady);
        if (active_device == kDeviceCard && mc_state >= 10 && mc_state <= 12)
            card_data_writes_arm(v, uint32_t(mc_state), uint32_t(mc_data_idx), uint32_t(mc_slot));
        return v;
    }
    case kStat: {
        const uint16_t v = sio_stat;
        // The acknowledge line is seen by exactly two reads.
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0)
            sio_stat &= uint16_t(~kStatAck);
        return v;
    }
    case kMode:
        return sio_mode;
    case kCtrl:
        return sio_ctrl;
    case kBaud:
        return sio_baud;
    default:
        return 0;
    }
}

extern "C" void sio_write(uint32_t address, uint32_t value) {
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_SIO)};
    debug_poll_step();
    switch (address - SIO_BASE) {
    case kData:
        write_data(uint8_t(value));
        break;
    case kMode:
        sio_mode = uint16_t(value);
        break;
    case kBaud:
        sio_baud = uint16_t(value);
        break;
    case kCtrl:
        write_ctrl(uint16_t(value));
        break;
    default:
        break;
    }
    // Runs after the register has changed, so a reset just written clears a restored countdown
    // before it can fire.
    sio_tick(0);
}

extern "C" void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    s_sio_advance_called++;
    // A restored countdown counts register reads, not cycles, and is reported as that many
    // cycles from now: its event slides with every step.
    if (sio_irq_pending && sio_irq_countdown > 0) psx_event_reschedule(PSX_EVENT_SIO);
    if (!g_sio_timing_active) return;
    s_sio_advance_with_work++;
    // Capped because pace_walk takes a signed count: 0x80000000 would turn negative and pass for
    // no time at all.
    pace_walk(cycles > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(cycles));
    // A walk ends at the first shift or acknowledge it reaches, and what that event starts (the
    // buffered byte's shift, the acknowledge) is timed from there: the next event may have moved
    // without coming due.
    psx_event_reschedule(PSX_EVENT_SIO);
}

// Gives the distance to the nearest event that may lead to interrupt 7, or 0xFFFFFFFF for none. A
// shift's end counts because the acknowledge is scheduled there: with 300 cycles of shift and 120
// of acknowledge left, the answer is 120.
extern "C" uint32_t sio_cycles_to_irq(uint32_t irq_mask) {
    if (!(irq_mask & (1u << PSX_IRQ_SIO_PAD))) return 0xFFFFFFFFu;
    uint32_t next =
        (sio_irq_pending && sio_irq_countdown > 0) ? uint32_t(sio_irq_countdown) : 0xFFFFFFFFu;
    if (g_sio_timing_active) {
        if (sio_pending_ack && sio_ack_remaining > 0 && uint32_t(sio_ack_remaining) < next)
            next = uint32_t(sio_ack_remaining);
        if (sio_shift_active && sio_shift_remaining > 0 && uint32_t(sio_shift_remaining) < next)
            next = uint32_t(sio_shift_remaining);
    }
    return next;
}

extern "C" void sio_tick(int cycles) {
    // The walk, the countdown and a card's release all move the port's next event.
    const PsxEventRescheduleOnExit moved{PSX_EVENT_BIT(PSX_EVENT_SIO)};
    if (cycles > 0) pace_walk(cycles);
    // The countdown interrupt counts calls, not cycles; only a restored snapshot arms it.
    if (sio_irq_pending && sio_irq_countdown > 0 && --sio_irq_countdown == 0) {
        sio_stat |= 0x0285;
        // Disarmed before the raise, so the restored interrupt fires once.
        sio_irq_pending = 0;
        sio_ack_visible_reads = 2;
        raise_line7();
    }
    if (s_oxl_unstick_pending) oxl_card_unstick_maybe();
}

extern "C" void sio_tick_quantum(void) {
    sio_tick(SIO_QUANTUM_CYCLES);
}

extern "C" uint16_t sio_peek_stat(void) {
    // Unlike sio_read, this uses up neither the acknowledge's two visible reads nor a step of the
    // countdown.
    return sio_stat;
}
extern "C" uint16_t sio_peek_ctrl(void) {
    return sio_ctrl;
}
extern "C" uint8_t sio_peek_rx_data(void) {
    return sio_rx_data;
}
extern "C" uint32_t sio_get_seq(void) {
    return sio_trace_seq;
}
extern "C" int sio_card_protocol_active(void) {
    return mc_any_busy() ? 1 : 0;
}
